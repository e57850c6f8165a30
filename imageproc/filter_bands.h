// Band streaming shared by the filters: reads raw files band by band into the shared work buffer,
// runs row ranges on several threads, and writes the result rows; nothing is changed in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// Threads the filters use for the rows of a band. 0 (the default) means one per core. Every filter
// gives the same result whatever the count: threads only split rows whose inputs are read-only.
void IPSetFilterThreads(int threads);
int IPFilterThreads();

// Runs fn(first, last) over [first, last) split into contiguous parts, one per thread; the calling
// thread takes the first part. Returns when all parts are done.
void IPParallelRows(int first, int last, const std::function<void(int, int)>& fn);

// Work memory for one call: the shared work buffer when there is one, otherwise a block of at most
// `wanted` bytes allocated for the call. Empty (null) when that allocation fails.
class IPWorkMemory {
public:
    explicit IPWorkMemory(uint64_t wanted);
    uint8_t* Data() const { return m_pData; }
    uint64_t Size() const { return m_nSize; }

private:
    std::unique_ptr<uint8_t[]> m_own;
    uint8_t* m_pData = nullptr;
    uint64_t m_nSize = 0;
};

struct IPFileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using IPFilePtr = std::unique_ptr<FILE, IPFileCloser>;

// The output of a file-to-file filter. When the output names the input file itself, the rows go to
// a temporary file beside it that replaces the input on Commit, so the input is never truncated
// while it is still being read. Without Commit a temporary file is removed again.
class IPOutputFile {
public:
    bool Open(const char* input, const char* output);
    FILE* Stream() const { return m_file.get(); }
    bool Write(const void* data, uint64_t bytes);
    // Closes the stream and moves a temporary file into place. False when a write or the move failed.
    bool Commit();
    // Stops early: a partial output stays where it is, a temporary file is removed.
    void Abandon();
    ~IPOutputFile();

private:
    IPFilePtr m_file;
    std::string m_strFinal;
    std::string m_strTemp;
    bool m_bFailed = false;
};

// Reads `bytes` bytes; whatever the file no longer holds is zero (a short file is not an error).
void IPReadZeroFill(FILE* f, uint8_t* dst, uint64_t bytes);
// Positions a stream at a 64-bit offset.
bool IPSeek(FILE* f, uint64_t offset);

// The geometry of a file-to-file filter, from RawGeometry (fallback applied). False when it is not
// usable: no width or height, bits other than 8 and 16.
struct IPFileShape {
    int width = 0;
    int height = 0;
    int bits = 8;
    int channels = 3;
    uint64_t RowBytes() const { return static_cast<uint64_t>(width) * channels * (bits / 8); }
};
bool IPCurrentShape(int channels, IPFileShape& shape);

// A row-neighbourhood filter over a whole file: output row y depends on input rows y - context ..
// y + context only (rows outside the image are never asked for). Bands of input rows are read into
// the work memory, `rows(input, firstRow, lastRow, output)` fills output rows [firstRow, lastRow)
// (`input(y)` gives input row y of the band, `output(y)` the output row) on the filter threads, and
// the band is written. Progress is set per band; the abort flag ends the loop after a band (false,
// leaving a partial output). False when the files cannot be opened, memory cannot be had, or a
// write fails.
using IPRowSource = std::function<const uint8_t*(int)>;
using IPRowTarget = std::function<uint8_t*(int)>;
using IPRowKernel =
    std::function<void(const IPRowSource& input, int firstRow, int lastRow, const IPRowTarget& output)>;
bool IPStreamRowFilter(const char* input, const char* output, const IPFileShape& shape, int context,
                       const IPRowKernel& rows);
