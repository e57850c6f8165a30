// Turns the frames a SANE backend delivers into the device contract's data blocks: interleaved RGB,
// grey, or three single-colour frames in any order; infrared (when asked for) either as a fourth
// interleaved sample of an RGB frame or as a grey frame after the picture; 1, 8 or 16 bits a
// sample in the host's byte order; lines padded to a longer bytes-per-line; a height known in
// advance or not (lines = -1).
// Data arrives in pieces of any size; whole lines are converted into the requested sample size and
// handed on in blocks of about 1 MiB. Three-pass frames, and a picture whose infrared frame is still
// to come, are parked line by line in unnamed temporary files, so memory stays bounded at any
// resolution.
#pragma once

#include <sane/sane.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "device/device_contract.h"

namespace qsane {

class FrameAssembler {
public:
    // `bits` is the sample size delivered (8 or 16); `tempDir` receives the three-pass files
    // (empty: the system's temporary folder). With `infrared` the backend was asked for infrared:
    // an RGB frame whose lines hold four samples a pixel carries it, or a grey frame after a
    // picture that was not the last frame; either way the blocks carry RGB + infrared. A picture
    // that comes without infrared is handed on as RGB.
    FrameAssembler(ScanDataCallback callback, int bits, std::string tempDir, bool infrared = false);
    // The backend scans at a resolution `scale` times lower than asked (one it has): every line is
    // widened and repeated (or thinned) to the asked resolution, so the area stays what was asked.
    void SetScale(double scale) { m_scale = scale > 0 ? scale : 1.0; }
    // Film-base gains a colour sample is multiplied by before it is handed on (the infrared sample
    // stays), as a film scanner's per-channel exposure evens out a negative's orange mask.
    void SetGains(const double gains[3]);
    // Counts the colour samples handed on, for FilmBase.
    void MeasureBase() { m_measure = true; }
    // The film base per channel as a fraction of full scale: the level that the brightest 0.5 % of
    // the non-black samples reach (the clear film; the holder's black mask does not count). False
    // when nothing was counted.
    bool FilmBase(double base[3]) const;
    ~FrameAssembler();
    FrameAssembler(const FrameAssembler&) = delete;
    FrameAssembler& operator=(const FrameAssembler&) = delete;

    // Each returns 0 or a contract error code (kDeviceErrorBadData for nonsense from the backend,
    // kDeviceErrorCancelled when the callback asked to stop).
    int32_t BeginFrame(const SANE_Parameters& p);
    int32_t Feed(const uint8_t* data, size_t size);
    int32_t EndFrame();
    // After the last frame: hands on the last lines. Fails when no picture came.
    int32_t Finish();
    // Hands the callback an empty block so it can ask to stop; also passes on lines that waited
    // longer than a moment.
    int32_t Poll();

    bool PictureComplete() const { return m_pictureDone; }
    int Width() const { return m_width; }
    long LinesDelivered() const { return m_delivered; }
    // Why the last call failed, for the log.
    const std::string& Reason() const { return m_reason; }

private:
    enum class Kind { Picture, Park, Combine, Infrared, Ignore };
    int32_t Bad(const std::string& why);
    int32_t LineDone();
    void Convert(const uint8_t* src, int channels, uint8_t* dst, int dstStride) const;
    void StartOutput(int samples);
    uint8_t* OutLine()
    {
        return m_scale != 1.0 ? m_stage.data() : m_block.data() + m_outLineBytes * static_cast<size_t>(m_blockLines);
    }
    long OutLines(long lines) const;
    int32_t ColourLineDone(uint8_t* line);
    int32_t LineOut();
    int32_t FlushParkedColour();
    int32_t Emit();
    void GainAndCount();
    int32_t OutFormat() const;

    ScanDataCallback m_callback;
    int m_bits;
    int m_sampleBytes;
    std::string m_tempDir;

    // Current frame.
    SANE_Parameters m_p{};
    Kind m_kind = Kind::Ignore;
    int m_channel = 0;  // single-colour frames: 0 red, 1 green, 2 blue
    std::vector<uint8_t> m_line;
    size_t m_lineFill = 0;
    size_t m_needed = 0;  // bytes of pixels in a line (the rest is padding)
    long m_frameLines = 0;

    // The picture.
    int m_width = 0;
    long m_totalLines = -1;  // -1: not known in advance
    bool m_pictureDone = false;
    bool m_seen[3] = {false, false, false};
    FILE* m_park[3] = {nullptr, nullptr, nullptr};
    long m_parkedLines[3] = {0, 0, 0};
    std::vector<uint8_t> m_parkLine;
    // Infrared.
    bool m_infrared = false;
    int m_channels = 0;           // samples a pixel in the current frame
    bool m_parkColour = false;    // the picture waits in m_colourPark for its infrared frame
    FILE* m_colourPark = nullptr;
    long m_colourLines = 0;
    bool m_infraredDone = false;
    std::vector<uint8_t> m_rgbLine;

    // Output block.
    int m_outSamples = 0;  // 3 RGB, 4 RGB + infrared; 0 until the output starts
    double m_scale = 1.0;
    int m_outWidth = 0;
    long m_linesIn = 0;           // picture lines before scaling
    std::vector<uint8_t> m_stage; // one line before scaling
    std::vector<int> m_xmap;
    std::vector<uint8_t> m_block;
    size_t m_outLineBytes = 0;
    long m_blockCapacity = 0;
    long m_blockLines = 0;
    long m_delivered = 0;
    std::chrono::steady_clock::time_point m_lastEmit;
    bool m_gain = false;
    uint32_t m_gains[3] = {65536, 65536, 65536};  // 16.16 fixed point
    bool m_measure = false;
    std::vector<uint64_t> m_histogram[3];  // 256 levels of the sample's top byte
    std::string m_reason;
};

}  // namespace qsane
