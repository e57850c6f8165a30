#include "imageproc/ip_common.h"

IPRawGeometryT& RawGeometry()
{
    static thread_local IPRawGeometryT geometry;
    return geometry;
}

uint8_t* SharedWorkBuffer = nullptr;
int32_t g_nWorkBufferSize = 0;
std::atomic<int32_t> g_nProgress{0};
std::atomic<bool> IP_AbortFlag{false};

void ResolveRawGeometry()
{
    if (RawGeometry().width == 0 || RawGeometry().height == 0) {
        RawGeometry().width = RawGeometry().fallbackWidth;
        RawGeometry().height = RawGeometry().fallbackHeight;
    }
}

uint64_t IPImageBytes(int64_t width, int64_t height, int bits, int channels)
{
    if (width <= 0 || height <= 0 || bits <= 0 || channels <= 0)
        return 0;
    if (bits >= 8)
        return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
               static_cast<uint64_t>(bits / 8) * static_cast<uint64_t>(channels);
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bits * channels + 7) / 8;
}

bool IPUseSharedBuffer(uint64_t bytes)
{
    return SharedWorkBuffer != nullptr && g_nWorkBufferSize > 0 && bytes < IP_SHARED_FILE_LIMIT &&
           bytes <= static_cast<uint64_t>(g_nWorkBufferSize);
}

void IPResetState()
{
    RawGeometry() = IPRawGeometryT{};
    g_nProgress = 0;
    IP_AbortFlag = false;
}
