// Helpers of the file output tests: seeded raw fixtures and readers that open written TIFF and JPEG
// files with libtiff and libjpeg.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>
#include <wx/string.h>

#include "test_util.h"

namespace otest {

inline wxString W(const std::string& path)
{
    return wxString::FromUTF8(path.c_str());
}

// Seeded RGB samples (8-bit: 0..255, 16-bit: 0..65535), including the extremes at the start.
inline std::vector<uint16_t> Samples(int width, int height, int bits, unsigned seed, int channels = 3)
{
    // A fixed seed makes every call with the same arguments return the same samples, so a test can
    // rebuild the expected pixels from the same seed it used to write the source file.
    std::mt19937 rng(seed);
    const uint32_t top = bits == 16 ? 65535 : 255;
    std::vector<uint16_t> s(static_cast<size_t>(width) * height * channels);
    for (auto& v : s)
        v = static_cast<uint16_t>(rng() % (top + 1));
    // The first seven samples are overwritten. For RGB this makes the first pixel (top, top, top)
    // and the second (top, 0, 0), and sets the seventh sample to the midpoint: 128 at 8 bits or
    // 32768 at 16. With one channel these are the first seven pixels.
    const uint16_t fixed[] = {static_cast<uint16_t>(top), static_cast<uint16_t>(top), static_cast<uint16_t>(top),
                              static_cast<uint16_t>(top), 0, 0, static_cast<uint16_t>((top + 1) / 2)};
    // The check against s.size() stops an image with fewer than seven samples, such as 1 × 1 RGB,
    // from being written past its end.
    for (size_t i = 0; i < sizeof fixed / sizeof fixed[0] && i < s.size(); ++i)
        s[i] = fixed[i];
    return s;
}

inline std::vector<uint8_t> RawBytes(const std::vector<uint16_t>& samples, int bits)
{
    // 16-bit samples go through qtest::Pack16. 8-bit samples are narrowed to one byte each, which
    // loses nothing because Samples keeps them at 255 or below.
    if (bits == 16)
        return qtest::Pack16(samples);
    return std::vector<uint8_t>(samples.begin(), samples.end());
}

// opened stays false when libtiff cannot open the file. subfileType starts at 99 so that a file
// without the tag can be told apart from one that stores 0.
struct TiffInfo {
    bool opened = false;
    bool bigTiff = false;
    uint32_t width = 0, height = 0, rowsPerStrip = 0, subfileType = 99;
    uint16_t samples = 0, bits = 0, photometric = 0, planar = 0, orientation = 0, resUnit = 0, compression = 0;
    float xres = 0, yres = 0;
    bool hasDescription = false;
    std::string description;
    std::vector<uint8_t> icc;      // the ICC profile (tag 34675), empty when there is none
    std::vector<uint16_t> pixels;  // every sample, rows top to bottom
};

// Only the first directory is read. Tags without a libtiff default are left at the struct's
// initial values when they are absent. Rows are read one scanline at a time into a buffer sized by
// libtiff.
inline TiffInfo ReadTiff(const std::string& path)
{
    TiffInfo info;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return info;
    info.opened = true;
    info.bigTiff = TIFFIsBigTIFF(tif) != 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &info.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &info.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &info.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &info.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &info.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &info.resUnit);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &info.compression);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &info.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &info.yres);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &info.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &info.subfileType);
    char* desc = nullptr;
    // hasDescription separates a missing ImageDescription tag from an empty one, as the
    // white-pixel check in the writer test needs.
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &desc) && desc) {
        info.hasDescription = true;
        info.description = desc;
    }
    uint32_t iccBytes = 0;
    void* iccData = nullptr;
    // The ICC bytes are copied out before TIFFClose, because the pointer libtiff returns refers to
    // its own storage.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccBytes, &iccData) && iccData)
        info.icc.assign(static_cast<uint8_t*>(iccData), static_cast<uint8_t*>(iccData) + iccBytes);
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
    // perRow counts samples, not bytes: a 7-pixel RGB row gives 21 samples, which is 42 bytes at
    // 16 bits.
    const size_t perRow = static_cast<size_t>(info.width) * info.samples;
    for (uint32_t y = 0; y < info.height; ++y) {
        // A failing row is recorded as a test failure, but the pixels read so far are still
        // returned, so the caller's pixel comparison also reports the shortfall.
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
            ADD_FAILURE() << "libtiff cannot read row " << y << " of " << path;
            break;
        }
        for (size_t i = 0; i < perRow; ++i) {
            if (info.bits == 16) {
                uint16_t v;
                // memcpy reads each 16-bit value from the byte buffer without relying on its
                // alignment.
                std::memcpy(&v, &row[2 * i], 2);
                info.pixels.push_back(v);
            } else {
                info.pixels.push_back(row[i]);
            }
        }
    }
    TIFFClose(tif);
    return info;
}

