// File-level operations on raw files and the library's small file primitives.
//
// INI format read by IPGetIniString and its typed forms:
//   - lines of at most 1021 characters; each line ends at its first NUL, LF, CR or "]";
//   - a line whose first character is "[" makes the rest of it the current section;
//   - in the wanted section, the first "=" splits a line into key and value; key and section are
//     compared byte for byte (case-sensitive, no trimming), so "key = value" does not match "key";
//   - the first matching line wins; otherwise the default is the result.
//   A physical line longer than 1021 characters is judged by its first 1021 characters only; the rest
//   of it, up to the next line feed, is skipped, so text inside a long value can never pose as a key
//   or a section header.
#include "imageproc/raw_file.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imageproc/mapped_file.h"

static_assert(sizeof(off_t) >= 8, "raw files above 2 GiB need 64-bit file offsets");

namespace {

thread_local std::string t_lastError;

bool Fail(const std::string& reason)
{
    t_lastError = reason;
    return false;
}

void Succeed() { t_lastError.clear(); }

std::string PathText(const char* path) { return path ? std::string(path) : std::string("(none)"); }

bool FailOpen(const char* path, const char* what)
{
    const int err = errno;
    std::string reason = std::string("cannot open ") + what + " \"" + PathText(path) + "\"";
    if (err == EINVAL)
        reason += ": not a regular file";
    else if (err != 0)
        reason += std::string(": ") + std::strerror(err);
    return Fail(reason);
}

FILE* OpenFile(const char* path, const char* mode)
{
    if (!path || !*path) {
        errno = ENOENT;
        return nullptr;
    }
    // Files that are read (or changed in place) must be regular files: a folder reads as nothing,
    // a device such as /dev/zero never ends, and a FIFO without a writer would block for ever.
    if (mode && mode[0] == 'r')
        return IPOpenRegularFile(path, mode);
    errno = 0;
    return std::fopen(path, mode);
}

// Closes a stream on scope exit.
struct StreamCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

// Closes a stream that was written; false when the final flush fails (full disk).
bool CloseWritten(Stream& s)
{
    FILE* f = s.release();
    return f && std::fclose(f) == 0;
}

// Reads up to `bytes` (64-bit) from `f`, in pieces that fread handles on every platform.
uint64_t ReadAll(FILE* f, uint8_t* dst, uint64_t bytes)
{
    uint64_t done = 0;
    while (done < bytes) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(bytes - done, 1u << 30));
        const size_t got = std::fread(dst + done, 1, piece, f);
        done += got;
        if (got < piece)
            break;
    }
    return done;
}

bool WriteAll(FILE* f, const uint8_t* src, uint64_t bytes)
{
    uint64_t done = 0;
    while (done < bytes) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(bytes - done, 1u << 30));
        const size_t put = std::fwrite(src + done, 1, piece, f);
        done += put;
        if (put < piece)
            return false;
    }
    return true;
}

// True when both paths name one existing file (writing the output would then destroy the input
// before it is read).
bool SameFile(const char* a, const char* b)
{
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// The output of a streaming operation: the output path itself, or, when it is the input file, a
// temporary file beside it that replaces the output once everything is written.
class StreamedOutput {
public:
    StreamedOutput(const char* input, const char* output) : m_target(PathText(output))
    {
        m_inPlace = input && output && SameFile(input, output);
        m_path = m_inPlace ? m_target + ".part" : m_target;
    }
    ~StreamedOutput()
    {
        m_stream.reset();
        if (m_inPlace && !m_committed) {
            std::error_code ec;
            std::filesystem::remove(m_path, ec);
        }
    }
    bool Open()
    {
        m_stream.reset(OpenFile(m_path.c_str(), "w+b"));
        return m_stream != nullptr;
    }
    FILE* Get() const { return m_stream.get(); }
    // Flushes and closes; in place, renames the temporary file over the input.
    bool Commit()
    {
        if (!CloseWritten(m_stream))
            return Fail("cannot write \"" + m_target + "\"");
        if (m_inPlace) {
            std::error_code ec;
            std::filesystem::rename(m_path, m_target, ec);
            if (ec)
                return Fail("cannot replace \"" + m_target + "\": " + ec.message());
        }
        m_committed = true;
        return true;
    }

private:
    std::string m_target;
    std::string m_path;
    bool m_inPlace = false;
    bool m_committed = false;
    Stream m_stream;
};

// Geometry of the current raw files with the fallback applied; false with a reason when unusable.
bool CurrentGeometry(int channels, int* width, int* height, int* bits, uint64_t* bytes)
{
    ResolveRawGeometry();
    *width = RawGeometry().width;
    *height = RawGeometry().height;
    *bits = RawGeometry().bits;
    return IPCheckRawGeometry(*width, *height, *bits, channels, bytes);
}

void SetProgress(uint64_t done, uint64_t total)
{
    g_nProgress = total ? static_cast<int32_t>(done * 100 / total) : 100;
}

}  // namespace

