/*
 * Writes scanned raw pixel files (interleaved samples, 16-bit values stored little-endian) out as
 * TIFF, JPEG or a raw host image with a small header. Every writer reads its source row by row
 * through RawSource and converts each row with ConvertRow. It writes into a ".part" file held by
 * PartOutput, which renames the file onto the final name only after a complete write and removes
 * it in every other case. WriteTif uses ChooseTifPath to pick one of three paths: a byte template
 * patched in place, classic libtiff, or libtiff BigTIFF. Failures are logged and kept per thread
 * for LastFileOutputError, and progress goes to g_nProgress as a percentage.
 */
#include "pipeline/file_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <vector>

// libjpeg's header needs FILE and size_t declared first.
#include <csetjmp>
#include <jpeglib.h>
#include <tiffio.h>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/version.h"
#include "pipeline/icc_profile.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Small helpers

std::string AsciiText(const wxString& text)
{
    // Any code point above 127 becomes '_', so the text stays 7-bit for TIFF ASCII tags and JPEG
    // comments.
    std::string out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        out += c.GetValue() > 127 ? '_' : static_cast<char>(c.GetValue());
    }
    return out;
}

wxString FromNarrow(const char* text)
{
    return wxString::FromUTF8(text ? text : "");
}

// Kept per thread, so writers running on different threads never overwrite each other's last
// message.
thread_local wxString t_lastError;

void LogError(const wxString& text)
{
    t_lastError = text;
    WriteLog("file_output.cpp", 0, text, LOG_ERROR);
}

// Sizes a row buffer; a failed allocation is logged and reported as false.
bool AllocateRow(std::vector<uint8_t>& buffer, size_t bytes, int width)
{
    // A huge width can make resize throw; the exception is caught here so that every writer fails
    // by returning false instead.
    try {
        buffer.resize(bytes);
    } catch (const std::bad_alloc&) {
        LogError(wxString::Format("no memory for a row of %d pixels", width));
        return false;
    }
    return true;
}

void ReportRow(int64_t row, int64_t height)
{
    // Row y reports y * 100 / height, so the last row shows less than 100 (height 200, row 199
    // gives 99). Callers set 100 themselves on success. The 64-bit product keeps large row counts
    // from overflowing.
    g_nProgress = static_cast<int32_t>(row * 100 / height);
}

