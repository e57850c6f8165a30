// IPString: the library's own byte string. Text shorter than 128 bytes lives inline; longer text
// gets a heap block of length + 1 bytes.
#pragma once

#include <cstddef>

class IPString {
public:
    static constexpr size_t kInline = 128;

    IPString();
    IPString(const char* text);  // NOLINT: implicit like a C string
    IPString(const char* text, size_t length);
    IPString(const IPString& other);
    virtual ~IPString();

    IPString& operator=(const char* text);
    IPString& operator=(const IPString& other);

    IPString operator+(const IPString& other) const;
    IPString operator+(const char* text) const;

    const char* c_str() const { return m_pText; }
    size_t length() const { return m_nLength; }
    bool empty() const { return m_nLength == 0; }
    bool onHeap() const { return m_pHeap != nullptr; }
    bool operator==(const char* text) const;

private:
    void assign(const char* text, size_t length);

    char* m_pText;
    char* m_pHeap = nullptr;
    char m_szInline[kInline];
    size_t m_nLength = 0;
};
