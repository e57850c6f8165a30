// Level tables: reads level record sets (three- and four-point curves), writes the "All", red, green,
// blue, saved and brightness tables of the analysis object; maps RGB buffers through them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imageproc/image_process.h"
#include "imageproc/raw_file.h"

namespace {
struct Pt {
    double x, y;
};

// Lagrange polynomial through points of distinct x. Points sharing an x with an earlier point are
// dropped first, so a degenerate record (say shadow input equal to midtone input) gives a
// lower-degree curve instead of a division by zero.
double Lagrange(const Pt* pts, int n, double x)
{
    // uniq holds four points, so n can be at most 4; the callers here pass 3 or 4.
    Pt uniq[4];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        bool dup = false;
        for (int j = 0; j < m; ++j)
            dup = dup || uniq[j].x == pts[i].x;
        if (!dup)
            uniq[m++] = pts[i];
    }
    // A single distinct x gives a constant curve.
    if (m == 1)
        return uniq[0].y;
    double sum = 0;
    for (int i = 0; i < m; ++i) {
        double term = uniq[i].y;
        for (int j = 0; j < m; ++j)
            if (j != i)
                term *= (x - uniq[j].x) / (uniq[i].x - uniq[j].x);
        sum += term;
    }
    return sum;
}

// Limiting and rounding shared by the three- and four-point curves.
uint16_t Limit(double s, int max, bool invert)
{
    if (s > max)
        return static_cast<uint16_t>(invert ? 0 : max);
    if (s < 0)
        return static_cast<uint16_t>(invert ? max : 0);
    const double t = std::trunc(s);
    const int r = static_cast<int>(s - t > 0.5 ? t + 1 : t);
    return static_cast<uint16_t>(invert ? max - r : r);
}

void LevelCurve(const IPLevelRecord& rec, int bits, bool invert, uint16_t* table)
{
    const int count = 1 << bits;
    const int max = count - 1;
    const Pt pts[3] = {{double(rec.shadowIn), double(rec.shadowOut)},
                       {double(rec.midIn), double(rec.midOut)},
                       {double(rec.highIn), double(rec.highOut)}};
    // Clamping highIn to 0..count means a value above count fills the whole table from the
    // polynomial, and a negative one fills it all with highOut.
    const int highIn = std::clamp(rec.highIn, 0, count);
    for (int i = 0; i < highIn; ++i)
        table[i] = Limit(Lagrange(pts, 3, i), max, invert);
    const int high = std::clamp(rec.highOut, 0, max);
    for (int i = highIn; i < count; ++i)
        table[i] = static_cast<uint16_t>(invert ? max - high : high);
    if (rec.shadowOut == 0 && rec.shadowIn >= 1) {
        const int below = std::min(rec.shadowIn, count);
        for (int i = 0; i < below; ++i)
            table[i] = static_cast<uint16_t>(invert ? max : 0);
    }
}

void Identity(uint16_t* table, int count)
{
    for (int i = 0; i < count; ++i)
        table[i] = static_cast<uint16_t>(i);
}

// Midtone values must lie in 1..max; 0 or anything above max fails.
bool InRange(int v, int max) { return v >= 1 && v <= max; }
// A shadowOut of −1 marks a record as switched off.
bool IsOff(const IPLevelRecord& r) { return r.shadowOut == -1; }
}  // namespace

