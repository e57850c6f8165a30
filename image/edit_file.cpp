/*
 * Runs a per-pixel function over a headerless RGB raw file and writes the result back so that a
 * failed write leaves the original. OrvikApplyToRawFile checks the job and opens the file, then
 * picks one of two paths. InMemory works in the shared work buffer and renames a ".part" sibling
 * over the file; Streamed goes block by block through temp.raw and moves it over with ReplaceWith.
 * The message sink and retry delay are process-wide state that ResetEditFileState restores.
 */
#include "image/edit_file.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/log.h"
#include "imageproc/raw_file.h"
#include "imageproc/ip_common.h"

// A delay of 0 or less skips the sleeps entirely.
int g_nEditRetryDelayMs = 500;

namespace {
OrvikEditMessageSink& Sink()
{
    // A function-local static, so SetEditMessageSink, ShowEditMessage and ResetEditFileState share
    // one sink built on first use.
    static OrvikEditMessageSink sink;
    return sink;
}

struct FileCloser {
    FILE* f = nullptr;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
    // Reports fclose's result, where buffered write errors show up; the destructor then has
    // nothing left to close.
    bool Close()
    {
        const int rc = f ? std::fclose(f) : 0;
        f = nullptr;
        return rc == 0;
    }
};

// "w+b" with five retries 500 ms apart.
FILE* OpenForWriting(const char* path)
{
    // Six attempts with a sleep after each of the first five, so at 500 ms about 2.5 s pass before
    // giving up.
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (FILE* f = std::fopen(path, "w+b"))
            return f;
        if (attempt < 5 && g_nEditRetryDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(g_nEditRetryDelayMs));
    }
    return nullptr;
}

// A temporary name beside `path` (same folder, so a rename replaces `path` in one step).
std::string SiblingTemp(const char* path) { return std::string(path) + ".part"; }

// Moves `temp` over `path`: one rename on one file system; else a copy beside `path` first, renamed
// over it, so `path` is never left cut short.
bool ReplaceWith(const std::string& temp, const char* path)
{
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (!ec)
        return true;
    // When the rename fails, as across file systems, the data is copied to "<path>.part" and that
    // sibling is renamed over path; temp is removed either way.
    const std::string beside = SiblingTemp(path);
    ec.clear();
    std::filesystem::copy_file(temp, beside, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec)
        std::filesystem::rename(beside, path, ec);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    if (ec)
        std::filesystem::remove(beside, ignored);
    return !ec;
}

bool InMemory(const OrvikEditFileJob& job, FILE* in, uint64_t bytes, const OrvikPixelBlockFunc& apply)
{
    const size_t got = std::fread(IPWorkBuffer(), 1, static_cast<size_t>(bytes), in);
    std::fclose(in);
    // Three channels of one or two bytes: width 1000 at 16 bits gives 6-byte pixels and 6000-byte
    // rows.
    const size_t pixelBytes = static_cast<size_t>(job.bits / 8) * 3;
    const size_t rowBytes = pixelBytes * static_cast<size_t>(job.width);
    for (int row = 0; row < job.height; ++row) {
        const size_t start = rowBytes * static_cast<size_t>(row);
        if (start >= got)
            break;
        // A partial last row gets only its whole pixels; leftover bytes are written back
        // unchanged, so the file keeps its length.
        const size_t pixels = std::min(rowBytes, got - start) / pixelBytes;
        apply(IPWorkBuffer() + start, pixels);
        if (job.rowProgress && job.progress)
            *job.progress = static_cast<int32_t>(static_cast<int64_t>(row) * 100 / job.height);
    }
    // Written beside the file and renamed over it: a full disk or a file size limit leaves the
    // file as it was, never cut short.
    const std::string temp = SiblingTemp(job.path);
    FileCloser out{OpenForWriting(temp.c_str())};
    if (!out.f) {
        ShowEditMessage("Message", wxString::FromUTF8(job.failText));
        return false;
    }
    const bool written = std::fwrite(IPWorkBuffer(), 1, got, out.f) == got;
    std::error_code ec;
    // Short-circuit order: the rename runs only when the close and the write both succeeded, and a
    // rename failure shows through ec.
    if (!out.Close() || !written || (std::filesystem::rename(temp, job.path, ec), ec)) {
        std::filesystem::remove(temp, ec);
        ORVIK_LOG(wxString::Format("edit: writing %s failed; the file is left as it was", wxString::FromUTF8(job.path)),
                  LOG_ERROR);
        return false;
    }
    return true;
}

