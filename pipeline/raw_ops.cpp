/*
 * Turns, mirrors and resamples headerless raw pixel files in place. TurnRawFile checks the
 * geometry and works out the output size. It then chooses one of three ways by comparing the file
 * size with the shared work buffer: two halves in memory, the whole input in memory with rows
 * written one by one, or streaming through "temp.raw". Every open is retried with pauses, a final
 * failure is reported through OpenFailed, and g_nProgress follows the output rows. RotateRawFile
 * and Model88Resample wrap these operations and write the new size back into RawGeometry (and into
 * the scanner for the resample).
 */
#include "pipeline/raw_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/globals.h"
#include "app/log.h"
#include "device/orvik_scanner.h"
#include "app/orvik_thread.h"
#include "imageproc/filter_resize.h"
#include "imageproc/model_facts.h"
#include "pipeline/job_monitor.h"

namespace fs = std::filesystem;

// Read on every retry, so a change takes effect at the next open.
int32_t g_nRawOpenPauseMs = 500;

namespace {

// Five tries give at most four pauses, because there is no pause after the last failure: 4 × 500
// ms = 2 s at worst before giving up.
constexpr int kOpenTries = 5;

// Returns the first handle fopen gives, which the caller must fclose, or nullptr after every try
// has failed.
FILE* OpenWithRetries(const std::string& path, const char* mode)
{
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        if (FILE* f = std::fopen(path.c_str(), mode))
            return f;
        // There is no sleep after the final try, so the failure is reported without an extra
        // delay.
        if (attempt + 1 < kOpenTries)
            OrvikSleep(g_nRawOpenPauseMs);
    }
    return nullptr;
}

// The log gets the number and the path; the user sees only the number, and only when a monitor is
// given.
void OpenFailed(int number, const std::string& path, OrvikJobMonitor* monitor)
{
    const wxString text = wxString::Format("open file failed %d", number);
    ORVIK_LOG(text + " : " + wxString::FromUTF8(path.c_str()), LOG_ERROR);
    if (monitor)
        monitor->AskUser(text, "Message", OrvikJobMonitor::ButtonsOk);
}

// Where output pixel (x, y) comes from.
struct TurnMap {
    RawTurn turn;
    int64_t W, H;
    // Uses the input's W and H. Example for QuarterLeft with W=4, H=2: the output is 2 wide and 4
    // tall, and output (0,0) reads input (3,0), so the input's top-right pixel becomes the
    // top-left.
    void Source(int64_t x, int64_t y, int64_t& sx, int64_t& sy) const
    {
        switch (turn) {
        case RawTurn::QuarterLeft: sx = W - 1 - y; sy = x; break;
        case RawTurn::QuarterRight: sx = y; sy = H - 1 - x; break;
        case RawTurn::Half: sx = W - 1 - x; sy = H - 1 - y; break;
        case RawTurn::MirrorLeftRight: sx = W - 1 - x; sy = y; break;
        case RawTurn::MirrorTopBottom: sx = x; sy = H - 1 - y; break;
        }
    }
};

// Only quarter turns swap width and height; a half turn and the mirrors keep the size.
bool Swaps(RawTurn t) { return t == RawTurn::QuarterLeft || t == RawTurn::QuarterRight; }

// One output row from the whole input in memory.
void BuildRow(const uint8_t* in, uint8_t* row, const TurnMap& map, int64_t outWidth, int64_t y, int pixelBytes)
{
    for (int64_t x = 0; x < outWidth; ++x) {
        int64_t sx = 0, sy = 0;
        map.Source(x, y, sx, sy);
        // The input is indexed with the input width map.W. A whole pixel (pixelBytes bytes) is
        // copied as one unit, so the channel order and byte order inside it are kept.
        std::memcpy(row + x * pixelBytes, in + (sy * map.W + sx) * pixelBytes, static_cast<size_t>(pixelBytes));
    }
}

void SetRowProgress(int64_t done, int64_t rows)
{
    // This is an integer percentage: 3 of 8 rows gives 37. With no rows it reports 100, so it
    // never divides by zero.
    g_nProgress = static_cast<int32_t>(rows > 0 ? done * 100 / rows : 100);
}

}  // namespace