// The mean of the outermost `lines` rows or columns at each edge of an RGB TIFF, on the 8-bit
// scale: top, bottom, left, right. A slide mount left in a picture reads near black there.
inline std::vector<double> EdgeMeans(const TiffInfo& t, uint32_t lines = 2)
{
    std::vector<double> out;
    // An empty result means one of these: fewer than three samples, a width or height not larger
    // than the band, or no pixels. This keeps every index in mean() in range.
    if (t.samples < 3 || t.width <= lines || t.height <= lines || t.pixels.empty())
        return out;
    // Dividing by 257 maps 16-bit 65535 to 255, so the means of both bit depths compare against
    // the same 8-bit thresholds.
    const double scale = t.bits == 16 ? 257.0 : 1.0;
    // Only the first three samples of each pixel are summed. t.samples is used as the stride, so
    // any further channel is skipped.
    auto mean = [&](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
        double sum = 0;
        size_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                for (uint32_t c = 0; c < 3; ++c, ++n)
                    sum += t.pixels[(static_cast<size_t>(y) * t.width + x) * t.samples + c];
        // n counts every summed sample: a 2-row top band on a 10-pixel-wide image gives 2 × 10 × 3
        // = 60.
        return sum / static_cast<double>(n) / scale;
    };
    out.push_back(mean(0, t.width, 0, lines));
    out.push_back(mean(0, t.width, t.height - lines, t.height));
    // The left and right bands span the full height, so corner pixels are counted in a vertical
    // band and in a horizontal band.
    out.push_back(mean(0, lines, 0, t.height));
    out.push_back(mean(t.width - lines, t.width, 0, t.height));
    return out;
}

struct JpegInfo {
    bool opened = false;
    int width = 0, height = 0, components = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    // densityUnit starts at -1 so that a file whose header was never read differs from one with
    // density unit 0.
    int densityUnit = -1, xDensity = 0, yDensity = 0;
    bool jfif = false;
    std::vector<std::string> comments;  // each comment marker's bytes, zero bytes included
    std::vector<uint8_t> icc;           // the ICC profile of the APP2 markers, empty when there is none
    std::vector<uint8_t> pixels;
};

inline JpegInfo ReadJpeg(const std::string& path)
{
    JpegInfo info;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return info;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    // Markers have to be registered for saving before jpeg_read_header. COM and APP2 markers are
    // kept whole, up to 0xFFFF bytes, so the ICC chunks and comments can be read afterwards.
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET* iccData = nullptr;
    unsigned int iccBytes = 0;
    // jpeg_read_icc_profile joins the saved APP2 chunks into one buffer allocated with malloc, so
    // the buffer is freed after its bytes are copied.
    if (jpeg_read_icc_profile(&cinfo, &iccData, &iccBytes) && iccData) {
        info.icc.assign(iccData, iccData + iccBytes);
        std::free(iccData);
    }
    info.opened = true;
    info.width = static_cast<int>(cinfo.image_width);
    info.height = static_cast<int>(cinfo.image_height);
    info.components = cinfo.num_components;
    info.colorSpace = cinfo.jpeg_color_space;
    info.jfif = cinfo.saw_JFIF_marker;
    info.densityUnit = cinfo.density_unit;
    info.xDensity = cinfo.X_density;
    info.yDensity = cinfo.Y_density;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_COM)
            info.comments.emplace_back(reinterpret_cast<const char*>(m->data), m->data_length);
    jpeg_start_decompress(&cinfo);
    // After jpeg_start_decompress, output_components gives the samples per decoded pixel, which
    // sizes one row.
    std::vector<uint8_t> row(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        info.pixels.insert(info.pixels.end(), row.begin(), row.end());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return info;
}

// Names of the files directly in a folder, sorted (to see that nothing half-written is left).
inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Sorting makes the listing independent of directory iteration order, so it can be compared
    // with a fixed vector.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace otest