const char* IPLastError() { return t_lastError.c_str(); }

bool IPCheckRawGeometry(int64_t width, int64_t height, int bits, int channels, uint64_t* bytes)
{
    if (bytes)
        *bytes = 0;
    if (width <= 0 || height <= 0)
        return Fail("raw geometry " + std::to_string(width) + " x " + std::to_string(height) +
                    " is empty");
    if (bits != 8 && bits != 16)
        return Fail("raw files have 8 or 16 bits per sample, not " + std::to_string(bits));
    if (channels < 1 || channels > 4)
        return Fail("raw files have 1 to 4 channels, not " + std::to_string(channels));
    // Checked step by step so that no product can wrap.
    const uint64_t limit = IP_MAX_RAW_FILE_BYTES;
    const uint64_t sample = static_cast<uint64_t>(bits / 8) * static_cast<uint64_t>(channels);
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    if (w > limit / sample || h > limit / (w * sample))
        return Fail("raw geometry " + std::to_string(width) + " x " + std::to_string(height) +
                    " is too large (above " + std::to_string(limit >> 30) + " GiB)");
    if (bytes)
        *bytes = w * h * sample;
    return true;
}

bool IPRunFileOperation(const char* input, const char* output, const IPImageOperation& op)
{
    return IPRunFileOperationChannels(input, output, 3, op);
}

bool IPRunFileOperationChannels(const char* input, const char* output, int channels,
                                const IPImageOperation& op)
{
    Stream in(OpenFile(input, "rb"));
    if (!in)
        return FailOpen(input, "raw file");
    int width = 0, height = 0, bits = 0;
    uint64_t bytes = 0;
    if (!CurrentGeometry(channels, &width, &height, &bits, &bytes))
        return false;

    uint8_t* block = nullptr;
    std::unique_ptr<uint8_t[]> own;
    if (IPUseSharedBuffer(bytes)) {
        block = IPWorkBuffer();
    } else {
        if (bytes > static_cast<uint64_t>(SIZE_MAX))
            return Fail("not enough memory for " + std::to_string(bytes) + " bytes");
        own.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
        if (!own)
            return Fail("not enough memory for " + std::to_string(bytes) + " bytes");
        block = own.get();
    }

    // A short file is processed as far as it goes; the rest of the block is zero, never stale data.
    const uint64_t got = ReadAll(in.get(), block, bytes);
    if (got < bytes)
        std::memset(block + got, 0, static_cast<size_t>(bytes - got));
    in.reset();  // closed before the output is opened: both may be one path

    int result = 0;
    {
        CIP_RawImg image;
        image.m_strName = input;
        image.Lend(block, width, height, bits, channels);
        result = op ? op(image) : 0;
        image.Detach();
    }
    // A failed operation leaves the output (possibly the input itself) as it was.
    if (result != 0)
        return Fail("operation failed with code " + std::to_string(result));

    if (output) {
        // In place the block goes to a file beside the input first: a full disk or a file size limit
        // then leaves the input whole instead of cut short.
        StreamedOutput out(input, output);
        if (!out.Open())
            return FailOpen(output, "output file");
        if (!WriteAll(out.Get(), block, bytes))
            return Fail("cannot write \"" + PathText(output) + "\"");
        if (!out.Commit())
            return false;
    }
    Succeed();
    return true;
}

