#include "imageproc/filter_bands.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "imageproc/ip_common.h"
#include "imageproc/raw_file.h"

namespace {
std::atomic<int> g_nFilterThreads{0};
}

void IPSetFilterThreads(int threads) { g_nFilterThreads = threads < 0 ? 0 : threads; }

int IPFilterThreads()
{
    int n = g_nFilterThreads;
    if (n <= 0) {
        n = static_cast<int>(std::thread::hardware_concurrency());
        if (n <= 0)
            n = 1;
    }
    return std::min(n, 64);
}

void IPParallelRows(int first, int last, const std::function<void(int, int)>& fn)
{
    const int rows = last - first;
    if (rows <= 0)
        return;
    const int parts = std::min(IPFilterThreads(), rows);
    if (parts <= 1) {
        fn(first, last);
        return;
    }
    // An exception in a part (a failed allocation) is handed to the caller after every part ended.
    std::vector<std::exception_ptr> errors(parts);
    auto bound = [&](int p) { return first + static_cast<int>(static_cast<int64_t>(rows) * p / parts); };
    auto run = [&](int p) {
        try {
            fn(bound(p), bound(p + 1));
        } catch (...) {
            errors[p] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(parts - 1);
    for (int p = 1; p < parts; ++p) {
        try {
            workers.emplace_back(run, p);
        } catch (const std::system_error&) {
            run(p);  // no thread to be had: do that part here
        }
    }
    run(0);
    for (auto& w : workers)
        w.join();
    for (auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

IPWorkMemory::IPWorkMemory(uint64_t wanted)
{
    if (IPWorkBuffer() && IPWorkBufferSize() > 0) {
        m_pData = IPWorkBuffer();
        m_nSize = static_cast<uint64_t>(IPWorkBufferSize());
        return;
    }
    const uint64_t size = std::min<uint64_t>(std::max<uint64_t>(wanted, 1), IP_WORK_BUFFER_BYTES);
    m_own.reset(new (std::nothrow) uint8_t[size]);
    if (m_own) {
        m_pData = m_own.get();
        m_nSize = size;
    }
}

bool IPOutputFile::Open(const char* input, const char* output)
{
    namespace fs = std::filesystem;
    if (!output || !*output)
        return false;
    m_strFinal = output;
    std::error_code ec;
    if (input && fs::exists(output, ec) && fs::equivalent(input, output, ec)) {
        m_strTemp = m_strFinal + ".part";
        m_file.reset(std::fopen(m_strTemp.c_str(), "w+b"));
    } else {
        m_file.reset(std::fopen(output, "w+b"));
    }
    return m_file != nullptr;
}

bool IPOutputFile::Write(const void* data, uint64_t bytes)
{
    if (!m_file || m_bFailed)
        return false;
    if (bytes && std::fwrite(data, 1, bytes, m_file.get()) != bytes)
        m_bFailed = true;
    return !m_bFailed;
}

bool IPOutputFile::Commit()
{
    if (!m_file)
        return false;
    if (std::fclose(m_file.release()) != 0)
        m_bFailed = true;
    if (!m_strTemp.empty()) {
        std::error_code ec;
        if (!m_bFailed)
            std::filesystem::rename(m_strTemp, m_strFinal, ec);
        if (m_bFailed || ec) {
            std::filesystem::remove(m_strTemp, ec);
            m_bFailed = true;
        }
        m_strTemp.clear();
    }
    return !m_bFailed;
}

void IPOutputFile::Abandon()
{
    m_file.reset();
    if (!m_strTemp.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_strTemp, ec);
        m_strTemp.clear();
    }
}

IPOutputFile::~IPOutputFile()
{
    if (!m_strTemp.empty()) {
        m_file.reset();
        std::error_code ec;
        std::filesystem::remove(m_strTemp, ec);
    }
}

void IPReadZeroFill(FILE* f, uint8_t* dst, uint64_t bytes)
{
    uint64_t got = 0;
    if (f)
        got = std::fread(dst, 1, bytes, f);
    if (got < bytes)
        std::memset(dst + got, 0, bytes - got);
}

bool IPSeek(FILE* f, uint64_t offset) { return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

bool IPCurrentShape(int channels, IPFileShape& shape)
{
    ResolveRawGeometry();
    shape.width = RawGeometry().width;
    shape.height = RawGeometry().height;
    shape.bits = RawGeometry().bits;
    shape.channels = channels;
    uint64_t bytes = 0;
    return channels >= 1 && channels <= 3 &&
           IPCheckRawGeometry(shape.width, shape.height, shape.bits, channels, &bytes);
}

// Bands of about this many bytes: small enough that reading the next band, filtering and writing
// the previous one overlap several times over a frame, large enough that the context rows read twice
// cost little.
constexpr uint64_t kStreamBandBytes = 8ull << 20;

bool IPStreamRowFilter(const char* input, const char* output, const IPFileShape& shape, int context,
                       const IPRowKernel& rows)
{
    IPFilePtr in(IPOpenRegularFile(input, "rb"));
    if (!in)
        return false;
    IPOutputFile out;
    if (!out.Open(input, output))
        return false;
    const uint64_t rowBytes = shape.RowBytes();
    const int height = shape.height;
    // The input band (band + context above and below) and two output bands share the work memory:
    // one output band is written by a thread of its own while the next band is read and filtered.
    const uint64_t wholeInput = rowBytes * static_cast<uint64_t>(height);
    IPWorkMemory memory(3 * wholeInput + 2 * static_cast<uint64_t>(context) * rowBytes);
    if (!memory.Data())
        return false;
    const uint64_t fit = memory.Size() / rowBytes;
    if (fit < static_cast<uint64_t>(2 * context + 2))
        return false;
    // A work memory too small for three bands keeps one output band (its write then ends before the
    // next band is filtered).
    const int slots = fit >= static_cast<uint64_t>(2 * context + 3) ? 2 : 1;
    const uint64_t wanted = std::max<uint64_t>(static_cast<uint64_t>(2 * context + 1), kStreamBandBytes / rowBytes);
    const int band = static_cast<int>(
        std::min({(fit - 2 * context) / static_cast<uint64_t>(1 + slots), static_cast<uint64_t>(height), wanted}));
    uint8_t* inArea = memory.Data();
    uint8_t* outAreas[2] = {inArea + rowBytes * static_cast<uint64_t>(band + 2 * context),
                            inArea + rowBytes * static_cast<uint64_t>(static_cast<uint64_t>(slots) * band + 2 * context)};
    // The write of the band before: joined before its area is filled again and before returning.
    std::thread writer;
    bool written = true;
    auto joinWriter = [&] {
        if (writer.joinable())
            writer.join();
        return written;
    };
    struct Joiner {
        std::function<bool()> join;
        ~Joiner() { join(); }
    } joiner{joinWriter};
    g_nProgress = 0;
    int slot = 0;
    for (int n = 0; n < height; n += band) {
        const int last = std::min(height, n + band);
        const int readFirst = std::max(0, n - context);
        const int readLast = std::min(height, last + context);
        IPSeek(in.get(), static_cast<uint64_t>(readFirst) * rowBytes);
        IPReadZeroFill(in.get(), inArea, static_cast<uint64_t>(readLast - readFirst) * rowBytes);
        uint8_t* outArea = outAreas[slot];
        const IPRowSource source = [&](int y) {
            return inArea + static_cast<uint64_t>(y - readFirst) * rowBytes;
        };
        const IPRowTarget target = [&](int y) { return outArea + static_cast<uint64_t>(y - n) * rowBytes; };
        if (slots == 1 && !joinWriter())
            return false;
        IPParallelRows(n, last, [&](int a, int b) { rows(source, a, b, target); });
        if (!joinWriter())
            return false;
        const uint64_t bytes = static_cast<uint64_t>(last - n) * rowBytes;
        try {
            writer = std::thread([&out, &written, outArea, bytes] { written = out.Write(outArea, bytes); });
        } catch (const std::system_error&) {
            written = out.Write(outArea, bytes);  // no thread to be had: write here
        }
        slot = (slot + 1) % slots;
        g_nProgress = static_cast<int32_t>(static_cast<int64_t>(last) * 100 / height);
        if (IPAborted()) {
            joinWriter();
            return false;  // a partial output; a temporary file for the input's own path is dropped
        }
    }
    if (!joinWriter())
        return false;
    return out.Commit();
}