RawOpenMessages PrescanRotateMessages(RawLayout layout)
{
    // Layouts map to consecutive pairs; for example, Infrared8 (k=2) gives input 9 and output 10.
    const int k = static_cast<int>(layout);
    return RawOpenMessages{5 + 2 * k, 6 + 2 * k};
}

namespace {

// One turn of a raw file: the source and result sizes and where the messages go.
struct TurnJob {
    // The job holds references, so it is valid only during the TurnRawFile call that builds it.
    // `path` is used for the log, and `file` (narrowed) for the opens.
    const wxString& path;
    std::string file;
    TurnMap map;
    int64_t W, outW, outH;
    uint64_t size, rowBytes;
    int pixelBytes;
    const RawOpenMessages& messages;
    OrvikJobMonitor* monitor;
};

// The whole file in the shared work buffer; the result built beside it (`wholeTwice`) or written a
// row at a time.
bool TurnInMemory(const TurnJob& t, uint64_t buffer, bool wholeTwice)
{
    FILE* in = OpenWithRetries(t.file, "rb");
    if (!in) {
        OpenFailed(t.messages.input, t.file, t.monitor);
        return false;
    }
    uint8_t* data = IPWorkBuffer();
    const size_t got = std::fread(data, 1, t.size, in);
    // The input is read completely and closed before the same file is opened with "wb", which
    // truncates it; the reversed order would lose the data.
    std::fclose(in);
    if (got < t.size)
        std::memset(data + got, 0, t.size - got);  // a short file turns what it has
    FILE* out = OpenWithRetries(t.file, "wb");
    if (!out) {
        OpenFailed(t.messages.output, t.file, t.monitor);
        return false;
    }
    bool ok = true;
    if (wholeTwice) {
        // The result starts at the second half of the buffer. This does not overlap the input,
        // because wholeTwice needs size < buffer / 2. For example, with a 100 MB buffer and a 40
        // MB file, the input uses 0–40 MB and the result uses 50–90 MB.
        uint8_t* result = IPWorkBuffer() + buffer / 2;
        for (int64_t y = 0; y < t.outH; ++y) {
            BuildRow(data, result + y * t.rowBytes, t.map, t.outW, y, t.pixelBytes);
            SetRowProgress(y + 1, t.outH);
        }
        ok = std::fwrite(result, 1, t.size, out) == t.size;
    } else {
        // Only one output row of extra memory is needed, because the input stays whole at the
        // start of the buffer.
        std::vector<uint8_t> row(t.rowBytes);
        for (int64_t y = 0; y < t.outH && ok; ++y) {
            BuildRow(data, row.data(), t.map, t.outW, y, t.pixelBytes);
            ok = std::fwrite(row.data(), 1, t.rowBytes, out) == t.rowBytes;
            SetRowProgress(y + 1, t.outH);
        }
    }
    // fclose is checked as well, because buffered data can still fail to reach the disk. It is
    // evaluated before `ok`, so it always runs.
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        ORVIK_LOG("turn: cannot write " + t.path, LOG_ERROR);
    return ok;
}

// Streamed: every pixel read with a positioned read, the result built in "temp.raw", which replaces
// the input only once the whole result is on disk.
bool TurnStreamed(const TurnJob& t)
{
    // The result goes to a separate file, so the input stays readable by pread until the result is
    // complete.
    const std::string temp = NarrowPath(g_strWorkDir + "temp.raw");
    int fd = -1;
    for (int attempt = 0; attempt < kOpenTries && fd < 0; ++attempt) {
        // Positioned reads need a raw descriptor; pread uses no shared file position.
        fd = ::open(t.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && attempt + 1 < kOpenTries)
            OrvikSleep(g_nRawOpenPauseMs);
    }
    if (fd < 0) {
        OpenFailed(t.messages.input, t.file, t.monitor);
        return false;
    }
    FILE* out = OpenWithRetries(temp, "wb");
    if (!out) {
        ::close(fd);
        OpenFailed(t.messages.output, temp, t.monitor);
        return false;
    }
    const int pixelBytes = t.pixelBytes;
    std::vector<uint8_t> row(t.rowBytes);
    bool ok = true;
    for (int64_t y = 0; y < t.outH && ok; ++y) {
        for (int64_t x = 0; x < t.outW; ++x) {
            int64_t sx = 0, sy = 0;
            t.map.Source(x, y, sx, sy);
            uint8_t* dst = row.data() + x * pixelBytes;
            // The offset comes from the input width; for example, with W=100 and 6-byte pixels,
            // input (sx=2, sy=1) is at (1·100+2)·6 = 612.
            const ssize_t got = ::pread(fd, dst, static_cast<size_t>(pixelBytes),
                                        static_cast<off_t>((sy * t.W + sx) * pixelBytes));
            // A short read, or -1, zero-fills the bytes that are missing from this pixel; a
            // negative count is treated as nothing read.
            if (got < pixelBytes)
                std::memset(dst + (got > 0 ? got : 0), 0, static_cast<size_t>(pixelBytes - (got > 0 ? got : 0)));
        }
        ok = std::fwrite(row.data(), 1, t.rowBytes, out) == t.rowBytes;
        SetRowProgress(y + 1, t.outH);
    }
    ::close(fd);
    ok = std::fclose(out) == 0 && ok;
    std::error_code ec;
    if (!ok) {
        // On a failed write the partial temp file is removed and the input is left as it was.
        fs::remove(temp, ec);
        ORVIK_LOG("turn: cannot write " + g_strWorkDir + "temp.raw", LOG_ERROR);
        return false;
    }
    fs::rename(temp, t.file, ec);
    // If the first rename fails, the input is deleted and the rename tried once more. A second
    // failure returns false with the result still in temp.raw.
    if (ec) {
        fs::remove(t.file, ec);
        fs::rename(temp, t.file, ec);
        if (ec) {
            ORVIK_LOG("turn: cannot move temp.raw over " + t.path, LOG_ERROR);
            return false;
        }
    }
    return true;
}

}  // namespace

