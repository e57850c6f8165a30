// A regular file mapped read-only, so a pass reads the page cache directly instead of copying the
// file through the work memory. Passes give back what they are done with, so a pass over a file of
// gigabytes does not keep it all as resident memory of this process.
#pragma once

#include <cstdint>
#include <cstdio>

class IPMappedFile {
public:
    // Maps the file behind `f` when it is a regular file of at least `need` bytes (and not empty);
    // otherwise Data() is null and the caller reads the stream. `sequential` tells the kernel the
    // file is read from start to end.
    IPMappedFile(FILE* f, uint64_t need, bool sequential);
    ~IPMappedFile();
    IPMappedFile(const IPMappedFile&) = delete;
    IPMappedFile& operator=(const IPMappedFile&) = delete;

    const uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }

    // The whole pages inside [begin, end) leave this process's mapping; the page cache keeps the
    // file, and a later read maps them again. Returns where the pages given back end (`end` down to
    // a page boundary), where a following release can begin.
    uint64_t Release(uint64_t begin, uint64_t end) const;

private:
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};
