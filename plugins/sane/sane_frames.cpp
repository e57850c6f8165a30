/*
 * Assembles the frames a SANE backend sends into one top-down RGB or RGB-plus-infrared image at 8
 * or 16 bits a sample, and hands it on in blocks through a callback. BeginFrame checks each
 * frame's parameters and picks how its lines are handled; Feed cuts the byte stream into lines;
 * LineDone converts and routes each line; LineOut scales it into the block that Emit delivers
 * after applying gains and counting a histogram. Separate red, green and blue frames are merged:
 * the first two are parked in unlinked temporary files and read back line by line as the third
 * arrives, and a colour picture is parked the same way when an infrared grey frame should follow.
 * Each frame takes BeginFrame, Feed and EndFrame in that order, and Finish comes last, sending a
 * parked picture without infrared if none came; Poll lets the callback see progress and cancel
 * between data. Every failure stores a reason and returns a device error code.
 */
#include "plugins/sane/sane_frames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qsane {

namespace {

// Limits on what BeginFrame and Feed accept; larger parameters are rejected as bad data rather
// than used to size buffers.
constexpr long kMaxWidth = 200000;       // pixels a line
constexpr long kMaxLines = 2000000;      // lines a frame
// Target size of an output block: a 5000-pixel 16-bit RGB line of 30000 bytes gives blocks of
// 1048576 / 30000 = 34 lines.
constexpr size_t kBlockBytes = 1 << 20;  // about this much a block
// A block also goes out once this long has passed since the last one, so slow scans still show
// progress.
constexpr auto kEmitAfter = std::chrono::milliseconds(200);

// A temporary file nobody else can see: created in `dir` and unlinked at once.
FILE* AnonymousFile(const std::string& dir)
{
    // mkstemp rewrites the six X's in place, so the pattern is copied into a writable,
    // NUL-terminated buffer.
    std::string pattern = (dir.empty() ? std::string("/tmp") : dir) + "/quorin-sane-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    // A failure in the given directory retries once in /tmp; the call with an empty dir returns
    // null on failure, which ends the recursion.
    if (fd < 0)
        return dir.empty() ? nullptr : AnonymousFile(std::string());
    std::error_code ignored;
    // Removing the name leaves the file reachable only through its descriptor, so it disappears
    // when closed; a failed remove is ignored.
    std::filesystem::remove(name.data(), ignored);
    FILE* f = fdopen(fd, "w+b");
    if (!f)
        close(fd);
    return f;
}

}  // namespace

// Any bit depth other than 16 gives 8-bit output, and the sample size follows it.
FrameAssembler::FrameAssembler(ScanDataCallback callback, int bits, std::string tempDir, bool infrared)
    : m_callback(callback), m_bits(bits == 16 ? 16 : 8), m_sampleBytes(bits == 16 ? 2 : 1),
      m_tempDir(std::move(tempDir)), m_infrared(infrared), m_lastEmit(std::chrono::steady_clock::now())
{
}

// Closes the parked single-colour files and the parked picture; slots never opened are null and
// skipped.
FrameAssembler::~FrameAssembler()
{
    for (FILE*& f : m_park)
        if (f)
            std::fclose(f);
    if (m_colourPark)
        std::fclose(m_colourPark);
}

int32_t FrameAssembler::OutFormat() const
{
    if (m_outSamples == 4)
        return m_bits == 16 ? kFormatRGBI16 : kFormatRGBI8;
    return m_bits == 16 ? kFormatRGB16 : kFormatRGB8;
}

// Rounds the scaled count to nearest with halves going down: at scale 0.5, 5 lines give ceil(2.0)
// = 2 and 3 lines give ceil(1.0) = 1. Zero and the unknown height -1 pass through unchanged.
long FrameAssembler::OutLines(long lines) const
{
    if (m_scale == 1.0 || lines <= 0)
        return lines;
    return std::max<long>(0, static_cast<long>(std::ceil(lines * m_scale - 0.5)));
}

