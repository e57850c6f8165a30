// Raw geometry against file size: the first 12 bytes give a geometry (checked over the whole
// range, run on the file only when small), the rest is the raw file. A short file is processed as
// far as it goes; every sample of the block the operation gets must be readable.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "imageproc/ip_common.h"
#include "imageproc/raw_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    int32_t width = 0, height = 0;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    const int bits = data[8] & 1 ? 16 : (data[8] & 2 ? 8 : data[8] >> 2);
    const int channels = data[9] % 6;
    const bool inPlace = data[10] & 1;
    uint64_t bytes = 0;
    (void)IPCheckRawGeometry(width, height, bits, channels, &bytes);
    (void)IPCheckRawGeometry(static_cast<int64_t>(width) * (1 << 20), height, bits, channels, &bytes);

    // Within a small geometry the whole block is allocated and read, so keep it small.
    IPResetState();
    RawGeometry().width = width % 257;
    RawGeometry().height = height % 257;
    RawGeometry().fallbackWidth = data[11] % 17;
    RawGeometry().fallbackHeight = data[11] / 17;
    RawGeometry().bits = bits;
    const std::string input = qfuzz::WriteInput("input.raw", data + 12, size - 12);
    const std::string output = inPlace ? input : qfuzz::TempRoot() + "/output.raw";
    uint64_t sum = 0;
    const IPImageOperation op = [&](CIP_RawImg& image) {
        const uint64_t n = IPImageBytes(image.m_iWidth, image.m_iHeight, image.m_iBits, image.m_iChannels);
        const uint8_t* p = image.m_pData;
        for (uint64_t i = 0; i < n; ++i)
            sum += p[i];
        return 0;
    };
    (void)IPRunFileOperationChannels(input.c_str(), output.c_str(), channels, op);
    (void)InvertColors(input.c_str(), nullptr);
    return sum == UINT64_MAX ? 1 : 0;
}