bool CutRect(const char* input, const char* output, int left, int top, int right, int bottom)
{
    int width = 0, height = 0, bits = 0;
    uint64_t bytes = 0;
    Stream in(OpenFile(input, "rb"));
    if (!in)
        return FailOpen(input, "raw file");
    if (!CurrentGeometry(3, &width, &height, &bits, &bytes))
        return false;
    right = std::min(right, width - 1);
    bottom = std::min(bottom, height - 1);
    if (left < 0 || top < 0 || left > right || top > bottom)
        return Fail("rectangle " + std::to_string(left) + "," + std::to_string(top) + "," +
                    std::to_string(right) + "," + std::to_string(bottom) + " is outside the " +
                    std::to_string(width) + " x " + std::to_string(height) + " image");

    const uint64_t pixelBytes = static_cast<uint64_t>(bits / 8) * 3;
    const uint64_t rowBytes = pixelBytes * static_cast<uint64_t>(width);
    const uint64_t cutBytes = pixelBytes * static_cast<uint64_t>(right - left + 1);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes)]);
    if (!row)
        return Fail("not enough memory for one row");

    StreamedOutput out(input, output);
    if (!out.Open())
        return FailOpen(output, "output file");
    for (int y = top; y <= bottom; ++y) {
        // Rows beyond the end of a short file come out as zero.
        uint64_t got = 0;
        if (fseeko(in.get(), static_cast<off_t>(rowBytes * static_cast<uint64_t>(y)), SEEK_SET) == 0)
            got = ReadAll(in.get(), row.get(), rowBytes);
        if (got < rowBytes)
            std::memset(row.get() + got, 0, static_cast<size_t>(rowBytes - got));
        if (!WriteAll(out.Get(), row.get() + pixelBytes * static_cast<uint64_t>(left), cutBytes))
            return Fail("cannot write \"" + PathText(output) + "\"");
        SetProgress(static_cast<uint64_t>(y - top) + 1, static_cast<uint64_t>(bottom - top) + 1);
    }
    in.reset();
    if (!out.Commit())
        return false;
    RawGeometry().width = right - left + 1;
    RawGeometry().height = bottom - top + 1;
    Succeed();
    return true;
}

bool PasteRect(const char* target, const char* source, int left, int top, int right, int bottom)
{
    Stream dst(OpenFile(target, "r+b"));
    if (!dst)
        return FailOpen(target, "target file");
    Stream src(OpenFile(source, "rb"));
    if (!src)
        return FailOpen(source, "source file");
    int width = 0, height = 0, bits = 0;
    uint64_t bytes = 0;
    if (!CurrentGeometry(3, &width, &height, &bits, &bytes))
        return false;
    const int lastColumn = std::min(right, width - 1);
    const int lastRow = std::min(bottom, height - 1);
    if (left < 0 || top < 0 || left > lastColumn || top > lastRow)
        return Fail("rectangle " + std::to_string(left) + "," + std::to_string(top) + "," +
                    std::to_string(right) + "," + std::to_string(bottom) + " is outside the " +
                    std::to_string(width) + " x " + std::to_string(height) + " image");

    const uint64_t pixelBytes = static_cast<uint64_t>(bits / 8) * 3;
    const uint64_t rowBytes = pixelBytes * static_cast<uint64_t>(width);
    const uint64_t pasteBytes = pixelBytes * static_cast<uint64_t>(lastColumn - left + 1);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[static_cast<size_t>(pasteBytes)]);
    if (!row)
        return Fail("not enough memory for one row");
    for (int y = top; y <= lastRow; ++y) {
        // A short source pastes what it has and stops: the target keeps its own pixels beyond.
        const uint64_t got = ReadAll(src.get(), row.get(), pasteBytes);
        const uint64_t at = rowBytes * static_cast<uint64_t>(y) + pixelBytes * static_cast<uint64_t>(left);
        if (got > 0 && (fseeko(dst.get(), static_cast<off_t>(at), SEEK_SET) != 0 ||
                        !WriteAll(dst.get(), row.get(), got)))
            return Fail("cannot write \"" + PathText(target) + "\"");
        if (got < pasteBytes)
            break;
        SetProgress(static_cast<uint64_t>(y - top) + 1, static_cast<uint64_t>(lastRow - top) + 1);
    }
    src.reset();
    if (!CloseWritten(dst))
        return Fail("cannot write \"" + PathText(target) + "\"");
    Succeed();
    return true;
}