void Put32LE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void Put16LE(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t Get32LE(const uint8_t* p)
{
    // The top byte is widened to unsigned before the 24-bit shift, so a high bit cannot land in
    // the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Get16LE(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool HostIsLittleEndian()
{
    // The first byte in memory of the value 1 is 1 only on a little-endian host.
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

bool ValidBitCode(int code)
{
    // Only kBitCode8 reads 8-bit source samples and only kBitCode16 writes 16-bit ones.
    // kBitCode160 therefore reads 16-bit samples and writes them reduced to 8 bits.
    return code == kBitCode8 || code == kBitCode16 || code == kBitCode160;
}

int SourceBitsOf(int code)
{
    return code == kBitCode8 ? 8 : 16;
}

int WrittenBitsOf(int code)
{
    return code == kBitCode16 ? 16 : 8;
}

// Checks the sizes every writer needs; logs and returns false when they make no image.
bool CheckSize(const char* writer, int width, int height)
{
    if (width > 0 && height > 0)
        return true;
    LogError(wxString::Format("%s: no image of %d x %d pixels", writer, width, height));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Row conversion shared by every writer

// Converts one source row of `width` RGB pixels. `outSamples` is 1 (grey TIFF: the grey value, or the
// first sample) or 3; `outBits` below the source's size reduces every sample. `littleEndian` writes
// 16-bit samples little-endian (raw files), otherwise in the host's order (libtiff buffers).
void ConvertRow(const uint8_t* src, int width, int srcBits, bool grey, int outSamples, int outBits, bool littleEndian,
                uint8_t* dst)
{
    // The memcpy shortcut applies only when nothing changes and the byte order already matches.
    // This holds for 8-bit samples, for little-endian output from the little-endian source, or for
    // a little-endian host.
    const bool reduce = outBits < srcBits;
    const size_t n = static_cast<size_t>(width);
    if (!grey && !reduce && outSamples == 3 && (srcBits == 8 || littleEndian || HostIsLittleEndian())) {
        std::memcpy(dst, src, n * 3 * (srcBits / 8));
        return;
    }
    // Source samples are always read as little-endian 16-bit values, whatever the host's order.
    auto sample = [&](size_t i) -> uint32_t { return srcBits == 16 ? Get16LE(src + 2 * i) : src[i]; };
    auto put = [&](size_t i, uint32_t v) {
        if (outBits == 8) {
            dst[i] = static_cast<uint8_t>(v);
        } else if (littleEndian) {
            dst[2 * i] = static_cast<uint8_t>(v);
            dst[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        } else {
            // libtiff buffers take samples in native order, so the value is stored as the host
            // lays it out.
            const uint16_t s = static_cast<uint16_t>(v);
            std::memcpy(dst + 2 * i, &s, 2);
        }
    };
    for (size_t x = 0; x < n; ++x) {
        // A grey value, or the first sample, is repeated in every output sample. With outSamples 3
        // a grey image therefore stays three-sample RGB with equal channels.
        if (grey || outSamples == 1) {
            uint32_t v = grey ? GreyValue(sample(3 * x), sample(3 * x + 1), sample(3 * x + 2)) : sample(3 * x);
            if (reduce)
                v = ReduceSample16(static_cast<uint16_t>(v));
            for (int c = 0; c < outSamples; ++c)
                put(x * outSamples + c, v);
        } else {
            for (size_t c = 0; c < 3; ++c) {
                uint32_t v = sample(3 * x + c);
                if (reduce)
                    v = ReduceSample16(static_cast<uint16_t>(v));
                put(3 * x + c, v);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Source: a raw file read row by row

class RawSource {
public:
    RawSource() = default;
    ~RawSource()
    {
        if (m_file)
            std::fclose(m_file);
    }
    RawSource(const RawSource&) = delete;
    RawSource& operator=(const RawSource&) = delete;

    bool Open(const wxString& path)
    {
        m_path = path;
        // NarrowPath gives the byte path that fopen needs.
        m_file = std::fopen(NarrowPath(path).c_str(), "rb");
        if (!m_file)
            LogError("cannot open the source " + path + ": " + FromNarrow(std::strerror(errno)));
        return m_file != nullptr;
    }

    // Reads the width and height at the start of a file with a size header.
    bool ReadSizeHeader(int32_t& width, int32_t& height)
    {
        uint8_t header[8];
        if (std::fread(header, 1, sizeof header, m_file) != sizeof header) {
            LogError("the source " + m_path + " has no size header");
            return false;
        }
        // The header is two little-endian 32-bit words, width then height. The file position stays
        // after them, so HasRows measures only the pixel data.
        width = static_cast<int32_t>(Get32LE(header));
        height = static_cast<int32_t>(Get32LE(header + 4));
        return true;
    }

    // False (logged) when the file is known to hold fewer than `rows` rows of `rowBytes` from the
    // current position.
    bool HasRows(uint64_t rowBytes, int64_t rows)
    {
        // The product is taken in 128 bits and clamped, so a huge row count cannot wrap to a small
        // size and pass the check.
        const unsigned __int128 wanted = static_cast<unsigned __int128>(rowBytes) * static_cast<uint64_t>(rows);
        const uint64_t bytes = wanted > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(wanted);
        struct stat st;
        const off_t pos = ftello(m_file);
        // Pipes and other non-regular files have no size to compare, and a failed fstat or ftello
        // gives none either.
        if (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode) || pos < 0)
            return true;  // not a plain file: short reads are still caught row by row
        // A position past the end counts as zero bytes left.
        const uint64_t left = static_cast<uint64_t>(st.st_size) > static_cast<uint64_t>(pos)
                                  ? static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(pos)
                                  : 0;
        if (left >= bytes)
            return true;
        LogError(wxString::Format("the source %s is too short: %llu bytes of pixels, %llu needed", m_path,
                                  static_cast<unsigned long long>(left), static_cast<unsigned long long>(bytes)));
        return false;
    }

    bool ReadRow(uint8_t* dst, size_t bytes)
    {
        if (std::fread(dst, 1, bytes, m_file) == bytes)
            return true;
        LogError("the source " + m_path + " ended before the last row");
        return false;
    }

private:
    FILE* m_file = nullptr;
    wxString m_path;
};

// ---------------------------------------------------------------------------------------------
// Output: written under "<name>.part" and renamed onto the name when complete

// "<name>.part" beside the output; a name too long for that gets a short one in the same folder.
std::string PartNameFor(const std::string& finalPath)
{
    // ".part" adds 5 bytes; a file name that would then pass 255 bytes is replaced by a name built
    // from the process id. That name is in the same folder, so the final rename stays within one
    // directory.
    const fs::path path = fs::u8path(finalPath);
    if (path.filename().string().size() + 5 <= 255)
        return finalPath + ".part";
    return (path.parent_path() / (".quorin-" + std::to_string(getpid()) + ".part")).u8string();
}

class PartOutput {
public:
    explicit PartOutput(const wxString& finalPath)
        : m_finalName(finalPath), m_final(NarrowPath(finalPath)), m_part(PartNameFor(m_final))
    {
        // Noted before it exists, so a kill at any moment leaves nothing the next start cannot find.
        std::error_code ec;
        // The absolute path is noted when it can be resolved; otherwise the part path is noted as
        // given. The destructor's OutputPartDone pairs with this note.
        const fs::path absolute = fs::absolute(fs::u8path(m_part), ec);
        NoteOutputPart(ec ? m_part : absolute.u8string());
    }
    ~PartOutput()
    {
        // The stream is closed before an uncommitted part is removed.
        CloseFile();
        if (!m_committed) {
            std::error_code ec;
            fs::remove(fs::u8path(m_part), ec);
        }
        OutputPartDone();
    }
    PartOutput(const PartOutput&) = delete;
    PartOutput& operator=(const PartOutput&) = delete;

    const std::string& PartPath() const { return m_part; }
    FILE* Stream() const { return m_file; }
    const wxString& Name() const { return m_finalName; }

    // Creates the file for plain writes ("w+b").
    bool Create()
    {
        // "w+b" truncates any part file left behind by an earlier run.
        m_file = std::fopen(m_part.c_str(), "w+b");
        if (!m_file)
            LogError("cannot create " + m_finalName + ": " + FromNarrow(std::strerror(errno)));
        return m_file != nullptr;
    }

    bool Write(const void* data, size_t bytes)
    {
        if (std::fwrite(data, 1, bytes, m_file) == bytes)
            return true;
        LogError("cannot write " + m_finalName + ": " + FromNarrow(std::strerror(errno)));
        return false;
    }

    // Closes a file opened with Create (checking that everything reached the disk) and moves it onto
    // the final name.
    bool CommitFile()
    {
        // m_file is cleared first, so the destructor never closes the stream a second time, even
        // when finishing fails.
        FILE* f = m_file;
        m_file = nullptr;
        // fflush and ferror catch errors from buffered writes. fclose always runs, and its result
        // is combined with theirs.
        bool ok = std::fflush(f) == 0 && !std::ferror(f);
        ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            LogError("cannot finish " + m_finalName + ": " + FromNarrow(std::strerror(errno)));
            return false;
        }
        return Commit();
    }

    // Moves a complete part file (written by another library) onto the final name.
    bool Commit()
    {
        std::error_code ec;
        // A non-directory file already at the final name is replaced by the rename.
        fs::rename(fs::u8path(m_part), fs::u8path(m_final), ec);
        if (ec) {
            LogError("cannot move the finished file onto " + m_finalName + ": " + FromNarrow(ec.message().c_str()));
            return false;
        }
        m_committed = true;
        return true;
    }

private:
    void CloseFile()
    {
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
    }

    wxString m_finalName;
    std::string m_final;
    std::string m_part;
    FILE* m_file = nullptr;
    bool m_committed = false;
};

// ---------------------------------------------------------------------------------------------
// libtiff

int TiffErrorToLog(TIFF*, void*, const char* module, const char* fmt, va_list ap)
{
    char text[512];
    // Longer messages are cut to fit the 512-byte buffer.
    std::vsnprintf(text, sizeof text, fmt, ap);
    LogError("libtiff " + FromNarrow(module) + ": " + FromNarrow(text));
    return 1;
}

int TiffWarningToLog(TIFF*, void*, const char* module, const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    WriteLog("file_output.cpp", 0, "libtiff " + FromNarrow(module) + ": " + FromNarrow(text), LOG_WARNING);
    return 1;
}

struct TiffLayout {
    int width = 0;
    int height = 0;
    int samples = 3;
    int bits = 8;
    int photometric = PHOTOMETRIC_RGB;
    uint32_t rowsPerStrip = 0;
    bool newSubfileType = true;  // finished files carry NewSubfileType 0
    bool bigTiff = false;
    const std::vector<uint8_t>* icc = nullptr;  // the ICC profile (tag 34675), when the file carries one
};

// Fills output row `row` (the row's byte length); false ends the file as failed.
using RowProducer = std::function<bool(int row, uint8_t* dst)>;

// The row buffer is allocated before the PartOutput exists, so a memory failure leaves no part
// file noted. Then the tags are set and `produce` fills each row before it is written as a
// scanline. The file is flushed, closed and committed only when every row succeeded.
bool WriteTiffRows(const wxString& outputPath, const wxString& description, const TiffLayout& layout,
                   int resolution, const RowProducer& produce)
{
    const size_t rowBytes = static_cast<size_t>(layout.width) * layout.samples * (layout.bits / 8);
    std::vector<uint8_t> row;
    if (!AllocateRow(row, rowBytes, layout.width))
        return false;

    PartOutput out(outputPath);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorToLog, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningToLog, nullptr);
    // "l" forces a little-endian file, and "8" selects BigTIFF.
    TIFF* tif = TIFFOpenExt(out.PartPath().c_str(), layout.bigTiff ? "w8l" : "wl", options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        LogError("cannot create " + outputPath);
        return false;
    }

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(layout.samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(layout.bits));
    const std::string text = AsciiText(description);
    if (!text.empty())
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, text.c_str());
    TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_TOPLEFT));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(layout.photometric));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(resolution));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(resolution));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH));
    // The caller sets the strip size. WriteTifWithLibTiff passes the full height, and the debug
    // writers pass their row byte count.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    if (layout.newSubfileType)
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, static_cast<uint32_t>(0));
    if (layout.icc && !layout.icc->empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(layout.icc->size()), layout.icc->data());
    // Sizes libtiff's internal write buffer to one row's bytes.
    TIFFWriteBufferSetup(tif, nullptr, static_cast<tmsize_t>(rowBytes));

    bool ok = true;
    for (int y = 0; y < layout.height; ++y) {
        if (!produce(y, row.data())) {
            ok = false;
            break;
        }
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) {
            LogError(wxString::Format("libtiff refused row %d of ", y) + outputPath);
            ok = false;
            break;
        }
        ReportRow(y, layout.height);
    }
    if (ok && !TIFFFlush(tif)) {
        LogError("cannot finish " + outputPath);
        ok = false;
    }
    // Closed on failure too, so the handle is gone before PartOutput's destructor removes the
    // part.
    TIFFClose(tif);
    return ok && out.Commit();
}