// Builds m_tAll first, then sends each colour curve through it. m_tAll must be complete before the
// colour loop, because every colour entry is used as an index into it.
void CIP_ImageProcess::BuildLevelTables(const IPLevelSet& records, int bits)
{
    // Any depth other than 16 is treated as 8 bits.
    bits = bits == 16 ? 16 : 8;
    const int count = 1 << bits;
    const int max = count - 1;
    IPLevelRecord all = records[IP_ALL];
    // An All record with shadowIn 0 and shadowOut max marks a negative. All is then rebuilt with a
    // mirrored midtone input, so an 8-bit midIn of 100 becomes 156. The colour curves receive the
    // inversion through the invert flag instead.
    const bool invert = all.shadowIn == 0 && all.shadowOut == max;
    if (invert) {
        const IPLevelRecord orig = all;
        all = IPLevelRecord{0, 0, count - orig.midIn, orig.midOut, count, count};
    }
    // If All is neither off nor in range, m_tAll keeps its previous contents.
    if (IsOff(all))
        Identity(m_tAll, count);
    else if (InRange(all.midIn, max) && InRange(all.midOut, max))
        LevelCurve(all, bits, false, m_tAll);
    uint16_t* tables[3] = {m_tRed, m_tGreen, m_tBlue};
    for (int c = 0; c < 3; ++c) {
        const IPLevelRecord& rec = records[c];
        if (IsOff(rec)) {
            Identity(tables[c], count);
            continue;
        }
        // A record with its midtone outside the range leaves its table as it was (not composed
        // again, which would apply the "All" curve twice).
        if (!InRange(rec.midIn, max) || !InRange(rec.midOut, max))
            continue;
        LevelCurve(rec, bits, invert, tables[c]);
        // Each value passes through the colour curve first and then through the All curve.
        for (int i = 0; i < count; ++i)
            tables[c][i] = m_tAll[tables[c][i]];
    }
}

// Each colour table comes from a four-point curve through (0,0), the shadow point, the midtone
// point and (max,max), with no All composition. If the shadow point sits at x = 0, Lagrange drops
// it as a duplicate.
void CIP_ImageProcess::BuildMidtoneTables(const IPLevelSet& records, int bits)
{
    bits = bits == 16 ? 16 : 8;
    const int count = 1 << bits;
    const int max = count - 1;
    const bool invert = records[IP_ALL].shadowIn == 0 && records[IP_ALL].shadowOut == max;
    uint16_t* tables[3] = {m_tRed, m_tGreen, m_tBlue};
    for (int c = 0; c < 3; ++c) {
        const IPLevelRecord& rec = records[c];
        if (IsOff(rec)) {
            Identity(tables[c], count);
            continue;
        }
        if (!InRange(rec.midIn, max) || !InRange(rec.midOut, max))
            continue;
        const Pt pts[4] = {{0, 0},
                           {double(rec.shadowIn), double(rec.shadowOut)},
                           {double(rec.midIn), double(rec.midOut)},
                           {double(max), double(max)}};
        for (int i = 0; i < max; ++i)
            tables[c][i] = Limit(Lagrange(pts, 4, i), max, invert);
        tables[c][max] = static_cast<uint16_t>(invert ? 0 : max);
    }
}

void CIP_ImageProcess::ApplyTables8(uint8_t* buffer, int width, int height) const
{
    if (!buffer || width <= 0 || height <= 0)
        return;
    const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    for (uint64_t p = 0; p < n; ++p) {
        uint8_t* px = buffer + p * 3;
        // The mask keeps only the low byte of each 16-bit table entry.
        px[0] = static_cast<uint8_t>(m_tRed[px[0]] & 0xff);
        px[1] = static_cast<uint8_t>(m_tGreen[px[1]] & 0xff);
        px[2] = static_cast<uint8_t>(m_tBlue[px[2]] & 0xff);
    }
}

void CIP_ImageProcess::ApplyTables16(uint16_t* buffer, int width, int height) const
{
    if (!buffer || width <= 0 || height <= 0)
        return;
    const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    for (uint64_t p = 0; p < n; ++p) {
        uint16_t* px = buffer + p * 3;
        px[0] = m_tRed[px[0]];
        px[1] = m_tGreen[px[1]];
        px[2] = m_tBlue[px[2]];
    }
}

// Applies the current colour tables in place; the format checks match those of RunAutoExposure.
int CIP_ImageProcess::ApplyCurrentTables(CIP_RawImg& image) const
{
    if (!image.m_pData)
        return IP_ERR_NO_SOURCE;
    if (image.m_iChannels != 3 || (image.m_iBits != 8 && image.m_iBits != 16))
        return IP_ERR_FORMAT;
    if (image.m_iBits == 8)
        ApplyTables8(image.m_pData, image.m_iWidth, image.m_iHeight);
    else
        ApplyTables16(reinterpret_cast<uint16_t*>(image.m_pData), image.m_iWidth, image.m_iHeight);
    return IP_OK;
}