namespace {

constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Maps one row of 16-bit RGB samples from `p` to `q` (the same place or another): one indexed load
// per sample. Samples are copied in and out through memcpy (no alignment needed; the compiler emits
// plain 16-bit moves), which is about half as fast again as assembling them from bytes.
void MapRow16(const uint8_t* p, const uint8_t* end, uint8_t* q, const uint16_t* __restrict red,
              const uint16_t* __restrict green, const uint16_t* __restrict blue)
{
    for (; p < end; p += 6, q += 6) {
        uint16_t s[3];
        std::memcpy(s, p, 6);
        if (!kLittleEndianHost) {
            for (uint16_t& v : s)
                v = static_cast<uint16_t>((v >> 8) | (v << 8));
        }
        s[0] = red[s[0]];
        s[1] = green[s[1]];
        s[2] = blue[s[2]];
        if (!kLittleEndianHost) {
            for (uint16_t& v : s)
                v = static_cast<uint16_t>((v >> 8) | (v << 8));
        }
        std::memcpy(q, s, 6);
    }
}

// Maps a block of whole rows from `source` to `target` (the same place or another).
void MapRows(const uint8_t* source, uint8_t* target, uint64_t rows, uint64_t rowBytes, int bits,
             const uint16_t* red, const uint16_t* green, const uint16_t* blue, const uint8_t (*lut8)[256])
{
    const uint8_t* p = source;
    const uint8_t* const end = source + rows * rowBytes;
    uint8_t* q = target;
    if (bits == 16) {
        MapRow16(p, end, q, red, green, blue);
        return;
    }
    for (; p < end; p += 3, q += 3) {
        q[0] = lut8[0][p[0]];
        q[1] = lut8[1][p[1]];
        q[2] = lut8[2][p[2]];
    }
}

constexpr uint64_t kOwnChunkBytes = 64ull << 20;
constexpr uint64_t kPieceBytes = 4ull << 20;

// Writes pieces of a buffer to a stream on a thread of its own, in the order they were pushed. Each
// piece occupies a numbered slot of the buffer until it is written. Before writing a piece the
// thread runs `finish` on the part of it the caller left to it (the second half of the work, so
// that both processor cores work), from its source rows into the piece.
class PieceWriter {
public:
    using Finisher = std::function<void(const uint8_t* source, uint8_t* data, uint64_t rows)>;

    PieceWriter(FILE* out, Finisher finish) : m_out(out), m_finish(std::move(finish)), m_thread([this] { Run(); }) {}
    ~PieceWriter() { Finish(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // Waits until `slot` may be filled again; false once a write has failed.
    bool WaitFree(int slot)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_busy[slot] || m_failed; });
        return !m_failed;
    }

    // Queues `bytes` at `data` for writing after `finish` has run on `finishRows` rows from
    // `finishFrom` to `finishAt`.
    void Push(int slot, uint8_t* data, uint64_t bytes, const uint8_t* finishFrom, uint8_t* finishAt,
              uint64_t finishRows)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy[slot] = true;
            m_queue[m_queued++ % 2] = Piece{slot, data, bytes, finishFrom, finishAt, finishRows};
        }
        m_changed.notify_all();
    }

    // Writes what is queued, ends the thread; false when a write failed.
    bool Finish()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_closing = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
        return !m_failed;
    }

