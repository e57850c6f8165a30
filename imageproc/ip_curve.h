// IP_Curve: a free tone curve through control points (one Lagrange polynomial), turned into 8-bit or
// 16-bit lookup tables and applied to interleaved RGB buffers and to whole .raw files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Folder in which file operations that cannot work in memory put "temp.raw" (the working folder);
// empty means the current directory. Set by the application at start-up.
extern std::string g_strIPWorkDir;

class IP_Curve {
public:
    struct Point {
        double x;
        double y;
    };

    IP_Curve() = default;
    virtual ~IP_Curve() = default;

    // Replaces the y of a point with exactly this x, else inserts keeping x ascending.
    void AddPoint(double x, double y);
    void Clear() { m_points.clear(); }
    const std::vector<Point>& Points() const { return m_points; }

    // Lagrange polynomial through all points; 0 with fewer than two points.
    double Evaluate(double x) const;

    // False with no point; with one point every entry is 0.
    bool BuildTable8(uint8_t* out) const;
    bool BuildTable16(uint16_t* out) const;

    // channel 3 maps all three samples of each pixel, 0..2 only that sample. False without a table.
    bool ApplyToBuffer8(uint8_t* buffer, int channel, int width, int height) const;
    bool ApplyToBuffer16(uint16_t* buffer, int channel, int width, int height) const;

    // Whole file in place (3 samples per pixel). Files of 210 MiB or more, or without the shared
    // work buffer: 8 bits are mapped pixel by pixel inside the file, 16 bits are streamed through
    // "temp.raw" in the working folder which then replaces the file.
    bool ApplyToFile8(const char* path, int width, int height, int channel) const;
    bool ApplyToFile16(int channel, const char* path, int width, int height) const;

private:
    std::vector<Point> m_points;
};