void FrameAssembler::StartOutput(int samples)
{
    m_outSamples = samples;
    m_outWidth = m_scale == 1.0 ? m_width : std::max(1, static_cast<int>(std::lround(m_width * m_scale)));
    m_outLineBytes = static_cast<size_t>(m_outWidth) * samples * m_sampleBytes;
    if (m_scale != 1.0) {
        m_stage.assign(static_cast<size_t>(m_width) * samples * m_sampleBytes, 0);
        m_xmap.resize(static_cast<size_t>(m_outWidth));
        for (int x = 0; x < m_outWidth; ++x)
            m_xmap[x] = std::min(m_width - 1, static_cast<int>((x + 0.5) / m_scale));
    }
    // At least one line a block, and never more than the whole output picture when its height is
    // known.
    m_blockCapacity = std::max<long>(1, static_cast<long>(kBlockBytes / m_outLineBytes));
    if (m_totalLines > 0)
        m_blockCapacity = std::min(m_blockCapacity, OutLines(m_totalLines));
    m_block.assign(m_outLineBytes * static_cast<size_t>(m_blockCapacity), 0);
}

int32_t FrameAssembler::Bad(const std::string& why)
{
    m_reason = why;
    return kDeviceErrorBadData;
}

int32_t FrameAssembler::BeginFrame(const SANE_Parameters& p)
{
    m_p = p;
    m_lineFill = 0;
    m_frameLines = 0;
    // Backends may send frame types this header does not name: read the value as a plain number.
    int format = 0;
    std::memcpy(&format, &p.format, sizeof format);
    int channels = 0;
    switch (format) {
    case SANE_FRAME_GRAY: case SANE_FRAME_RED: case SANE_FRAME_GREEN: case SANE_FRAME_BLUE:
        channels = 1;
        break;
    case SANE_FRAME_RGB:
        channels = 3;
        // Infrared as a fourth sample: lines long enough for four samples a pixel.
        if (m_infrared && !m_pictureDone && p.depth >= 8 && p.pixels_per_line > 0 &&
            p.bytes_per_line / 4 >= static_cast<SANE_Int>(p.pixels_per_line * (p.depth / 8)))
            channels = 4;
        break;
    default:
        return Bad("frame format " + std::to_string(format) + " is not an image this program reads");
    }
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
        return Bad("depth " + std::to_string(p.depth) + " is not 1, 8 or 16 bits");
    if (p.pixels_per_line <= 0 || p.pixels_per_line > kMaxWidth)
        return Bad("pixels per line " + std::to_string(p.pixels_per_line) + " out of range");
    // -1 means a height not known in advance, as from a hand scanner; zero and other negatives are
    // rejected.
    if (p.lines == 0 || p.lines < -1 || p.lines > kMaxLines)
        return Bad("lines " + std::to_string(p.lines) + " out of range");
    // Bytes the pixels need, rounded up to whole bytes: 1001 one-bit grey pixels need (1001 + 7) /
    // 8 = 126.
    m_needed = (static_cast<size_t>(p.pixels_per_line) * channels * p.depth + 7) / 8;
    if (p.bytes_per_line < 0 || static_cast<size_t>(p.bytes_per_line) < m_needed)
        return Bad("bytes per line " + std::to_string(p.bytes_per_line) + " smaller than the pixels need (" +
                   std::to_string(m_needed) + ")");
    // Padding is allowed up to four times the need plus 64 KiB, which bounds the line buffer.
    if (static_cast<size_t>(p.bytes_per_line) > m_needed * 4 + 65536)
        return Bad("bytes per line " + std::to_string(p.bytes_per_line) + " far beyond the pixels");

    m_channels = channels;
    // An infrared frame is accepted only as a grey frame after a parked picture, and only once.
    if (m_pictureDone && m_parkColour && !m_infraredDone && format == SANE_FRAME_GRAY) {
        // The infrared frame of a picture parked for it.
        if (p.pixels_per_line != m_width)
            return Bad("the infrared frame differs in width from the picture");
        if (p.lines > 0 && p.lines != m_colourLines)
            return Bad("the infrared frame differs in height from the picture");
        m_kind = Kind::Infrared;
        StartOutput(4);
        // Rewound so LineDone reads the parked picture from its first line.
        std::rewind(m_colourPark);
    } else if (m_pictureDone) {
        m_kind = Kind::Ignore;  // frames after the picture are read and dropped
    } else {
        // The first frame fixes width and height; later single-colour frames must match exactly,
        // an unknown height included.
        if (m_width == 0) {
            m_width = p.pixels_per_line;
            m_totalLines = p.lines;
        } else if (p.pixels_per_line != m_width) {
            return Bad("frames of one picture differ in width");
        } else if (p.lines != m_totalLines) {
            return Bad("frames of one picture differ in height");
        }
        if (format == SANE_FRAME_GRAY || format == SANE_FRAME_RGB) {
            if (m_seen[0] || m_seen[1] || m_seen[2])
                return Bad("a grey or colour frame in the middle of single-colour frames");
            m_kind = Kind::Picture;
        } else {
            if (channels == 4)
                return Bad("infrared samples in a single-colour frame");
            m_channel = format == SANE_FRAME_RED ? 0 : format == SANE_FRAME_GREEN ? 1 : 2;
            if (m_seen[m_channel])
                return Bad("the same colour frame twice");
            m_seen[m_channel] = true;
            const int seen = m_seen[0] + m_seen[1] + m_seen[2];
            // m_seen already includes this frame, so the first two colours are parked and the
            // third triggers the merge.
            if (seen < 3) {
                m_kind = Kind::Park;
                m_park[m_channel] = AnonymousFile(m_tempDir);
                if (!m_park[m_channel])
                    return Bad("no temporary file for a single-colour frame");
            } else {
                m_kind = Kind::Combine;
                // Rewound so Combine reads each parked colour from its first line; the third
                // colour's slot is null and skipped.
                for (FILE* f : m_park)
                    if (f)
                        std::rewind(f);
            }
        }
        if (m_kind != Kind::Park) {
            // Where the picture's lines go: out at once, or parked when an infrared frame follows.
            m_parkColour = m_infrared && channels != 4 && !p.last_frame;
            if (m_parkColour) {
                m_colourPark = AnonymousFile(m_tempDir);
                if (!m_colourPark)
                    return Bad("no temporary file for the picture before its infrared frame");
            } else {
                StartOutput(channels == 4 ? 4 : 3);
            }
        }
    }
    // Sized afresh each frame: m_line holds one raw line, m_parkLine one output sample a pixel,
    // m_rgbLine three.
    m_line.assign(static_cast<size_t>(p.bytes_per_line), 0);
    m_parkLine.assign(static_cast<size_t>(m_width > 0 ? m_width : 1) * m_sampleBytes, 0);
    m_rgbLine.assign(m_parkLine.size() * 3, 0);
    return 0;
}