// ---------------------------------------------------------------------------------------------
// Template path

bool ReadTemplate(const wxString& path, uint32_t expectedBytes, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(NarrowPath(path).c_str(), "rb");
    if (!f) {
        LogError("the TIFF template " + path + " is missing");
        return false;
    }
    // One byte more than expected is requested, so a longer file is caught. For example, with 100
    // expected, a 101-byte file reads 101 and fails, as does a shorter one.
    bytes.assign(expectedBytes + 1, 0);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != expectedBytes) {
        LogError(wxString::Format("the TIFF template %s has %zu bytes, %u expected", path, got, expectedBytes));
        return false;
    }
    bytes.resize(expectedBytes);
    return true;
}

// Beyond the fixed fields, a template of ours has an ImageDescription slot (its count is the slot's
// capacity), XResolution/YResolution rationals and, as its last entry, an ICC profile slot; fill them
// so the file carries the description, the resolution and the profile. Without a profile (or one
// larger than the slot) the last entry is dropped from the directory. Entries a template does not
// have are left alone.
void FillTemplateEntries(std::vector<uint8_t>& header, const std::string& description, int resolution,
                         const std::vector<uint8_t>& icc)
{
    const size_t size = header.size();
    // The first directory's offset is at byte 4 of the header. The directory holds a 16-bit entry
    // count, then 12-byte entries of tag, type, count and value or value offset.
    const uint32_t ifd = Get32LE(&header[4]);
    if (ifd + 2 > size)
        return;
    const uint32_t count = Get16LE(&header[ifd]);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + 12 * static_cast<size_t>(i);
        // Stops at the first entry that does not fit inside the header.
        if (entry + 12 > size)
            return;
        const uint16_t tag = Get16LE(&header[entry]);
        const uint16_t type = Get16LE(&header[entry + 2]);
        const uint32_t n = Get32LE(&header[entry + 4]);
        uint8_t* value = &header[entry + 8];
        // A count above 4 means the text lives at an offset (`slot`) outside the entry. The text
        // is cut to n - 1 bytes so a terminating zero always fits.
        if (tag == TIFFTAG_IMAGEDESCRIPTION && type == TIFF_ASCII && n > 4) {
            const uint32_t slot = Get32LE(value);
            if (slot + static_cast<uint64_t>(n) > size)
                continue;
            const size_t length = std::min<size_t>(description.size(), n - 1);
            std::memset(&header[slot], 0, n);
            // Text of up to 3 bytes plus its zero fits in the entry's own 4-byte value field,
            // where TIFF expects such short values. For example, "abc" is stored inline with count
            // 4, while a 40-byte description with a 64-byte slot goes to the slot with count 41.
            if (length + 1 <= 4) {
                std::memset(value, 0, 4);
                std::memcpy(value, description.data(), length);
            } else {
                std::memcpy(&header[slot], description.data(), length);
            }
            // The count becomes the written length plus the terminator, not the slot's capacity.
            Put32LE(&header[entry + 4], static_cast<uint32_t>(length + 1));
        } else if ((tag == TIFFTAG_XRESOLUTION || tag == TIFFTAG_YRESOLUTION) && type == TIFF_RATIONAL && n == 1) {
            const uint32_t at = Get32LE(value);
            if (at + 8ull > size)
                continue;
            // The rational is stored as resolution over 1.
            Put32LE(&header[at], static_cast<uint32_t>(resolution));
            Put32LE(&header[at + 4], 1);
        } else if (tag == TIFFTAG_ICCPROFILE && type == TIFF_UNDEFINED && n > 4) {
            const uint32_t slot = Get32LE(value);
            // The profile is used only when it is non-empty, no larger than the slot and the slot
            // lies inside the header. The count is then cut to the profile's size.
            const bool fits = !icc.empty() && icc.size() <= n && slot + static_cast<uint64_t>(n) <= size;
            if (fits) {
                std::memset(&header[slot], 0, n);
                std::memcpy(&header[slot], icc.data(), icc.size());
                Put32LE(&header[entry + 4], static_cast<uint32_t>(icc.size()));
            } else if (i + 1 == count) {
                // The directory ends one entry earlier; its next-directory offset (0) moves up.
                Put16LE(&header[ifd], static_cast<uint16_t>(count - 1));
                // The 16 bytes are the dropped 12-byte entry and the 4 bytes after it, which held
                // the old next-directory offset.
                std::memset(&header[entry], 0, 16);
                return;
            }
        }
    }
}

