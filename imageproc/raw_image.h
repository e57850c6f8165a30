// CIP_RawImg: an uncompressed pixel buffer (8 or 16 bits per sample, 1 to 3 channels interleaved)
// with the statistics slots the analysis routines fill. Owns its pixels unless a caller lends them.
#pragma once

#include <cstdint>

#include "imageproc/ip_common.h"
#include "imageproc/ip_string.h"

// Base of the analysis routines' work objects kept in m_pWork2; released with the image.
class CIP_WorkObject {
public:
    virtual ~CIP_WorkObject() = default;
};

class CIP_RawImg {
public:
    CIP_RawImg();
    virtual ~CIP_RawImg();
    CIP_RawImg(const CIP_RawImg&) = delete;
    CIP_RawImg& operator=(const CIP_RawImg&) = delete;

    // Releases what the image holds and allocates a new buffer (contents undefined).
    // Returns 0, or 603 when the allocation fails.
    int Create(const char* name, int bits, int channels, int height, int width, int resolution);
    // Deep copy of another image's pixels and geometry. 607 when `other` or its data is missing
    // (this image is left unchanged), 603 when the allocation fails.
    int CopyFrom(const CIP_RawImg* other);

    // Lends caller-owned memory; the image will not release it. Detach before destruction.
    void Lend(uint8_t* data, int width, int height, int bits, int channels);
    void Detach();

    // Releases pixels (unless lent or a standing buffer), histograms and work buffers, and clears the
    // paired-samples flag.
    void Release();

    uint64_t RowBytes() const;
    uint8_t* Row(int y) { return m_pData + RowBytes() * static_cast<uint64_t>(y); }
    const uint8_t* Row(int y) const { return m_pData + RowBytes() * static_cast<uint64_t>(y); }

    IPString m_strName;
    uint8_t* m_pData = nullptr;
    int32_t m_bPairedSamples = 0;
    uint64_t m_nDataSize = 0;  // 64-bit so that images above 4 GiB are described correctly
    uint32_t* m_pChannelHistogram = nullptr;
    uint32_t* m_pBrightnessHistogram = nullptr;
    uint8_t* m_pWork1 = nullptr;
    CIP_WorkObject* m_pWork2 = nullptr;
    float m_fChannelMean[3] = {0, 0, 0};
    float m_fBrightnessMean = 0;
    float m_fSpare[3] = {0, 0, 0};
    int32_t m_iBits = 0;
    int32_t m_iChannels = 0;
    int32_t m_iHeight = 0;
    int32_t m_iWidth = 0;
    int32_t m_iChannelOrder = 0;
    int32_t m_iBrightCount = 0;
    int32_t m_iCounter2 = 0;
    int32_t m_iCounter3 = 0;
    int32_t m_iSampleCount = 0;
    int32_t m_iResolution = 0;
    int32_t m_iBrightClipLevel = 0;
    int32_t m_iMark1 = -1;
    int32_t m_iMark2 = -1;
    float m_fParam[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};

private:
    bool m_bLent = false;
};