int32_t FrameAssembler::Feed(const uint8_t* data, size_t size)
{
    while (size > 0) {
        // Checked before each chunk, so any byte past the last announced line fails.
        if (m_p.lines > 0 && m_frameLines >= m_p.lines)
            return Bad("more data than the " + std::to_string(m_p.lines) + " lines announced");
        // A chunk may end mid-line; the part already copied stays in m_line until the next call
        // completes it.
        const size_t take = std::min(size, m_line.size() - m_lineFill);
        std::memcpy(m_line.data() + m_lineFill, data, take);
        m_lineFill += take;
        data += take;
        size -= take;
        if (m_lineFill == m_line.size()) {
            m_lineFill = 0;
            ++m_frameLines;
            // With an unknown height this cap alone bounds the line count.
            if (m_frameLines > kMaxLines)
                return Bad("more lines than any picture has");
            if (const int32_t rc = LineDone())
                return rc;
        }
    }
    return 0;
}

void FrameAssembler::Convert(const uint8_t* src, int channels, uint8_t* dst, int dstSamples) const
{
    // dstSamples: samples a pixel written (3 or 4 for the picture, 1 for a parked colour or the
    // infrared); a one-channel source written with three samples is grey repeated; three- and
    // four-channel sources keep their channels.
    const size_t pixels = static_cast<size_t>(m_width);
    const int depth = m_p.depth;
    // Same depth and same samples a pixel: the raw line is already in output layout.
    if (depth == m_bits && channels == dstSamples) {
        std::memcpy(dst, src, pixels * channels * m_sampleBytes);
        return;
    }
    // In one-bit RGB a set bit is full intensity instead.
    const bool lineart = depth == 1 && m_p.format != SANE_FRAME_RGB;  // 1 = black in lineart
    // Returns sample k on a 16-bit scale: 8-bit values times 257, so 255 becomes 65535; one-bit
    // values read most significant bit first and become 0 or 65535.
    auto get = [&](size_t k) -> uint16_t {
        if (depth == 16) {
            uint16_t v;
            std::memcpy(&v, src + 2 * k, 2);
            return v;
        }
        if (depth == 8)
            return static_cast<uint16_t>(src[k] * 257);
        const bool bit = (src[k >> 3] >> (7 - (k & 7))) & 1;
        return (bit != lineart) ? 65535 : 0;
    };
    // 8-bit output keeps the high byte, so an 8-bit sample comes back unchanged: 200 * 257 =
    // 51400, shifted right 8 gives 200.
    auto put = [&](size_t k, uint16_t v) {
        if (m_bits == 8)
            dst[k] = static_cast<uint8_t>(v >> 8);
        else
            std::memcpy(dst + 2 * k, &v, 2);  // host order, as SANE gives it
    };
    for (size_t x = 0; x < pixels; ++x) {
        if (channels == 1) {
            const uint16_t v = get(x);
            for (int c = 0; c < dstSamples; ++c)
                put(x * dstSamples + c, v);
        } else {
            for (int c = 0; c < channels; ++c)
                put(x * channels + c, get(x * channels + c));
        }
    }
}