bool TurnRawFile(const wxString& path, int width, int height, int bits, int channels, RawTurn turn,
                 const RawOpenMessages& messages, OrvikJobMonitor* monitor, int& outWidth, int& outHeight,
                 int64_t bufferBytes)
{
    // Anything other than 8/16 bits and 1/3 channels is rejected before any file is touched.
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 16) || (channels != 1 && channels != 3)) {
        ORVIK_LOG(wxString::Format("turn: bad geometry %d x %d, %d bits, %d channels", width, height, bits, channels),
                  LOG_ERROR);
        return false;
    }
    // For example, 16 bits × 3 channels gives 6 bytes per pixel, and 8 × 1 gives 1.
    const int pixelBytes = bits / 8 * channels;
    const int64_t W = width, H = height;
    const int64_t outW = Swaps(turn) ? H : W, outH = Swaps(turn) ? W : H;
    // This is 64-bit arithmetic, because 20000 × 30000 × 6 = 3.6e9 would overflow a 32-bit int.
    const uint64_t size = static_cast<uint64_t>(W) * H * pixelBytes;
    const uint64_t rowBytes = static_cast<uint64_t>(outW) * pixelBytes;
    const TurnJob job{path, NarrowPath(path), TurnMap{turn, W, H}, W, outW, outH, size, rowBytes, pixelBytes,
                      messages, monitor};

    // With no shared buffer this is 0, both in-memory tests fail, and the turn is streamed.
    const uint64_t shared = IPWorkBuffer() ? static_cast<uint64_t>(IPWorkBufferSize()) : 0;
    // A caller-given size can only lower the budget below the shared buffer's size, never raise
    // it.
    const uint64_t buffer = bufferBytes < 0 ? shared : std::min<uint64_t>(static_cast<uint64_t>(bufferBytes), shared);
    const bool wholeTwice = size < buffer / 2;
    // Example with buffer 100 and H 10: size < 50 is built in two halves, size 60 is built row by
    // row (60 < 100 − 30), and size 80 is streamed.
    const bool wholeOnce = !wholeTwice && buffer > 3 * static_cast<uint64_t>(H) && size < buffer - 3 * static_cast<uint64_t>(H);
    const bool ok = wholeTwice || wholeOnce ? TurnInMemory(job, buffer, wholeTwice) : TurnStreamed(job);
    if (!ok)
        return false;
    // The out parameters are written only on success; on failure the caller's values stay.
    outWidth = static_cast<int>(outW);
    outHeight = static_cast<int>(outH);
    return true;
}