bool WriteTifFromTemplate(const wxString& description, int width, int height, const wxString& sourcePath,
                          const wxString& outputPath, int resolution, bool grey, const wxString& templateDir)
{
    std::vector<uint8_t> header;
    std::vector<uint8_t> tail;
    if (!ReadTemplate(templateDir + "tifstart.dat", kTifTemplateHeaderBytes, header) ||
        !ReadTemplate(templateDir + "tifend.dat", kTifTemplateTailBytes, tail))
        return false;
    // "II*\0" marks a little-endian TIFF, the byte order every Put32LE patch below assumes.
    if (std::memcmp(header.data(), "II*\0", 4) != 0) {
        LogError("the TIFF template " + templateDir + "tifstart.dat is not a little-endian TIFF header");
        return false;
    }
    // Each pixel is 3 samples of 2 bytes, so this path always writes 16-bit RGB, grey included.
    const uint64_t pixelBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 6;
    Put32LE(&header[30], static_cast<uint32_t>(width));
    Put32LE(&header[42], static_cast<uint32_t>(height));
    Put32LE(&header[114], static_cast<uint32_t>(height));
    Put32LE(&header[126], static_cast<uint32_t>(pixelBytes));
    Put32LE(&header[234], static_cast<uint32_t>(pixelBytes + 11372));
    for (size_t at : {size_t(6016), size_t(6024)}) {
        // These two positions take the resolution high byte first, unlike the little-endian fields
        // above.
        header[at] = static_cast<uint8_t>(resolution >> 8);
        header[at + 1] = static_cast<uint8_t>(resolution);
    }
    static const std::vector<uint8_t> none;
    // The colour profile is chosen because the rows written here are RGB even for grey.
    FillTemplateEntries(header, AsciiText(description), resolution,
                        EmbedOutputIccProfile() ? OutputIccProfile(false) : none);

    RawSource source;
    // The source is checked before any part file exists, so a missing or short source leaves
    // nothing to clean up.
    if (!source.Open(sourcePath) || !source.HasRows(static_cast<uint64_t>(width) * 6, height))
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * 6;
    std::vector<uint8_t> row;
    if (!AllocateRow(row, rowBytes, width))
        return false;
    PartOutput out(outputPath);
    // Header first, then the rows, then the fixed tail. Any early return lets PartOutput's
    // destructor remove the unfinished part.
    if (!out.Create() || !out.Write(header.data(), header.size()))
        return false;
    for (int y = 0; y < height; ++y) {
        if (!source.ReadRow(row.data(), rowBytes))
            return false;
        if (grey)
            ConvertRow(row.data(), width, 16, true, 3, 16, true, row.data());
        if (!out.Write(row.data(), rowBytes))
            return false;
        ReportRow(y, height);
    }
    if (!out.Write(tail.data(), tail.size()))
        return false;
    return out.CommitFile();
}

