/*
 * Maps a regular file read-only and private so that passes read it in place. Any failed check or
 * mapping leaves the object empty, with null data and size 0, and the destructor unmaps only a
 * mapping that was made. Release hands whole pages of a finished range back to the kernel.
 */
#include "imageproc/mapped_file.h"

#include <algorithm>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The working files belong to the running job; nothing else shortens them while they are mapped.
IPMappedFile::IPMappedFile(FILE* f, uint64_t need, bool sequential)
{
    struct stat st {};
    const int fd = f ? fileno(f) : -1;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) < need || static_cast<uint64_t>(st.st_size) > static_cast<uint64_t>(SIZE_MAX))
        return;
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return;
    if (sequential)
        madvise(map, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
    m_data = static_cast<const uint8_t*>(map);
    m_size = static_cast<uint64_t>(st.st_size);
}

IPMappedFile::~IPMappedFile()
{
    if (m_data)
        munmap(const_cast<uint8_t*>(m_data), static_cast<size_t>(m_size));
}

uint64_t IPMappedFile::Release(uint64_t begin, uint64_t end) const
{
    static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // The begin offset rounds up and the end offset down to whole pages. With 4096-byte pages, 100
    // to 10000 releases 4096 to 8192 and returns 8192, while 100 to 3000 releases nothing and
    // returns 100.
    const uint64_t first = (std::min(begin, m_size) + page - 1) / page * page;
    const uint64_t last = std::min(end, m_size) / page * page;
    if (m_data && last > first)
        madvise(const_cast<uint8_t*>(m_data) + first, static_cast<size_t>(last - first), MADV_DONTNEED);
    return std::max(std::min(begin, m_size), last);
}