bool RotateRawFile(const wxString& path, RawLayout layout, OrvikJobMonitor* monitor)
{
    // RawGeometry is refreshed before its width and height are read.
    ResolveRawGeometry();
    // Colour16 gives 16 bits and 3 channels; Infrared8 gives 8 bits and 1 channel.
    const int bits = layout == RawLayout::Colour16 || layout == RawLayout::Infrared16 ? 16 : 8;
    const int channels = layout == RawLayout::Colour8 || layout == RawLayout::Colour16 ? 3 : 1;
    int w = 0, h = 0;
    if (!TurnRawFile(path, RawGeometry().width, RawGeometry().height, bits, channels, RawTurn::QuarterLeft,
                     PrescanRotateMessages(layout), monitor, w, h))
        return false;
    // Only width and height change, and only after a successful turn; bits stay as they were.
    RawGeometry().width = w;
    RawGeometry().height = h;
    return true;
}

bool ResizeRawFile(const wxString& input, const wxString& output, double scaleX, double scaleY, int channels)
{
    // The narrowed temporaries live until the end of the full expression, so their c_str pointers
    // stay valid during Resize.
    if (Resize(NarrowPath(input).c_str(), NarrowPath(output).c_str(), scaleX, scaleY, channels))
        return true;
    ORVIK_LOG(wxString::Format("Resize failed (%g, %g): ", scaleX, scaleY) + input, LOG_ERROR);
    return false;
}

wxString ResizeName(const wxString& name)
{
    wxString stem = name;
    // The match is case-sensitive: "a.RAW" becomes "a.RAW_resize.raw".
    if (stem.EndsWith(".raw"))
        stem.RemoveLast(4);
    return stem + "_resize.raw";
}

bool Model88Resample(OrvikScanner& scanner, const wxString& rgbName, const wxString& irName, bool infrared,
                     int prescanDpi)
{
    const IPModelFacts& model = IPModelFor(g_nModelCode);
    // Models without the flag leave every file and size untouched and report success.
    if (!model.Has(IPModelFacts::ResampleAfterScan))
        return true;
    // For example, prescanDpi 300 with baseResolution 1800 gives 0.1667 in both directions.
    const float factor = static_cast<float>(prescanDpi) / static_cast<float>(model.baseResolution);
    auto one = [&](const wxString& name, int channels) {
        // RawGeometry is set again from the scanner before each resize, because ResizeRawFile
        // leaves the new size there. The infrared file therefore starts from the scanner's size,
        // not from the colour result.
        RawGeometry().width = scanner.m_nWidth;
        RawGeometry().height = scanner.m_nHeight;
        RawGeometry().bits = scanner.m_nBits;
        const wxString in = g_strWorkDir + name, out = g_strWorkDir + ResizeName(name);
        if (!ResizeRawFile(in, out, factor, factor, channels))
            return false;
        std::error_code ec;
        fs::rename(NarrowPath(out), NarrowPath(in), ec);
        if (ec) {
            ORVIK_LOG("cannot move " + out + " over " + in, LOG_ERROR);
            return false;
        }
        return true;
    };
    if (!one(rgbName, 3))
        return false;
    // The size is taken from the colour result before the infrared pass overwrites RawGeometry.
    const int newWidth = RawGeometry().width, newHeight = RawGeometry().height;
    if (infrared && !one(irName, 1))
        return false;
    // The scanner and RawGeometry get the new size only when every resize and move has succeeded.
    // A failed infrared pass leaves the colour file already resized.
    scanner.m_nWidth = newWidth;
    scanner.m_nHeight = newHeight;
    RawGeometry().width = newWidth;
    RawGeometry().height = newHeight;
    return true;
}
