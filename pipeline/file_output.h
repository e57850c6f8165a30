// Image file output: the finished TIFF and JPEG files, the host-mode result file "image.tmp", the
// engineer-mode debug TIFFs, and the rule that names finished files.
//
// Every writer reads a headerless working raw file (rows top to bottom, R,G,B interleaved, 8-bit or
// 16-bit little-endian samples) one row at a time and writes one row at a time, so memory stays at a
// few rows whatever the image size. Writers report through g_nProgress (row index / height x 100,
// then 100).
//
// Failures: a missing or short source, an output that cannot be created, a write that fails (a full
// disk) or a template file that is missing all give `false` and a Debug.log line. The output is
// written under a temporary sibling name and renamed onto the final name only when complete, so a
// failed write never leaves a half-written file under the output name and never destroys a file
// that was already there.
#pragma once

#include <wx/string.h>

#include <cstdint>

// The last failure a writer logged on this thread (for front ends that show it).
wxString LastFileOutputError();

// Bit codes of WriteTif and WriteHostImage: 8 (8-bit in and out), 16 (16-bit in and out), 160
// (16-bit in, every sample reduced to 8 bits).
constexpr int kBitCode8 = 8;
constexpr int kBitCode16 = 16;
constexpr int kBitCode160 = 160;

// 16-bit colour TIFFs whose (width/1000) x (height/1000) x 6 exceeds this (single precision) are
// written from the header template instead of through libtiff.
constexpr float kTifTemplateLimit = 1900.0f;

// The header template: its size, where the pixel data starts, and the tail's size.
constexpr uint32_t kTifTemplateHeaderBytes = 11370;
constexpr uint32_t kTifTemplateTailBytes = 46;

// 16-bit sample to 8 bits: trunc(255 x (v / 65535)).
uint8_t ReduceSample16(uint16_t v);

// Grey value of a pixel at the source's sample size: trunc(0.2989 R + 0.587 G + 0.114 B) with the
// weights held in single precision and the sum in extended precision (white 8-bit gives 254).
uint32_t GreyValue(uint32_t r, uint32_t g, uint32_t b);

// The description text of finished files and debug images:
// "Quorin v1.00.75\nModel Code=<code>\nF/W Version=<version>", characters above 127 become "_".
wxString OutputDescription(int modelCode, const wxString& deviceVersion);

// How WriteTif writes a file of this size.
enum class TifPath {
    LibTiff,   // classic TIFF through libtiff
    Template,  // header template + raw rows + tail (16-bit colour above the size limit)
    BigTiff,   // BigTIFF through libtiff: the pixel data does not fit a classic TIFF's 32-bit offsets
};
// A classic TIFF addresses its file with 32-bit offsets; larger files are written as BigTIFF.
constexpr uint64_t kClassicTifLimit = 0xFFFFFFFFull;
TifPath ChooseTifPath(int width, int height, int bitCode, bool grey, float templateLimit = kTifTemplateLimit,
                      uint64_t classicLimit = kClassicTifLimit);

// Where WriteTif finds "tifstart.dat" and "tifend.dat" and when it switches paths (tests lower the
// limits to take the other paths with small images).
struct TifWriteOptions {
    float templateLimit = kTifTemplateLimit;
    uint64_t classicLimit = kClassicTifLimit;
    wxString templateDir = "./res/";  // ends with "/"
};

bool WriteTif(const wxString& description, int width, int height, int bitCode, const wxString& sourcePath,
              const wxString& outputPath, int resolution, bool grey,
              const TifWriteOptions& options = TifWriteOptions());

// Always writes 8-bit samples; `bits` is the source's sample size (8 or 16). `quality` is the
// JPEGQuality setting (baseline forced).
bool WriteJpg(const wxString& description, int width, int height, int bits, const wxString& sourcePath,
              const wxString& outputPath, int resolution, bool grey, int quality);

// Host result file: width, height, bytes per sample, resolution (32-bit little-endian each), then
// the rows with three samples per pixel (grey: three equal samples).
bool WriteHostImage(int width, int height, int bitCode, const wxString& outputPath, int resolution, bool grey,
                    const wxString& sourcePath);

// Engineer-mode debug TIFFs. `dpi` is the DPI setting. Sizes come from RawGeometry unless the file
// starts with its own width and height (two 32-bit little-endian integers).
// Colour working file: WriteTif with RawGeometry's width, height and bits, no grey flag.
bool WriteDebugTif(const wxString& sourcePath, const wxString& outputPath, const wxString& description, int dpi);
// One-channel working file (infrared): a one-sample TIFF, rows copied unchanged.
bool WriteDebugTifIR(const wxString& sourcePath, const wxString& outputPath, const wxString& description, int dpi);
// Colour rows after a size header; `bitCode` 8, 16 or 160 (16-bit source reduced to 8 bits).
bool WriteDebugTifWithSize(const wxString& sourcePath, const wxString& outputPath, const wxString& description,
                           int dpi, int bitCode);
// One-channel rows after a size header, written as RGB with the sample in all three channels.
bool WriteDebugTifIRWithSize(const wxString& sourcePath, const wxString& outputPath, const wxString& description,
                             int dpi);

// What the naming rule of finished files reads: the output folder and the naming settings.
struct OutputNameSettings {
    wxString saveDir;            // g_strSaveDir (the Directory setting), ends with a path separator
    wxString imageName;          // ImageName
    bool trailingIndex = false;  // TrailingIndex
    int digits = 0;              // Digits: the number has Digits + 1 digits
    int startNumber = -1;        // StartNumber; -1 takes the holder's film index + 1
    int fileType = 1;            // FileType: 1 TIFF, 0 JPEG
    int filmIndex = 0;           // the scanner controller's m_nFilmIndex
};

// The naming settings as they stand now (g_strSaveDir, ImageName, TrailingIndex, Digits, StartNumber,
// FileType) with the scanner controller's film index.
OutputNameSettings CurrentOutputNameSettings(int filmIndex);

// The output path of selection `selection` (counted from 0) of a frame with `selectionCount`
// selections: folder + name [+ number] [+ "_<selection + 1>" when there are several] + ".tif"/".jpg".
wxString OutputFileName(const OutputNameSettings& settings, int selection, int selectionCount);
