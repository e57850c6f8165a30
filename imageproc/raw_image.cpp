/*
 * Manages the pixel buffer of a CIP_RawImg through its life. Create allocates an owned buffer
 * sized by IPImageBytes, Lend points the image at caller memory, and CopyFrom makes a deep copy.
 * Release frees what the image owns, together with the histograms and work buffers. m_bLent marks
 * memory that Release must not delete, and Detach drops the pointer without freeing it.
 */
#include "imageproc/raw_image.h"

#include <cstring>
#include <new>

CIP_RawImg::CIP_RawImg() = default;

CIP_RawImg::~CIP_RawImg() { Release(); }

void CIP_RawImg::Release()
{
    // Neither lent memory nor the standing buffer returned by IPWorkBuffer() is deleted here. Only
    // a buffer this image allocated is freed.
    if (m_pData && !m_bLent && m_pData != IPWorkBuffer())
        delete[] m_pData;
    m_pData = nullptr;
    m_bLent = false;
    m_nDataSize = 0;
    m_bPairedSamples = 0;  // set again by Create or Lend with two channels
    delete[] m_pChannelHistogram;
    m_pChannelHistogram = nullptr;
    delete[] m_pBrightnessHistogram;
    m_pBrightnessHistogram = nullptr;
    delete[] m_pWork1;
    m_pWork1 = nullptr;
    delete m_pWork2;
    m_pWork2 = nullptr;
}

int CIP_RawImg::Create(const char* name, int bits, int channels, int height, int width, int resolution)
{
    Release();
    m_strName = name ? name : "";
    m_iBits = bits;
    m_iChannels = channels;
    m_iHeight = height;
    m_iWidth = width;
    m_iResolution = resolution;
    if (channels == 2) {
        m_bPairedSamples = 1;
        m_iChannelOrder = 0;
    }
    // A zero byte count skips the allocation, so Create succeeds with m_pData left null.
    m_nDataSize = IPImageBytes(width, height, bits, channels);
    if (m_nDataSize == 0)
        return IP_OK;
    m_pData = new (std::nothrow) uint8_t[m_nDataSize];
    if (!m_pData) {
        m_nDataSize = 0;
        return IP_ERR_ALLOC;
    }
    return IP_OK;
}

int CIP_RawImg::CopyFrom(const CIP_RawImg* other)
{
    if (!other || !other->m_pData)
        return IP_ERR_NO_SOURCE;
    // Copying onto itself changes nothing.
    if (other == this)
        return IP_OK;
    // The new buffer is filled before Release runs, so a failed allocation leaves this image
    // exactly as it was. A zero-size source still gets a one-byte buffer, so m_pData is never null
    // after a successful copy.
    const uint64_t size = IPImageBytes(other->m_iWidth, other->m_iHeight, other->m_iBits, other->m_iChannels);
    uint8_t* copy = new (std::nothrow) uint8_t[size ? size : 1];
    if (!copy)
        return IP_ERR_ALLOC;
    std::memcpy(copy, other->m_pData, size);
    Release();
    m_strName = other->m_strName;
    m_iBits = other->m_iBits;
    m_iChannels = other->m_iChannels;
    m_iHeight = other->m_iHeight;
    m_iWidth = other->m_iWidth;
    m_iResolution = other->m_iResolution;
    m_bPairedSamples = other->m_bPairedSamples;
    m_pData = copy;
    m_nDataSize = size;
    return IP_OK;
}

void CIP_RawImg::Lend(uint8_t* data, int width, int height, int bits, int channels)
{
    // Any owned buffer is freed first; after this the image borrows `data` and never deletes it.
    Release();
    m_pData = data;
    m_bLent = true;
    m_iWidth = width;
    m_iHeight = height;
    m_iBits = bits;
    m_iChannels = channels;
    m_bPairedSamples = channels == 2 ? 1 : 0;
    m_nDataSize = IPImageBytes(width, height, bits, channels);
}

void CIP_RawImg::Detach()
{
    // Drops the pointer without freeing it, so the destructor's Release cannot touch the memory
    // afterwards.
    m_pData = nullptr;
    m_bLent = false;
    m_nDataSize = 0;
}

uint64_t CIP_RawImg::RowBytes() const
{
    if (m_iWidth <= 0 || m_iChannels <= 0 || m_iBits <= 0)
        return 0;
    // A sample narrower than 8 bits still counts as one byte. For example, width 100 with 3
    // channels at 16 bits gives 100 * 3 * 2 = 600 bytes.
    return static_cast<uint64_t>(m_iWidth) * m_iChannels * (m_iBits >= 8 ? m_iBits / 8 : 1);
}