private:
    struct Piece {
        int slot = 0;
        uint8_t* data = nullptr;
        uint64_t bytes = 0;
        const uint8_t* finishFrom = nullptr;
        uint8_t* finishAt = nullptr;
        uint64_t finishRows = 0;
    };

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_taken < m_queued || m_closing; });
            if (m_taken == m_queued)
                return;
            const Piece piece = m_queue[m_taken % 2];
            const bool skip = m_failed;
            lock.unlock();
            if (!skip && piece.finishRows > 0)
                m_finish(piece.finishFrom, piece.finishAt, piece.finishRows);
            const bool ok = skip || WriteAll(m_out, piece.data, piece.bytes);
            lock.lock();
            ++m_taken;
            m_busy[piece.slot] = false;
            if (!ok)
                m_failed = true;
            m_changed.notify_all();
        }
    }

    FILE* m_out;
    Finisher m_finish;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Piece m_queue[2];          // at most two pieces wait: one per slot
    uint64_t m_queued = 0;
    uint64_t m_taken = 0;
    bool m_busy[2] = {false, false};
    bool m_closing = false;
    bool m_failed = false;
    std::thread m_thread;      // last: starts once everything above exists
};

// The input of a streamed pass. A regular file is mapped into memory, so the work reads the page
// cache directly instead of first copying each piece into the buffer; otherwise (or when the mapping
// fails) pieces are read into the buffer.
class PieceSource {
public:
    explicit PieceSource(FILE* f) : m_file(f, 1, true) {}

    // The next `want` bytes (at `offset`, reads being in order): a pointer into the mapping or to
    // `buffer` filled by reading, and how many bytes the file still had (`got`).
    const uint8_t* Next(FILE* f, uint64_t offset, uint64_t want, uint8_t* buffer, uint64_t* got)
    {
        const uint8_t* map = m_file.Data();
        if (!map) {
            *got = ReadAll(f, buffer, want);
            return buffer;
        }
        const uint64_t size = m_file.Size();
        *got = offset < size ? std::min(want, size - offset) : 0;
        return map + std::min(offset, size);
    }

    // The pass is done with the bytes before `offset`: they leave this process's mapping.
    void Release(uint64_t offset)
    {
        if (offset > m_released)
            m_released = m_file.Release(m_released, offset);
    }

private:
    IPMappedFile m_file;
    uint64_t m_released = 0;
};

// work(source, target, rows) turns whole rows from the input into output rows (source and target
// may be the same place).
using RowsWork = std::function<void(const uint8_t* source, uint8_t* target, uint64_t rows)>;