// The saved set is the one that ComposeTables, SaveGammaTable and LoadGammaTable use.
void CIP_ImageProcess::SaveCurrentTables()
{
    std::memcpy(m_tSaveRed, m_tRed, sizeof m_tRed);
    std::memcpy(m_tSaveGreen, m_tGreen, sizeof m_tGreen);
    std::memcpy(m_tSaveBlue, m_tBlue, sizeof m_tBlue);
}

void CIP_ImageProcess::BrightnessTable(const int percent[3], uint8_t outRed[256], uint8_t outGreen[256],
                                       uint8_t outBlue[256])
{
    // When all three percentages are 100, it writes identity tables and leaves the level tables
    // untouched.
    if (percent[0] == 100 && percent[1] == 100 && percent[2] == 100) {
        for (int i = 0; i < 256; ++i)
            outRed[i] = outGreen[i] = outBlue[i] = static_cast<uint8_t>(i);
        for (int c = 0; c < 3; ++c)
            Identity(m_tBright[c], 65536);
        return;
    }
    // Past the identity check, only percent[0] is read, and the same curve goes to every channel.
    // For a = 200: c = 200, d = 127, mi = 88, and mo = (0.08 + 2)·88 ≈ 183. In 16 bits those
    // become 22528, 46848 and 32512, with highOut 65024.
    const int a = percent[0];
    const int b = 100;
    // A percentage of 0 or below would divide by zero; 1 % is the darkest setting.
    const int c = std::max(1, a * 100 / b);
    const int d = 25500 / c;
    const int mi = d * 70 / 100;
    const int mo = static_cast<int>(((a - b) * 0.04 / 50 + c / 100.0) * mi);
    auto wide = [](int v) { return v == 255 ? 65535 : v * 256; };
    for (int k = 0; k < 4; ++k) {
        // m_recBits is filled as well, but only the 16-bit records are built here.
        m_rec16[k] = IPLevelRecord{0, 0, wide(mi), wide(mo), wide(d), 65024};
        m_recBits[k] = IPLevelRecord{0, 0, mi, mo, d, 254};
    }
    // This rebuilds m_tRed, m_tGreen and m_tBlue, so it replaces whatever level tables were
    // current.
    BuildLevelTables(m_rec16, 16);
    std::memcpy(m_tBright[0], m_tRed, sizeof m_tRed);
    std::memcpy(m_tBright[1], m_tGreen, sizeof m_tGreen);
    std::memcpy(m_tBright[2], m_tBlue, sizeof m_tBlue);
    for (int i = 0; i < 256; ++i) {
        // Each 8-bit entry samples the 16-bit table at i·256 and keeps its top byte.
        const uint8_t v = static_cast<uint8_t>(m_tBright[0][256 * i] >> 8);
        outRed[i] = outGreen[i] = outBlue[i] = v;
    }
}

bool CIP_ImageProcess::SaveGammaTable(const char* path) const
{
    return path && WriteTabFile(path, m_tSaveRed, m_tSaveGreen, m_tSaveBlue);
}

bool CIP_ImageProcess::LoadGammaTable(const char* path)
{
    return path && ReadTabFile(path, m_tSaveRed, m_tSaveGreen, m_tSaveBlue);
}

// Each caller array must hold 65536 entries. Every entry is replaced by the saved table's value at
// that entry, so the saved curve is applied after the caller's curve.
void CIP_ImageProcess::ComposeTables(uint16_t* red, uint16_t* green, uint16_t* blue) const
{
    for (size_t i = 0; i < 65536; ++i) {
        red[i] = m_tSaveRed[red[i]];
        green[i] = m_tSaveGreen[green[i]];
        blue[i] = m_tSaveBlue[blue[i]];
    }
}