int32_t FrameAssembler::LineDone()
{
    switch (m_kind) {
    case Kind::Ignore:
        return 0;
    case Kind::Park: {
        // Parked colours are stored one output sample a pixel; the count lets Combine and EndFrame
        // compare heights.
        Convert(m_line.data(), 1, m_parkLine.data(), 1);
        if (std::fwrite(m_parkLine.data(), 1, m_parkLine.size(), m_park[m_channel]) != m_parkLine.size())
            return Bad("cannot write the temporary file of a single-colour frame");
        ++m_parkedLines[m_channel];
        return 0;
    }
    case Kind::Picture: {
        uint8_t* out = m_parkColour ? m_rgbLine.data() : OutLine();
        Convert(m_line.data(), m_channels == 1 ? 1 : m_channels, out, m_channels == 4 ? 4 : 3);
        return ColourLineDone(out);
    }
    case Kind::Combine: {
        uint8_t* out = m_parkColour ? m_rgbLine.data() : OutLine();
        const size_t s = static_cast<size_t>(m_sampleBytes);
        // This frame's colour first, repeated, then the parked colours over it.
        Convert(m_line.data(), 1, out, 3);
        for (int c = 0; c < 3; ++c) {
            if (c == m_channel)
                continue;
            // m_frameLines already counts this line, so line n needs at least n parked lines of
            // each other colour.
            if (m_frameLines > m_parkedLines[c])
                return Bad("single-colour frames of different heights");
            if (std::fread(m_parkLine.data(), 1, m_parkLine.size(), m_park[c]) != m_parkLine.size())
                return Bad("cannot read the temporary file of a single-colour frame");
            // Writes the parked colour into sample c of every pixel, over the repeated value.
            for (size_t x = 0; x < static_cast<size_t>(m_width); ++x)
                std::memcpy(out + (x * 3 + c) * s, m_parkLine.data() + x * s, s);
        }
        return ColourLineDone(out);
    }
    case Kind::Infrared: {
        // The picture's parked line count bounds the infrared lines.
        if (m_frameLines > m_colourLines)
            return Bad("the infrared frame has more lines than the picture");
        if (std::fread(m_rgbLine.data(), 1, m_rgbLine.size(), m_colourPark) != m_rgbLine.size())
            return Bad("cannot read the temporary file of the picture");
        Convert(m_line.data(), 1, m_parkLine.data(), 1);
        uint8_t* out = OutLine();
        const size_t s = static_cast<size_t>(m_sampleBytes);
        // Each output pixel takes the three parked colour samples followed by the infrared sample.
        for (size_t x = 0; x < static_cast<size_t>(m_width); ++x) {
            std::memcpy(out + x * 4 * s, m_rgbLine.data() + x * 3 * s, 3 * s);
            std::memcpy(out + (x * 4 + 3) * s, m_parkLine.data() + x * s, s);
        }
        return LineOut();
    }
    }
    return 0;
}

// A line of the picture is complete: parked for its infrared frame, or counted into the block.
int32_t FrameAssembler::ColourLineDone(uint8_t* line)
{
    // Without an infrared frame to wait for, the line goes straight on to LineOut.
    if (!m_parkColour)
        return LineOut();
    if (std::fwrite(line, 1, m_rgbLine.size(), m_colourPark) != m_rgbLine.size())
        return Bad("cannot write the temporary file of the picture");
    ++m_colourLines;
    return 0;
}