// A file-to-file pass over rows that depend on nothing else: the file streams through the start of
// the work buffer in pieces of about kPieceBytes, alternating between two slots. This thread takes
// a piece from the input and works the first half of its rows into the slot; the writer thread
// works the second half and writes the slot while this thread goes on with the next piece. So
// reading, work and writing overlap on two cores and the bytes stay in the processor cache between
// them; the file written is the same as with one read, the work and one write of the whole file.
// Without a shared work buffer (or with one smaller than a row) a bounded buffer of its own is
// used. A short input: with `zeroFill` the missing rows are worked as zero (a full-size output),
// otherwise the output ends after what could be read (whole rows worked, a trailing part row
// written through unchanged). The abort flag ends the full chunks of the work buffer's size (the
// tail after them still runs).
bool StreamRows(const char* input, const char* output, int channels, bool zeroFill, const RowsWork& work)
{
    Stream in(OpenFile(input, "rb"));
    if (!in)
        return FailOpen(input, "raw file");
    int width = 0, height = 0, bits = 0;
    uint64_t bytes = 0;
    if (!CurrentGeometry(channels, &width, &height, &bits, &bytes))
        return false;
    StreamedOutput out(input, output);
    if (!out.Open())
        return FailOpen(output, "output file");

    const uint64_t rowBytes =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(bits / 8) * static_cast<uint64_t>(channels);
    uint8_t* buffer = nullptr;
    uint64_t bufferBytes = 0;
    std::unique_ptr<uint8_t[]> own;
    if (IPWorkBuffer() && IPWorkBufferSize() > 0 && static_cast<uint64_t>(IPWorkBufferSize()) >= rowBytes) {
        buffer = IPWorkBuffer();
        bufferBytes = static_cast<uint64_t>(IPWorkBufferSize());
    } else {
        bufferBytes = std::min(bytes, std::max(kOwnChunkBytes, rowBytes));
        own.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bufferBytes)]);
        if (!own)
            return Fail("not enough memory for " + std::to_string(bufferBytes) + " bytes");
        buffer = own.get();
    }
    const uint64_t rowsPerChunk = bufferBytes / rowBytes;
    const uint64_t rows = static_cast<uint64_t>(height);
    const uint64_t fullChunks = rows / rowsPerChunk;
    const uint64_t tailRows = rows % rowsPerChunk;

    uint64_t rowsDone = 0;
    uint64_t offset = 0;
    bool atEnd = false;
    const int slots = rowsPerChunk >= 2 ? 2 : 1;
    const uint64_t pieceRows =
        std::max<uint64_t>(1, std::min(rowsPerChunk / static_cast<uint64_t>(slots), kPieceBytes / rowBytes));
    PieceSource source(in.get());
    uint64_t previousPiece = 0;  // where the piece before the current one starts
    PieceWriter writer(out.Get(), work);
    int slot = 0;
    auto runChunk = [&](uint64_t chunkRows) {
        for (uint64_t done = 0; done < chunkRows && !atEnd;) {
            uint8_t* piece = buffer + static_cast<uint64_t>(slot) * pieceRows * rowBytes;
            if (!writer.WaitFree(slot))
                return false;
            // The piece this slot held before is written: everything before the piece after it
            // (which the writer may still be working) is done with.
            source.Release(previousPiece);
            previousPiece = offset;
            const uint64_t n = std::min(pieceRows, chunkRows - done);
            const uint64_t want = n * rowBytes;
            uint64_t got = 0;
            const uint8_t* from = source.Next(in.get(), offset, want, piece, &got);
            offset += want;
            if (got < want) {
                if (zeroFill) {
                    if (from != piece)
                        std::memmove(piece, from, static_cast<size_t>(got));
                    std::memset(piece + got, 0, static_cast<size_t>(want - got));
                    from = piece;
                    got = want;
                } else {
                    atEnd = true;
                }
            }
            const uint64_t wholeRows = got / rowBytes;
            const uint64_t ownRows = (wholeRows + 1) / 2;  // the writer thread works the rest
            work(from, piece, ownRows);
            if (from != piece && got % rowBytes != 0)
                std::memcpy(piece + wholeRows * rowBytes, from + wholeRows * rowBytes,
                            static_cast<size_t>(got % rowBytes));
            rowsDone += wholeRows;
            done += n;
            SetProgress(rowsDone, rows);
            writer.Push(slot, piece, got, from + ownRows * rowBytes, piece + ownRows * rowBytes, wholeRows - ownRows);
            slot = (slot + 1) % slots;
        }
        return true;
    };
    bool written = true;
    for (uint64_t c = 0; c < fullChunks && !atEnd && written; ++c) {
        written = runChunk(rowsPerChunk);
        if (IPAborted())
            break;
    }
    if (written && tailRows > 0 && !atEnd)
        written = runChunk(tailRows);
    if (!writer.Finish() || !written)
        return Fail("cannot write \"" + PathText(output) + "\"");
    SetProgress(rowsDone, rows);
    in.reset();
    if (!out.Commit())
        return false;
    Succeed();
    return true;
}

}  // namespace

