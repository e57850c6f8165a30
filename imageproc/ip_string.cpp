/*
 * A byte string with small-buffer storage: text shorter than kInline bytes is copied into the
 * inline array, longer text into a heap block owned through m_pHeap, and m_pText points at
 * whichever holds the current NUL-terminated text. Every constructor and assignment goes through
 * assign, which keeps that pointer, the owned block and the length in step.
 */
#include "imageproc/ip_string.h"

#include <cstring>

IPString::IPString() : m_pText(m_szInline) { m_szInline[0] = '\0'; }

IPString::IPString(const char* text) : IPString() { assign(text, text ? std::strlen(text) : 0); }

IPString::IPString(const char* text, size_t length) : IPString() { assign(text, length); }

IPString::IPString(const IPString& other) : IPString() { assign(other.m_pText, other.m_nLength); }

IPString::~IPString() { delete[] m_pHeap; }

IPString& IPString::operator=(const char* text)
{
    if (text != m_pText)
        assign(text, text ? std::strlen(text) : 0);
    return *this;
}

IPString& IPString::operator=(const IPString& other)
{
    if (&other != this)
        assign(other.m_pText, other.m_nLength);
    return *this;
}

// The joined text is built in a temporary block and copied again by assign, so a result of 128
// bytes or more gets a heap block of its own.
IPString IPString::operator+(const IPString& other) const
{
    IPString out;
    char* joined = new char[m_nLength + other.m_nLength + 1];
    std::memcpy(joined, m_pText, m_nLength);
    std::memcpy(joined + m_nLength, other.m_pText, other.m_nLength);
    out.assign(joined, m_nLength + other.m_nLength);
    delete[] joined;
    return out;
}

IPString IPString::operator+(const char* text) const { return *this + IPString(text); }

bool IPString::operator==(const char* text) const
{
    return text && std::strlen(text) == m_nLength && std::memcmp(text, m_pText, m_nLength) == 0;
}

void IPString::assign(const char* text, size_t length)
{
    if (!text)
        length = 0;
    // Copy first: `text` may point into this string's own storage.
    char* block = nullptr;
    // For example, 127 bytes stay inline with their terminator, while 128 bytes take a heap block
    // of 129.
    if (length >= kInline) {
        block = new char[length + 1];
        std::memcpy(block, text, length);
        block[length] = '\0';
    } else if (length > 0) {
        std::memmove(m_szInline, text, length);
    }
    delete[] m_pHeap;
    m_pHeap = block;
    if (block) {
        m_pText = block;
    } else {
        m_szInline[length] = '\0';
        m_pText = m_szInline;
    }
    m_nLength = length;
}