// Writes the rows of an open colour raw source (3 samples of `srcBits` a pixel, the layout's width and
// height), each converted to the layout's samples and bits, through libtiff.
bool WriteConvertedRows(RawSource& source, int srcBits, bool grey, const TiffLayout& layout,
                        const wxString& outputPath, const wxString& description, int resolution)
{
    // For example, width 1000 at 16 bits needs 1000 * 3 * 2 = 6000 bytes per source row.
    const size_t inBytes = static_cast<size_t>(layout.width) * 3 * (srcBits / 8);
    if (!source.HasRows(inBytes, layout.height))
        return false;
    std::vector<uint8_t> in;
    if (!AllocateRow(in, inBytes, layout.width))
        return false;
    // The lambda captures `source` and `in` by reference. Both outlive the WriteTiffRows call that
    // runs it.
    return WriteTiffRows(outputPath, description, layout, resolution, [&](int, uint8_t* dst) {
        if (!source.ReadRow(in.data(), inBytes))
            return false;
        // `littleEndian` false gives the host-order samples libtiff expects.
        ConvertRow(in.data(), layout.width, srcBits, grey, layout.samples, layout.bits, false, dst);
        return true;
    });
}

// Writes a colour raw source (3 samples of `SourceBitsOf(bitCode)`) through libtiff.
bool WriteTifWithLibTiff(const wxString& description, int width, int height, int bitCode, const wxString& sourcePath,
                         const wxString& outputPath, int resolution, bool grey, bool bigTiff)
{
    RawSource source;
    if (!source.Open(sourcePath))
        return false;
    TiffLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samples = grey ? 1 : 3;
    layout.bits = WrittenBitsOf(bitCode);
    layout.photometric = grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    // The whole image goes into a single strip.
    layout.rowsPerStrip = static_cast<uint32_t>(height);
    layout.bigTiff = bigTiff;
    if (EmbedOutputIccProfile())
        layout.icc = &OutputIccProfile(grey);
    return WriteConvertedRows(source, SourceBitsOf(bitCode), grey, layout, outputPath, description, resolution);
}

// ---------------------------------------------------------------------------------------------
// libjpeg