bool InvertColors(const char* input, const char* output)
{
    // The complement of a sample is the complement of each of its bytes at 8 and 16 bits alike.
    ResolveRawGeometry();
    const uint64_t rowBytes = static_cast<uint64_t>(std::max(RawGeometry().width, 0)) * 3 * (RawGeometry().bits / 8);
    return StreamRows(input, output, 3, true, [rowBytes](const uint8_t* source, uint8_t* target, uint64_t rows) {
        // Eight bytes at a time (source and target may be one place, so the compiler would not
        // widen the byte loop by itself).
        const uint64_t bytes = rows * rowBytes;
        uint64_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, source + i, 8);
            word = ~word;
            std::memcpy(target + i, &word, 8);
        }
        for (; i < bytes; ++i)
            target[i] = static_cast<uint8_t>(~source[i]);
    });
}

bool ApplyTablesToFile(const char* input, const uint16_t* red, const uint16_t* green,
                       const uint16_t* blue, const char* output)
{
    if (!red || !green || !blue)
        return Fail("three tables are needed");
    uint8_t lut8[3][256];
    for (int v = 0; v < 256; ++v) {
        lut8[0][v] = static_cast<uint8_t>(red[v * 256] / 256);
        lut8[1][v] = static_cast<uint8_t>(green[v * 256] / 256);
        lut8[2][v] = static_cast<uint8_t>(blue[v * 256] / 256);
    }
    ResolveRawGeometry();
    const uint64_t rowBytes = static_cast<uint64_t>(std::max(RawGeometry().width, 0)) * 3 * (RawGeometry().bits / 8);
    const int bits = RawGeometry().bits;
    return StreamRows(input, output, 3, false, [&](const uint8_t* source, uint8_t* target, uint64_t rows) {
        MapRows(source, target, rows, rowBytes, bits, red, green, blue, lut8);
    });
}

bool WriteTabFile(const char* path, const uint16_t* red, const uint16_t* green, const uint16_t* blue)
{
    if (!red || !green || !blue)
        return Fail("three tables are needed");
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[IP_TAB_FILE_BYTES]);
    if (!bytes)
        return Fail("not enough memory for a table file");
    const uint16_t* tables[3] = {red, green, blue};
    uint8_t* p = bytes.get();
    for (const uint16_t* t : tables) {
        for (size_t i = 0; i < IP_TABLE_ENTRIES; ++i) {
            *p++ = static_cast<uint8_t>(t[i]);
            *p++ = static_cast<uint8_t>(t[i] >> 8);
        }
    }
    Stream f(OpenFile(path, "w+b"));
    if (!f)
        return FailOpen(path, "table file");
    if (!WriteAll(f.get(), bytes.get(), IP_TAB_FILE_BYTES) || !CloseWritten(f))
        return Fail("cannot write \"" + PathText(path) + "\"");
    Succeed();
    return true;
}

