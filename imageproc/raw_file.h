// File-level operations on headerless .raw files in the current RawGeometry, and the library's
// small file primitives (.tab tables, cut and paste of rectangles, INI lookup, line reading).
//
// IPRunFileOperation: loads the whole RGB file (bits/8 x height x width x 3 bytes) into the shared
// work buffer when it is below 210 MiB (else into a buffer of its own), wraps it in a CIP_RawImg with
// the data lent, calls `op`, and for operations that change pixels (`output` not null) writes the
// whole block to `output` ("w+b"; an output that is the input itself is written beside it and
// renamed over it). False when the input or
// output cannot be opened or written, when the geometry is empty or absurd, when a buffer cannot be
// had, or when `op` returns non-zero (the output is then not written, so an in-place call leaves the
// file as it was). The reason is in IPLastError().
// A short file is not an error: what could be read is processed (the rest of the block is zero).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "imageproc/ip_string.h"
#include "imageproc/raw_image.h"

using IPImageOperation = std::function<int(CIP_RawImg& image)>;

// Largest raw file the library accepts (16 GiB, eight times the largest scan this program makes);
// a geometry beyond it is refused as absurd rather than allocated or streamed.
constexpr uint64_t IP_MAX_RAW_FILE_BYTES = 1ull << 34;

// Checks a raw file geometry (width and height above 0, 8 or 16 bits, 1 to 4 channels, total size
// within IP_MAX_RAW_FILE_BYTES) and gives the file's byte count in 64 bits. False with the reason in
// IPLastError() otherwise.
bool IPCheckRawGeometry(int64_t width, int64_t height, int bits, int channels, uint64_t* bytes);

// One-line reason of the last failed file-level operation on this thread ("" after a success).
const char* IPLastError();

bool IPRunFileOperation(const char* input, const char* output, const IPImageOperation& op);

// Same, with an explicit channel count (1 for the infrared plane).
bool IPRunFileOperationChannels(const char* input, const char* output, int channels,
                                const IPImageOperation& op);

// Every sample becomes its complement; progress after each row.
bool InvertColors(const char* input, const char* output);

// Writes the rectangle (inclusive; right and bottom limited to the image) to `output`; afterwards
// RawGeometry becomes the rectangle's size. Rows past the end of a short input come out as zero. An
// output that is the input itself is written beside it and renamed over it. False (geometry kept)
// when a file cannot be opened or written or the rectangle lies outside the image.
bool CutRect(const char* input, const char* output, int left, int top, int right, int bottom);

// Writes successive rows of `source` into `target` (changed in place) at the rectangle (right and
// bottom limited to the image). A short source pastes what it has. False when a file cannot be
// opened or written or the rectangle lies outside the image.
bool PasteRect(const char* target, const char* source, int left, int top, int right, int bottom);

// Three 16-bit tables of 65536 entries applied to a whole file in chunks of the shared work buffer,
// with progress and the abort flag. At 8 bits a sample v becomes table[v * 256] / 256. Without a
// shared buffer (or with one smaller than a row) a 64 MiB buffer of its own is used. A short input
// gives a short output (what could be read, whole rows mapped). An output that is the input itself
// is written beside it and renamed over it.
bool ApplyTablesToFile(const char* input, const uint16_t* red, const uint16_t* green,
                       const uint16_t* blue, const char* output);

// .tab files: three tables of 65536 little-endian 16-bit entries, red, green, blue (393,216 bytes).
constexpr size_t IP_TABLE_ENTRIES = 65536;
constexpr size_t IP_TAB_FILE_BYTES = 3 * IP_TABLE_ENTRIES * 2;
bool WriteTabFile(const char* path, const uint16_t* red, const uint16_t* green, const uint16_t* blue);
// False when the file cannot be opened or does not hold exactly three tables.
bool ReadTabFile(const char* path, uint16_t* red, uint16_t* green, uint16_t* blue);

// Each entry of the caller tables r, g, b becomes the current table's entry at that value (red
// through red, green through green, blue through blue): the caller table followed by the current one.
void IPComposeTables(const uint16_t* curR, const uint16_t* curG, const uint16_t* curB, uint16_t* r,
                     uint16_t* g, uint16_t* b);

// Opens a regular file for reading ("rb", "r") or in-place change ("r+b") without ever blocking on
// a FIFO; a folder, device or FIFO is refused (null, errno EISDIR or EINVAL), as is a missing file.
FILE* IPOpenRegularFile(const char* path, const char* mode = "rb");

// IPFile owns one C stream and closes it when destroyed.
class IPFile {
public:
    IPFile() = default;
    explicit IPFile(FILE* stream) : m_pStream(stream) {}
    virtual ~IPFile();
    IPFile(const IPFile&) = delete;
    IPFile& operator=(const IPFile&) = delete;

    bool Open(const char* path, const char* mode);
    void Close();
    FILE* Stream() const { return m_pStream; }
    bool IsOpen() const { return m_pStream != nullptr; }

protected:
    FILE* m_pStream = nullptr;
};

class IPStdioFile : public IPFile {
public:
    using IPFile::IPFile;
    // Reads one line of at most 999 characters; the text ends at the first CR or LF. False at end
    // of file.
    bool ReadString(IPString& out);
};

// INI lookup in the library's own format (see imageproc/raw_file.cpp for the rules). Only a regular
// file is read, and only its first 4 MiB.
IPString IPGetIniString(const char* path, const char* section, const char* key, const char* fallback);
int IPGetIniInt(const char* path, const char* section, const char* key);
double IPGetIniFloat(const char* path, const char* section, const char* key, double fallback);