struct JpegError {
    // `manager` must stay the first member: libjpeg hands back cinfo->err, a pointer to it, and
    // JpegErrorExit casts that pointer to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    LogError("libjpeg: " + FromNarrow(text));
    // Jumps back to the setjmp in CompressJpeg instead of letting libjpeg end the process.
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void JpegMessageToLog(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    // Warnings and trace messages go to the log instead of stderr.
    WriteLog("file_output.cpp", 0, "libjpeg: " + FromNarrow(text), LOG_WARNING);
}

// Everything the compressor loop touches, so that the function holding setjmp keeps no C++ objects
// of its own that a jump could skip.
struct JpegJob {
    FILE* out = nullptr;
    RawSource* source = nullptr;
    int width = 0;
    int height = 0;
    int bits = 8;
    bool grey = false;
    int quality = 75;
    int resolution = 0;
    const char* comment = nullptr;
    size_t commentBytes = 0;  // including the terminating zero
    const std::vector<uint8_t>* icc = nullptr;  // written as APP2 markers after the comment
    uint8_t* inRow = nullptr;
    size_t inRowBytes = 0;
    uint8_t* outRow = nullptr;
};

bool CompressJpeg(JpegJob& job)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    // The struct is zeroed so destroying it after a jump has nothing to free.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = JpegMessageToLog;
    // setjmp returns nonzero when JpegErrorExit jumps back. The compressor is then destroyed, and
    // the unfinished part is removed by the caller's PartOutput.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, job.out);
    cinfo.image_width = static_cast<JDIMENSION>(job.width);
    cinfo.image_height = static_cast<JDIMENSION>(job.height);
    cinfo.input_components = job.grey ? 1 : 3;
    cinfo.in_color_space = job.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    // Density unit 1 means dots per inch. The density fields are 16-bit, which is why WriteJpg
    // rejects resolutions above 65535.
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(job.resolution);
    cinfo.Y_density = static_cast<UINT16>(job.resolution);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers must come after jpeg_start_compress and before the first scanline. The comment
    // includes its terminating zero.
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(job.comment),
                      static_cast<unsigned int>(job.commentBytes));
    if (job.icc && !job.icc->empty())
        jpeg_write_icc_profile(&cinfo, job.icc->data(), static_cast<unsigned int>(job.icc->size()));
    for (int y = 0; y < job.height; ++y) {
        if (!job.source->ReadRow(job.inRow, job.inRowBytes)) {
            jpeg_destroy_compress(&cinfo);
            return false;
        }
        // JPEG output is always 8 bits, so 16-bit sources are reduced through ReduceSample16.
        ConvertRow(job.inRow, job.width, job.bits, job.grey, job.grey ? 1 : 3, 8, false, job.outRow);
        JSAMPROW rows[1] = {job.outRow};
        jpeg_write_scanlines(&cinfo, rows, 1);
        ReportRow(y, job.height);
    }
    // Finishing writes the end of the stream into the FILE, which the caller's CommitFile then
    // flushes and checks.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Reads a one-channel source after its optional size header; used by the two infrared debug writers.
bool WriteDebugChannel(const wxString& sourcePath, const wxString& outputPath, const wxString& description, int dpi,
                       bool sizeHeader)
{
    ResolveRawGeometry();
    // The source holds one sample per pixel. Without a size header, width and height come from
    // RawGeometry.
    const int bits = RawGeometry().bits == 16 ? 16 : 8;
    RawSource source;
    if (!source.Open(sourcePath))
        return false;
    int32_t width = RawGeometry().width;
    int32_t height = RawGeometry().height;
    if (sizeHeader && !source.ReadSizeHeader(width, height))
        return false;
    if (!CheckSize("debug TIFF", width, height))
        return false;
    const size_t inBytes = static_cast<size_t>(width) * (bits / 8);
    if (!source.HasRows(inBytes, height))
        return false;
    std::vector<uint8_t> in;
    if (!AllocateRow(in, inBytes, width))
        return false;
    TiffLayout layout;
    layout.width = width;
    layout.height = height;
    // With a size header the one sample is repeated into three RGB samples; without one it is
    // written as a single MinIsBlack sample.
    layout.samples = sizeHeader ? 3 : 1;
    layout.bits = bits;
    layout.photometric = sizeHeader ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    layout.rowsPerStrip = static_cast<uint32_t>(static_cast<size_t>(width) * layout.samples * (bits / 8));
    layout.newSubfileType = false;
    return WriteTiffRows(outputPath, description, layout, dpi, [&](int, uint8_t* dst) {
        if (!source.ReadRow(in.data(), inBytes))
            return false;
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            for (int c = 0; c < layout.samples; ++c) {
                uint8_t* d = dst + (x * layout.samples + c) * (bits / 8);
                if (bits == 8) {
                    *d = in[x];
                } else {
                    // Source bytes are little-endian; the value is stored in host order for
                    // libtiff.
                    const uint16_t v = Get16LE(&in[2 * x]);  // file order to the host's order
                    std::memcpy(d, &v, 2);
                }
            }
        }
        return true;
    });
}

}  // namespace

// -------------------------------------------------------------------------------------------------

wxString LastFileOutputError()
{
    return t_lastError;
}

uint8_t ReduceSample16(uint16_t v)
{
    // Built once, on the first call. Each entry is 255 * i / 65535 truncated, for example 65535
    // gives 255 and 32768 gives 127.
    static const struct Table {
        uint8_t values[65536];
        Table()
        {
            for (uint32_t i = 0; i < 65536; ++i)
                values[i] = static_cast<uint8_t>(255.0 * (static_cast<double>(i) / 65535.0));
        }
    } table;
    return table.values[v];
}

uint32_t GreyValue(uint32_t r, uint32_t g, uint32_t b)
{
    static const float kRed = 0.2989f;
    static const float kGreen = 0.587f;
    static const float kBlue = 0.114f;
    // The weights add up to just under 1 and the sum is truncated. For example, equal channels of
    // 100 give 99.99, returned as 99.
    const long double sum = static_cast<long double>(kRed) * r + static_cast<long double>(kGreen) * g +
                            static_cast<long double>(kBlue) * b;
    return static_cast<uint32_t>(sum);
}

wxString OutputDescription(int modelCode, const wxString& deviceVersion)
{
    // Three lines: the program name and version, the model code, and the firmware version. The
    // result is passed through AsciiText.
    const wxString text =
        wxString::Format("%s v%s\nModel Code=%d\nF/W Version=", "Quorin", kProgramVersionFull, modelCode) + deviceVersion;
    return wxString::FromAscii(AsciiText(text).c_str());
}