int32_t FrameAssembler::LineOut()
{
    // Unscaled, the line is only counted into the current block.
    if (m_scale == 1.0) {
        ++m_blockLines;
        if (m_blockLines >= m_blockCapacity || std::chrono::steady_clock::now() - m_lastEmit >= kEmitAfter)
            return Emit();
        return 0;
    }
    // The staged line becomes the output lines whose centres fall on it, each widened or thinned.
    const long first = OutLines(m_linesIn), last = OutLines(m_linesIn + 1);
    ++m_linesIn;
    const size_t pixel = static_cast<size_t>(m_outSamples) * m_sampleBytes;
    for (long y = first; y < last; ++y) {
        uint8_t* out = m_block.data() + m_outLineBytes * static_cast<size_t>(m_blockLines);
        for (int x = 0; x < m_outWidth; ++x)
            std::memcpy(out + x * pixel, m_stage.data() + m_xmap[x] * pixel, pixel);
        ++m_blockLines;
        // The block may go out partway through this loop; filling then resumes at its first row.
        if (m_blockLines >= m_blockCapacity || std::chrono::steady_clock::now() - m_lastEmit >= kEmitAfter)
            if (const int32_t rc = Emit())
                return rc;
    }
    return 0;
}

// The picture waited for an infrared frame that never came: it goes out as RGB.
int32_t FrameAssembler::FlushParkedColour()
{
    // The output geometry was not set while parking, so it is set now with three samples.
    StartOutput(3);
    std::rewind(m_colourPark);
    for (long y = 0; y < m_colourLines; ++y) {
        // Each parked line is read into the output line and then counted or scaled by LineOut like
        // a live one.
        if (std::fread(OutLine(), 1, m_rgbLine.size(), m_colourPark) != m_rgbLine.size())
            return Bad("cannot read the temporary file of the picture");
        if (const int32_t rc = LineOut())
            return rc;
    }
    // Sends the lines left in the last partial block.
    return m_blockLines > 0 ? Emit() : 0;
}

void FrameAssembler::SetGains(const double gains[3])
{
    m_gain = false;
    for (int c = 0; c < 3; ++c) {
        // Non-finite gains become 1, the rest are clamped to 0.1..20 and stored as 16.16 fixed
        // point, so 1.5 becomes 98304; m_gain stays false only when all three equal 65536.
        const double g = std::isfinite(gains[c]) ? std::clamp(gains[c], 0.1, 20.0) : 1.0;
        m_gains[c] = static_cast<uint32_t>(std::lround(g * 65536));
        m_gain = m_gain || m_gains[c] != 65536;
    }
}

// Finds per colour the highest level with at least one part in 200 of the non-zero samples at or
// above it: with 10000 counted, 30 in 250..255 and 40 at 249, it stops at 249 and gives 249.5 /
// 256. Returns false when a histogram was never sized or holds only zeros.
bool FrameAssembler::FilmBase(double base[3]) const
{
    for (int c = 0; c < 3; ++c) {
        const std::vector<uint64_t>& h = m_histogram[c];
        if (h.size() != 256)
            return false;
        uint64_t total = 0;
        for (int v = 1; v < 256; ++v)
            total += h[v];
        if (total == 0)
            return false;
        uint64_t above = 0;
        int level = 255;
        for (; level > 1; --level) {
            above += h[level];
            if (above * 200 >= total)
                break;
        }
        base[c] = (level + 0.5) / 256.0;
    }
    return true;
}

// The gains and the film-base count over the block about to be handed on, a line at a time.
void FrameAssembler::GainAndCount()
{
    // Skipped unless a gain differs from 1 or counting is on.
    if (!m_gain && !m_measure)
        return;
    // resize keeps earlier counts, so the histogram accumulates over every block of the scan.
    if (m_measure)
        for (auto& h : m_histogram)
            h.resize(256);
    const size_t pixels = static_cast<size_t>(m_outWidth) * static_cast<size_t>(m_blockLines);
    // Stepping by the output samples touches only the first three samples of each pixel, leaving
    // infrared without gain or count.
    const int stride = m_outSamples;
    if (m_sampleBytes == 1) {
        uint8_t* px = m_block.data();
        for (size_t i = 0; i < pixels; ++i, px += stride)
            for (int c = 0; c < 3; ++c) {
                if (m_gain)
                    px[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (px[c] * m_gains[c] + 32768) >> 16));
                if (m_measure)
                    ++m_histogram[c][px[c]];
            }
    } else {
        uint16_t* px = reinterpret_cast<uint16_t*>(m_block.data());
        for (size_t i = 0; i < pixels; ++i, px += stride)
            for (int c = 0; c < 3; ++c) {
                if (m_gain)
                    px[c] = static_cast<uint16_t>(
                        std::min<uint64_t>(65535, (static_cast<uint64_t>(px[c]) * m_gains[c] + 32768) >> 16));
                if (m_measure)
                    ++m_histogram[c][px[c] >> 8];
            }
    }
}