bool ReadTabFile(const char* path, uint16_t* red, uint16_t* green, uint16_t* blue)
{
    if (!red || !green || !blue)
        return Fail("three tables are needed");
    Stream f(OpenFile(path, "rb"));
    if (!f)
        return FailOpen(path, "table file");
    // One byte more than a table file holds tells a longer file from a complete one.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[IP_TAB_FILE_BYTES + 1]);
    if (!bytes)
        return Fail("not enough memory for a table file");
    const uint64_t got = ReadAll(f.get(), bytes.get(), IP_TAB_FILE_BYTES + 1);
    if (got != IP_TAB_FILE_BYTES)
        return Fail("\"" + PathText(path) + "\" is not a table file: " + std::to_string(got) +
                    (got > IP_TAB_FILE_BYTES ? " or more" : "") + " bytes instead of " +
                    std::to_string(IP_TAB_FILE_BYTES));
    uint16_t* tables[3] = {red, green, blue};
    const uint8_t* p = bytes.get();
    for (uint16_t* t : tables) {
        for (size_t i = 0; i < IP_TABLE_ENTRIES; ++i, p += 2)
            t[i] = static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    Succeed();
    return true;
}

void IPComposeTables(const uint16_t* curR, const uint16_t* curG, const uint16_t* curB, uint16_t* r,
                     uint16_t* g, uint16_t* b)
{
    for (size_t i = 0; i < IP_TABLE_ENTRIES; ++i) {
        r[i] = curR[r[i]];
        g[i] = curG[g[i]];
        b[i] = curB[b[i]];
    }
}

FILE* IPOpenRegularFile(const char* path, const char* mode)
{
    if (!path || !*path) {
        errno = ENOENT;
        return nullptr;
    }
    const bool write = std::strchr(mode, '+') != nullptr;
    // Opened without blocking (a FIFO without a writer), checked, then switched back to blocking I/O.
    const int fd = ::open(path, (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, mode);
    if (!f)
        ::close(fd);
    errno = 0;
    return f;
}

IPFile::~IPFile() { Close(); }

bool IPFile::Open(const char* path, const char* mode)
{
    Close();
    m_pStream = OpenFile(path, mode);
    return m_pStream != nullptr;
}

void IPFile::Close()
{
    if (m_pStream)
        std::fclose(m_pStream);
    m_pStream = nullptr;
}

bool IPStdioFile::ReadString(IPString& out)
{
    if (!m_pStream)
        return false;
    // At most 999 characters; a longer line continues as the next one.
    char line[1000];
    if (!std::fgets(line, sizeof line, m_pStream))
        return false;
    line[strcspn(line, "\r\n")] = '\0';
    out = line;
    return true;
}

namespace {

constexpr size_t kIniLine = 1021;

// Reads one physical line into `line` (at most kIniLine bytes, NULs kept) and skips the rest of an
// over-long one. Returns the byte count, or -1 at end of file.
long ReadIniLine(FILE* f, char* line)
{
    size_t n = 0;
    int c = 0;
    while ((c = std::getc(f)) != EOF && c != '\n') {
        if (n < kIniLine)
            line[n++] = static_cast<char>(c);
    }
    if (c == EOF && n == 0)
        return -1;
    return static_cast<long>(n);
}

}  // namespace

IPString IPGetIniString(const char* path, const char* section, const char* key, const char* fallback)
{
    const IPString fallbackText(fallback ? fallback : "");
    Stream f(OpenFile(path, "rb"));
    if (!f || !section || !key)
        return fallbackText;
    const size_t sectionLength = std::strlen(section);
    const size_t keyLength = std::strlen(key);
    char line[kIniLine + 1];
    std::string current;
    bool inCurrent = sectionLength == 0;  // before any header the current section is empty
    long n = 0;
    // A tuning file is a few kilobytes; the reader gives up (default result) past 4 MiB.
    constexpr long kMaxIniBytes = 4L * 1024 * 1024;
    while (std::ftell(f.get()) <= kMaxIniBytes && (n = ReadIniLine(f.get(), line)) >= 0) {
        size_t end = 0;
        while (end < static_cast<size_t>(n) && line[end] != '\0' && line[end] != '\n' && line[end] != '\r' &&
               line[end] != ']')
            ++end;
        if (end > 0 && line[0] == '[') {
            current.assign(line + 1, end - 1);
            inCurrent = current.size() == sectionLength && std::memcmp(current.data(), section, sectionLength) == 0;
            continue;
        }
        if (!inCurrent)
            continue;
        const char* eq = static_cast<const char*>(std::memchr(line, '=', end));
        if (!eq)
            continue;
        const size_t before = static_cast<size_t>(eq - line);
        if (before == keyLength && std::memcmp(line, key, keyLength) == 0)
            return IPString(eq + 1, end - before - 1);
    }
    return fallbackText;
}

int IPGetIniInt(const char* path, const char* section, const char* key)
{
    const IPString text = IPGetIniString(path, section, key, "0");
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double IPGetIniFloat(const char* path, const char* section, const char* key, double fallback)
{
    // A sentinel that no INI line can hold (it contains a line feed) tells "not found" apart.
    static const char kMissing[] = "\n";
    const IPString text = IPGetIniString(path, section, key, kMissing);
    if (text.empty() || text == kMissing)
        return fallback;
    return std::strtod(text.c_str(), nullptr);
}