bool Streamed(const OrvikEditFileJob& job, FILE* inStream, uint64_t bytes, const OrvikPixelBlockFunc& apply)
{
    FileCloser in{inStream};
    const std::string temp = EditTempRawPath();
    std::error_code ec;
    // Opening temp.raw for writing would truncate the input if both names were the same file.
    if (std::filesystem::exists(temp, ec) && std::filesystem::equivalent(temp, job.path, ec)) {
        ORVIK_LOG("edit: the file to change is temp.raw itself", LOG_ERROR);
        return false;
    }
    FileCloser out{std::fopen(temp.c_str(), "w+b")};
    if (!out.f) {
        ORVIK_LOG(wxString::Format("edit: cannot create %s; %s left unchanged", wxString::FromUTF8(temp),
                                   wxString::FromUTF8(job.path)),
                  LOG_ERROR);
        return false;
    }
    const size_t pixelBytes = static_cast<size_t>(job.bits / 8) * 3;
    constexpr size_t kBlockPixels = 16384;
    std::vector<uint8_t> block(kBlockPixels * pixelBytes);
    uint64_t left = bytes;
    bool ok = true;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        const size_t got = std::fread(block.data(), 1, want, in.f);
        if (got == 0)
            break;
        // got / pixelBytes drops a trailing partial pixel, whose bytes are copied as read.
        apply(block.data(), got / pixelBytes);
        if (std::fwrite(block.data(), 1, got, out.f) != got) {
            ok = false;
            break;
        }
        left -= got;
        // A short read means the file ended early, so the output keeps the file's real length.
        if (got < want)
            break;
    }
    // The input is closed before ReplaceWith renames over its path.
    in.Close();
    if (!out.Close())
        ok = false;
    if (!ok || !ReplaceWith(temp, job.path)) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        ORVIK_LOG(wxString::Format("edit: %s could not be rewritten", wxString::FromUTF8(job.path)), LOG_ERROR);
        return false;
    }
    return true;
}
}  // namespace

bool OrvikApplyToRawFile(const OrvikEditFileJob& job, const OrvikPixelBlockFunc& apply)
{
    if (!job.path || job.width <= 0 || job.height <= 0 || (job.bits != 8 && job.bits != 16))
        return false;
    FILE* in = IPOpenRegularFile(job.path, "rb");
    if (!in)
        return false;
    // 1000 x 800 at 16 bits gives 1000*800*2*3 = 4,800,000 bytes.
    const uint64_t bytes = static_cast<uint64_t>(job.width) * static_cast<uint64_t>(job.height) *
                           static_cast<uint64_t>(job.bits / 8) * 3;
    if (!job.alwaysStream && IPUseSharedBuffer(bytes))
        return InMemory(job, in, bytes, apply);
    return Streamed(job, in, bytes, apply);
}

void SetEditMessageSink(OrvikEditMessageSink sink) { Sink() = std::move(sink); }

void ShowEditMessage(const wxString& caption, const wxString& text)
{
    if (Sink()) {
        Sink()(caption, text);
        return;
    }
    ORVIK_LOG(caption + ": " + text, LOG_ERROR);
    std::fprintf(stderr, "%s: %s\n", caption.utf8_str().data(), text.utf8_str().data());
}

std::string EditTempRawPath() { return NarrowPath(g_strWorkDir + "temp.raw"); }

void ResetEditFileState()
{
    Sink() = nullptr;
    g_nEditRetryDelayMs = 500;
}