TifPath ChooseTifPath(int width, int height, int bitCode, bool grey, float templateLimit, uint64_t classicLimit)
{
    // 128-bit so that no width and height can wrap the byte counts.
    const unsigned __int128 pixels =
        static_cast<unsigned __int128>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0));
    // Score is roughly megabytes of 16-bit RGB. For example, 10000 x 8000 scores 10 * 8 * 6 = 480.
    const float score = (static_cast<float>(width) / 1000.0f) * (static_cast<float>(height) / 1000.0f) * 6.0f;
    // Only kBitCode16 images scoring above templateLimit take the template. Such an image still
    // moves to BigTIFF when the full template file would exceed classicLimit.
    if (bitCode == kBitCode16 && score > templateLimit) {
        const unsigned __int128 fileBytes = pixels * 6 + kTifTemplateHeaderBytes + kTifTemplateTailBytes;
        return fileBytes > classicLimit ? TifPath::BigTiff : TifPath::Template;
    }
    // libtiff adds its directory and the description after the pixels; keep a margin for them.
    const unsigned __int128 written = pixels * (grey ? 1 : 3) * (WrittenBitsOf(bitCode) / 8);
    // For example, an 8-bit grey 5000 x 4000 image writes 20,000,000 bytes and is compared with
    // classicLimit after the 1 MiB margin is added.
    return written + (1u << 20) > classicLimit ? TifPath::BigTiff : TifPath::LibTiff;
}

bool WriteTif(const wxString& description, int width, int height, int bitCode, const wxString& sourcePath,
              const wxString& outputPath, int resolution, bool grey, const TifWriteOptions& options)
{
    // Reset here and set to 100 only on success, so a failure leaves the last reported row.
    g_nProgress = 0;
    WriteLog("OrvikImageSave_Tif", 101, wxString::Format("WriteTif : iWidth =%d , iHeight=%d", width, height),
             LOG_MESSAGE);
    if (!CheckSize("WriteTif", width, height))
        return false;
    if (!ValidBitCode(bitCode)) {
        LogError(wxString::Format("WriteTif: unknown bit code %d", bitCode));
        return false;
    }
    if (resolution < 0) {
        LogError(wxString::Format("WriteTif: bad resolution %d", resolution));
        return false;
    }
    bool ok = false;
    // Every TifPath value has a case, so `ok` is always set by one of the writers.
    switch (ChooseTifPath(width, height, bitCode, grey, options.templateLimit, options.classicLimit)) {
    case TifPath::Template:
        ok = WriteTifFromTemplate(description, width, height, sourcePath, outputPath, resolution, grey,
                                  options.templateDir);
        break;
    case TifPath::LibTiff:
        ok = WriteTifWithLibTiff(description, width, height, bitCode, sourcePath, outputPath, resolution, grey, false);
        break;
    case TifPath::BigTiff:
        ok = WriteTifWithLibTiff(description, width, height, bitCode, sourcePath, outputPath, resolution, grey, true);
        break;
    }
    if (ok)
        g_nProgress = 100;
    return ok;
}

bool WriteJpg(const wxString& description, int width, int height, int bits, const wxString& sourcePath,
              const wxString& outputPath, int resolution, bool grey, int quality)
{
    if (!CheckSize("WriteJpg", width, height))
        return false;
    if (bits != 8 && bits != 16) {
        LogError(wxString::Format("WriteJpg: unknown sample size %d", bits));
        return false;
    }
    if (resolution < 0 || resolution > 65535) {
        LogError(wxString::Format("WriteJpg: bad resolution %d", resolution));
        return false;
    }
    RawSource source;
    const size_t inBytes = static_cast<size_t>(width) * 3 * (bits / 8);
    if (!source.Open(sourcePath) || !source.HasRows(inBytes, height))
        return false;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    // The output row is always 8-bit, sized for three samples. A grey row fills only its first
    // `width` bytes.
    if (!AllocateRow(in, inBytes, width) || !AllocateRow(out, static_cast<size_t>(width) * 3, width))
        return false;
    const std::string comment = AsciiText(description);
    // The part file is created only after the source and both buffers are ready.
    PartOutput file(outputPath);
    if (!file.Create())
        return false;

    JpegJob job;
    job.out = file.Stream();
    job.source = &source;
    job.width = width;
    job.height = height;
    job.bits = bits;
    job.grey = grey;
    job.quality = quality;
    job.resolution = resolution;
    // `comment` outlives CompressJpeg, so the pointer stays valid for the marker write.
    job.comment = comment.c_str();
    job.commentBytes = comment.size() + 1;
    if (EmbedOutputIccProfile())
        job.icc = &OutputIccProfile(grey);
    job.inRow = in.data();
    job.inRowBytes = inBytes;
    job.outRow = out.data();
    if (!CompressJpeg(job) || !file.CommitFile())
        return false;
    g_nProgress = 100;
    return true;
}