int32_t FrameAssembler::Emit()
{
    // Gains are applied in place before the callback sees the block.
    GainAndCount();
    ScanDataBlock block{};
    block.nFormat = OutFormat();
    block.nWidth = m_outWidth;
    // A height not known in advance grows with every block; the last block carries the true one.
    block.nTotalLines = static_cast<int32_t>(m_totalLines > 0 ? OutLines(m_totalLines) : m_delivered + m_blockLines);
    block.nBottomUp = 0;
    block.nLines = static_cast<int32_t>(m_blockLines);
    block.byCancel = 0;
    block.pData = m_block.data();
    // The callback may set byCancel to stop the scan.
    m_callback(&block);
    m_delivered += m_blockLines;
    m_blockLines = 0;
    m_lastEmit = std::chrono::steady_clock::now();
    if (block.byCancel) {
        m_reason = "stopped";
        return kDeviceErrorCancelled;
    }
    return 0;
}

int32_t FrameAssembler::Poll()
{
    // Pending lines old enough go out as a normal block; otherwise an empty block still reaches
    // the callback, giving it a chance to report progress and cancel.
    if (m_blockLines > 0 && std::chrono::steady_clock::now() - m_lastEmit >= kEmitAfter)
        return Emit();
    ScanDataBlock block{};
    block.nFormat = OutFormat();
    block.nWidth = m_outWidth;
    block.nTotalLines = static_cast<int32_t>(m_totalLines > 0 ? OutLines(m_totalLines) : m_delivered);
    block.nLines = 0;
    block.pData = m_block.empty() ? nullptr : m_block.data();
    m_callback(&block);
    if (block.byCancel) {
        m_reason = "stopped";
        return kDeviceErrorCancelled;
    }
    return 0;
}

int32_t FrameAssembler::EndFrame()
{
    // A partial line is an error only when the height was announced.
    if (m_lineFill != 0 && m_p.lines > 0)
        return Bad("the frame ended inside a line");
    m_lineFill = 0;  // a hand scanner may stop anywhere: the broken last line is dropped
    if (m_p.lines > 0 && m_frameLines < m_p.lines)
        return Bad("the frame ended after " + std::to_string(m_frameLines) + " of " + std::to_string(m_p.lines) +
                   " lines");
    // The infrared frame must match the parked picture line for line before its last block is
    // flushed.
    if (m_kind == Kind::Infrared) {
        if (m_frameLines != m_colourLines)
            return Bad("the infrared frame differs in height from the picture");
        m_infraredDone = true;
        if (m_blockLines > 0)
            return Emit();
    }
    if (m_kind == Kind::Picture || m_kind == Kind::Combine) {
        if (m_frameLines == 0)
            return Bad("a frame without lines");
        if (m_kind == Kind::Combine)
            for (int c = 0; c < 3; ++c)
                if (c != m_channel && m_parkedLines[c] != m_frameLines)
                    return Bad("single-colour frames of different heights");
        // From here on a later frame is either the awaited infrared or ignored.
        m_pictureDone = true;
        if (m_blockLines > 0)
            return Emit();
    }
    return 0;
}

int32_t FrameAssembler::Finish()
{
    // The message tells an unfinished set of single-colour frames from no picture at all.
    if (!m_pictureDone)
        return Bad(m_seen[0] || m_seen[1] || m_seen[2] ? "the scan ended before all three colours came"
                                                        : "the scan ended without a picture");
    // A parked picture whose infrared frame never arrived still goes out, as plain RGB.
    if (m_parkColour && !m_infraredDone)
        return FlushParkedColour();
    return 0;
}

}  // namespace qsane
