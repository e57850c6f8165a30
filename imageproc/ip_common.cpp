/*
 * Holds the library's per-thread and process-wide state. Each thread's raw geometry, own work
 * buffer and own stop flag live in thread_local slots, while the shared buffer pointer, its size,
 * progress and the global abort flag are process-wide. The two scope classes save a thread's slot
 * and install a new value on construction, then restore the saved one on destruction, so nested
 * scopes must end in reverse order. Buffer and abort queries read the thread's slot first and fall
 * back to the process-wide values.
 */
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
    // A negative width or height is not replaced: only exact zeros fall back.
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
    // Below 8 bits the total bit count is rounded up to whole bytes, e.g. 3 x 1 pixels, 1 bit, 1
    // channel: (3 + 7) / 8 = 1 byte.
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bits * channels + 7) / 8;
}

namespace {
// The calling thread's own work buffer, when it has one.
struct ThreadBuffer {
    bool own = false;
    uint8_t* data = nullptr;
    int32_t size = 0;
};
ThreadBuffer& OwnBuffer()
{
    static thread_local ThreadBuffer buffer;
    return buffer;
}
}  // namespace

uint8_t* IPWorkBuffer()
{
    const ThreadBuffer& b = OwnBuffer();
    // With `own` set and a null buffer, the thread gets null, not the shared block.
    return b.own ? b.data : SharedWorkBuffer;
}

int32_t IPWorkBufferSize()
{
    const ThreadBuffer& b = OwnBuffer();
    return b.own ? b.size : g_nWorkBufferSize;
}

IPThreadWorkBuffer::IPThreadWorkBuffer(uint8_t* buffer, int32_t size)
{
    ThreadBuffer& b = OwnBuffer();
    m_bHadOwn = b.own;
    m_pBefore = b.data;
    m_nBefore = b.size;
    b.own = true;
    b.data = buffer;
    // A null buffer always gets size 0, so IPUseSharedBuffer refuses it.
    b.size = buffer ? size : 0;
}

IPThreadWorkBuffer::~IPThreadWorkBuffer()
{
    ThreadBuffer& b = OwnBuffer();
    b.own = m_bHadOwn;
    b.data = m_pBefore;
    b.size = m_nBefore;
}

namespace {
const std::atomic<uint8_t>*& OwnAbort()
{
    static thread_local const std::atomic<uint8_t>* flag = nullptr;
    return flag;
}
}  // namespace

const std::atomic<uint8_t>* IPThreadAbortFlag() { return OwnAbort(); }

bool IPAbortedBy(const std::atomic<uint8_t>* own) { return own ? own->load() != 0 : IP_AbortFlag.load(); }

bool IPAborted() { return IPAbortedBy(OwnAbort()); }

IPThreadAbort::IPThreadAbort(const std::atomic<uint8_t>* flag) : m_pBefore(OwnAbort()) { OwnAbort() = flag; }

IPThreadAbort::~IPThreadAbort() { OwnAbort() = m_pBefore; }

bool IPUseSharedBuffer(uint64_t bytes)
{
    uint8_t* const buffer = IPWorkBuffer();
    const int32_t size = IPWorkBufferSize();
    return buffer != nullptr && size > 0 && bytes < IP_SHARED_FILE_LIMIT && bytes <= static_cast<uint64_t>(size);
}

void IPResetState()
{
    // Only the calling thread's geometry is reset; other threads keep theirs.
    RawGeometry() = IPRawGeometryT{};
    g_nProgress = 0;
    IP_AbortFlag = false;
}