bool WriteHostImage(int width, int height, int bitCode, const wxString& outputPath, int resolution, bool grey,
                    const wxString& sourcePath)
{
    if (!CheckSize("WriteHostImage", width, height))
        return false;
    if (!ValidBitCode(bitCode)) {
        LogError(wxString::Format("WriteHostImage: unknown bit code %d", bitCode));
        return false;
    }
    const int srcBits = SourceBitsOf(bitCode);
    const int outBits = WrittenBitsOf(bitCode);
    const size_t inBytes = static_cast<size_t>(width) * 3 * (srcBits / 8);
    const size_t outBytes = static_cast<size_t>(width) * 3 * (outBits / 8);
    RawSource source;
    if (!source.Open(sourcePath) || !source.HasRows(inBytes, height))
        return false;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    if (!AllocateRow(in, inBytes, width) || !AllocateRow(out, outBytes, width))
        return false;
    PartOutput file(outputPath);
    if (!file.Create())
        return false;
    // Four little-endian 32-bit words: width, height, bytes per sample and resolution. Rows of
    // three little-endian samples follow, and grey repeats its value in all three.
    uint8_t header[16];
    Put32LE(header, static_cast<uint32_t>(width));
    Put32LE(header + 4, static_cast<uint32_t>(height));
    Put32LE(header + 8, static_cast<uint32_t>(outBits / 8));
    Put32LE(header + 12, static_cast<uint32_t>(resolution));
    if (!file.Write(header, sizeof header))
        return false;
    for (int y = 0; y < height; ++y) {
        if (!source.ReadRow(in.data(), inBytes))
            return false;
        ConvertRow(in.data(), width, srcBits, grey, 3, outBits, true, out.data());
        if (!file.Write(out.data(), outBytes))
            return false;
        ReportRow(y, height);
    }
    if (!file.CommitFile())
        return false;
    g_nProgress = 100;
    return true;
}

bool WriteDebugTif(const wxString& sourcePath, const wxString& outputPath, const wxString& description, int dpi)
{
    ResolveRawGeometry();
    // Routed through WriteTif, so the debug image gets the same checks and path choice as a normal
    // save.
    const int code = RawGeometry().bits == 16 ? kBitCode16 : kBitCode8;
    return WriteTif(description, RawGeometry().width, RawGeometry().height, code, sourcePath, outputPath, dpi, false);
}

bool WriteDebugTifIR(const wxString& sourcePath, const wxString& outputPath, const wxString& description, int dpi)
{
    const bool ok = WriteDebugChannel(sourcePath, outputPath, description, dpi, false);
    if (ok)
        g_nProgress = 100;
    return ok;
}

bool WriteDebugTifWithSize(const wxString& sourcePath, const wxString& outputPath, const wxString& description,
                           int dpi, int bitCode)
{
    if (!ValidBitCode(bitCode)) {
        LogError(wxString::Format("debug TIFF: unknown bit code %d", bitCode));
        return false;
    }
    RawSource source;
    int32_t width = 0;
    int32_t height = 0;
    // Width and height come from the file's own size header, not from RawGeometry.
    if (!source.Open(sourcePath) || !source.ReadSizeHeader(width, height) || !CheckSize("debug TIFF", width, height))
        return false;
    TiffLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samples = 3;
    layout.bits = WrittenBitsOf(bitCode);
    layout.photometric = PHOTOMETRIC_RGB;
    layout.rowsPerStrip = static_cast<uint32_t>(static_cast<size_t>(width) * 3 * (layout.bits / 8));
    layout.newSubfileType = false;
    const bool ok = WriteConvertedRows(source, SourceBitsOf(bitCode), false, layout, outputPath, description, dpi);
    if (ok)
        g_nProgress = 100;
    return ok;
}

bool WriteDebugTifIRWithSize(const wxString& sourcePath, const wxString& outputPath, const wxString& description,
                             int dpi)
{
    const bool ok = WriteDebugChannel(sourcePath, outputPath, description, dpi, true);
    if (ok)
        g_nProgress = 100;
    return ok;
}

OutputNameSettings CurrentOutputNameSettings(int filmIndex)
{
    OutputNameSettings s;
    s.saveDir = g_strSaveDir;
    s.imageName = g_strImageName;
    s.trailingIndex = g_bTrailingIndex != 0;
    s.digits = g_nDigits;
    s.startNumber = g_nStartNumber;
    s.fileType = g_nFileType;
    s.filmIndex = filmIndex;
    return s;
}

wxString OutputFileName(const OutputNameSettings& settings, int selection, int selectionCount)
{
    wxString name = settings.saveDir + settings.imageName;
    if (settings.trailingIndex) {
        // A start number of -1 means the film index plus one is used.
        const int number = settings.startNumber == -1 ? settings.filmIndex + 1 : settings.startNumber;
        // "%0<Digits + 1>d"; a width outside 1..32 is clamped so a bad setting cannot break the format.
        const int digits = static_cast<int>(std::clamp<long long>(static_cast<long long>(settings.digits) + 1, 1, 32));
        char text[48];
        // For example, digits 3 and number 7 give width 4, so "0007". The 48-byte buffer holds the
        // widest 32-digit form.
        std::snprintf(text, sizeof text, "%0*d", digits, number);
        name += text;
    }
    if (selectionCount > 1)
        name += wxString::Format("_%d", selection + 1);
    // File type 1 gives ".tif"; any other value gives ".jpg".
    name += settings.fileType == 1 ? ".tif" : ".jpg";
    return name;
}
