// Frame detection: reads an RGB (or expanded infrared) prescan and the AUTOCROP INI file, writes the
// parameter block, the crop list and the process area; ClearBound whitens outside the first frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "imageproc/image_process.h"
#include "imageproc/raw_file.h"

namespace {
// Brightness of every pixel in the image's own range, one value per pixel.
std::vector<uint16_t> BrightnessPlane(const CIP_RawImg& img)
{
    const int w = img.m_iWidth, h = img.m_iHeight;
    std::vector<uint16_t> out(static_cast<size_t>(w) * h);
    const bool wide = img.m_iBits == 16;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = img.Row(y);
        for (int x = 0; x < w; ++x) {
            int s[3];
            for (int c = 0; c < 3; ++c) {
                const size_t i = static_cast<size_t>(x) * img.m_iChannels + c;
                s[c] = wide ? (row[2 * i] | (row[2 * i + 1] << 8)) : row[i];
            }
            out[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(CIP_ImageProcess::Brightness(s[0], s[1], s[2]));
        }
    }
    return out;
}

struct Band {
    int left, top, right, bottom;  // inclusive
    bool Empty() const { return right < left || bottom < top; }
};

// Strip statistics of one band for the border levels. The darkest (or brightest) `refShare` percent
// of the band's pixels is taken from the brightness histogram and its mean m (percent of full scale)
// measured. The border level counts as present when at least `ifExist` percent of the band lies
// within 2 x `tol` percent of m, m lies on its own side of mid-grey (a dark border below 50 %, a
// bright one above), and at least a quarter of the band's outer ring lies at that level: a real
// border is a large, even area around the picture; scattered dark or bright picture detail is
// neither.
bool BorderLevel(const std::vector<uint16_t>& plane, int width, int full, const Band& b, float refShare,
                 float ifExist, float tol, bool bright, double& level)
{
    if (b.Empty())
        return false;
    std::vector<uint64_t> hist(static_cast<size_t>(full), 0);
    uint64_t n = 0;
    for (int y = b.top; y <= b.bottom; ++y)
        for (int x = b.left; x <= b.right; ++x) {
            ++hist[plane[static_cast<size_t>(y) * width + x]];
            ++n;
        }
    const uint64_t want = std::max<uint64_t>(1, static_cast<uint64_t>(n * std::max(0.0f, refShare) / 100));
    uint64_t taken = 0;
    double sum = 0;
    for (int k = 0; k < full && taken < want; ++k) {
        const int v = bright ? full - 1 - k : k;
        const uint64_t use = std::min<uint64_t>(hist[v], want - taken);
        taken += use;
        sum += static_cast<double>(use) * v;
    }
    const double top = full - 1;
    const double mean = sum / static_cast<double>(taken) / top * 100;
    const double band = 2 * std::max(0.5f, tol) / 100 * top;
    const double centre = mean / 100 * top;
    uint64_t near = 0;
    for (int v = std::max(0, static_cast<int>(centre - band)); v <= std::min(full - 1, static_cast<int>(centre + band)); ++v)
        near += hist[v];
    if (near * 100 < static_cast<uint64_t>(std::max(0.0f, ifExist) * n) || (bright ? mean < 50 : mean > 50))
        return false;
    // A border surrounds the picture: at least a quarter of the band's outer ring (one whole side)
    // must lie at that level, which scattered dark or bright picture detail does not.
    const int bw = b.right - b.left + 1, bh = b.bottom - b.top + 1;
    const int ring = std::max(2, std::min(bw, bh) * 3 / 100);
    const int lo = std::max(0, static_cast<int>(centre - band)), hi = std::min(full - 1, static_cast<int>(centre + band));
    uint64_t ringN = 0, ringNear = 0;
    for (int y = b.top; y <= b.bottom; ++y) {
        const bool edgeRow = y < b.top + ring || y > b.bottom - ring;
        for (int x = b.left; x <= b.right; ++x) {
            if (!edgeRow && x >= b.left + ring && x <= b.right - ring)
                continue;
            const int v = plane[static_cast<size_t>(y) * width + x];
            ++ringN;
            ringNear += (v >= lo && v <= hi) ? 1 : 0;
        }
    }
    if (ringNear * 4 < ringN)
        return false;
    level = mean + 0.5;
    return true;
}

// Mean brightness (percent of full scale, + 0.5) of row y over columns [x0, x1], or of column x
// over rows [y0, y1].
double RowValue(const std::vector<uint16_t>& p, int width, int full, int y, int x0, int x1)
{
    if (x1 < x0)
        return 0;
    uint64_t s = 0;
    for (int x = x0; x <= x1; ++x)
        s += p[static_cast<size_t>(y) * width + x];
    return static_cast<double>(s) / (x1 - x0 + 1) / (full - 1) * 100 + 0.5;
}

double ColValue(const std::vector<uint16_t>& p, int width, int full, int x, int y0, int y1)
{
    if (y1 < y0)
        return 0;
    uint64_t s = 0;
    for (int y = y0; y <= y1; ++y)
        s += p[static_cast<size_t>(y) * width + x];
    return static_cast<double>(s) / (y1 - y0 + 1) / (full - 1) * 100 + 0.5;
}
// The frame search over one brightness plane: which levels count as picture ("content", between
// the border limits in percent of full) and the values of rows and columns.
struct FrameSearch {
    const std::vector<uint16_t>& plane;
    int width = 0;
    int full = 0;
    double darkLimit = 0, brightLimit = 0;  // percent of full
    // Perforated strips (film-hole type 1): the sprocket holes and the film between them are border
    // levels, not picture. A row is then measured only over its pixels inside the content range and
    // counts as content when at least half of its pixels lie there, so a row crossing the
    // perforation is not taken for picture however its holes and film average out.
    bool holes = false;
    int minBorder = 1;  // border lines that end a walk
    int minImage = 3;   // the minimum image length in lines

    bool Content(double v) const { return v >= darkLimit && v <= brightLimit; }

    double Row(int y, int x0, int x1) const
    {
        if (!holes)
            return RowValue(plane, width, full, y, x0, x1);
        const double darkPx = darkLimit / 100 * (full - 1), brightPx = brightLimit / 100 * (full - 1);
        uint64_t sum = 0, n = 0;
        for (int x = x0; x <= x1; ++x) {
            const int v = plane[static_cast<size_t>(y) * width + x];
            if (v >= darkPx && v <= brightPx) {
                sum += v;
                ++n;
            }
        }
        if (x1 < x0 || n * 2 < static_cast<uint64_t>(x1 - x0 + 1))
            return -1.0;  // mostly border: holes, film base or frame line
        return static_cast<double>(sum) / n / (full - 1) * 100 + 0.5;
    }

    double Col(int x, int y0, int y1) const { return ColValue(plane, width, full, x, y0, y1); }

    // The first line from `from` to `to` that starts a run of more than minImage / 3 content lines;
    // -1 when there is none.
    template <typename Value>
    int FirstRun(int from, int to, Value value) const
    {
        int run = 0;
        for (int pos = from; pos <= to; ++pos) {
            if (Content(value(pos))) {
                if (++run > minImage / 3)
                    return pos - run + 1;
            } else {
                run = 0;
            }
        }
        return -1;
    }

    // Walks from `from` while content continues; ends at a run of minBorder border lines. From a
    // content line the walk jumps ahead by the minimum image length when it lands on content inside
    // the band again, so a dark band inside the picture does not end the frame early.
    template <typename Value>
    int Walk(int from, int to, Value value) const
    {
        int last = from - 1, border = 0, pos = from;
        while (pos <= to) {
            if (Content(value(pos))) {
                last = pos;
                border = 0;
                const int ahead = pos + minImage;
                if (ahead <= to && Content(value(ahead))) {
                    pos = ahead;
                    continue;
                }
            } else if (++border >= minBorder) {
                break;
            }
            ++pos;
        }
        if (pos > to)
            pos = to;
        return std::max(last, pos - border);
    }
};

// Too small: widens [a, b] to `need`, anchored at an edge found inside [lo, hi].
void WidenToMinimum(int& a, int& b, int need, int lo, int hi)
{
    if (b - a >= need)
        return;
    const bool aInside = a > lo, bInside = b < hi;
    if (aInside && !bInside)
        b = a + need;
    else if (bInside && !aInside)
        a = b - need;
    else {
        const int mid = (a + b) / 2;
        a = mid - need / 2;
        b = a + need;
    }
    if (a < lo) { b += lo - a; a = lo; }
    if (b > hi) { a -= b - hi; b = hi; }
    a = std::max(a, lo);
}

// The frame's edges inside the search band: the top edge from the rows across the reference width,
// the bottom by walking down from the minimum height, then left and right the same way over the
// columns across the reference height, widened to the minimum frame. False when no picture line was
// seen.
bool FindFrameEdges(const FrameSearch& search, const Band& band, const IPAutoCropParams& p, int minW, int minH,
                    IPRect& edge)
{
    const int bandW = band.right - band.left + 1;
    const int mx = (bandW - bandW * static_cast<int>(p.refWidth) / 100) / 2;
    const int rx0 = band.left + mx, rx1 = band.right - mx;
    auto row = [&](int y) { return search.Row(y, rx0, rx1); };
    int top = search.FirstRun(band.top, band.bottom, row);
    if (top < 0)
        return false;
    int bottom = search.Walk(std::min(band.bottom, top + std::max(0, minH)), band.bottom, row);
    const int fh = bottom - top + 1;
    const int my = (fh - fh * static_cast<int>(p.refHeight) / 100) / 2;
    const int cy0 = top + my, cy1 = bottom - my;
    auto col = [&](int x) { return search.Col(x, cy0, cy1); };
    int left = search.FirstRun(band.left, band.right, col);
    if (left < 0)
        left = band.left;
    int right = search.Walk(std::min(band.right, left + std::max(0, minW)), band.right, col);
    WidenToMinimum(left, right, minW, band.left, band.right);
    WidenToMinimum(top, bottom, minH, band.top, band.bottom);
    edge = IPRect{left, top, right, bottom};
    return true;
}

// No picture line anywhere: the minimum frame centred in the band, still a result. With no minimum
// frame that is a single point; the callers only use the code here, and a clean infrared plane (one
// bright level inside, the mount outside) always ends up here, so calling it a failure would give
// those models the fallback crop. A zero or negative minimum size counts as zero.
IPRect CentredMinimumFrame(const Band& band, int minW, int minH)
{
    const int needW = std::max(0, minW), needH = std::max(0, minH);
    const int cx = (band.left + band.right) / 2, cy = (band.top + band.bottom) / 2;
    const int left = std::max(band.left, cx - needW / 2);
    const int top = std::max(band.top, cy - needH / 2);
    return IPRect{left, top, std::min(band.right, left + needW), std::min(band.bottom, top + needH)};
}

}  // namespace

std::string CIP_ImageProcess::AutoCropIniPath() const
{
    if (m_pModel->Has(IPModelFacts::AutoCropByHolder))
        return m_strDataDir + (m_iHolderFormat == 1 || m_iHolderFormat == 2 ? "KV10/AUTOCROP_V2-KV10 - 120.INI"
                                                                              : "KV10/AUTOCROP_V2-KV10 - 135.INI");
    return m_strDataDir + m_pModel->AutoCropFolder() + "/AUTOCROP_V2.INI";
}

void CIP_ImageProcess::LoadAutoCropParams(int W, int H, bool noDeflate)
{
    const IPModelFacts& model = *m_pModel;
    const char* sec = nullptr;
    if (m_iFilmClass == 1 || (m_iFilmClass == 2 && model.Has(IPModelFacts::AutoCropNegativeAsPositive)))
        sec = "AUTOCROP_POS";
    else if (m_iFilmClass == 2 || m_iFilmClass == 4)
        sec = "AUTOCROP_NEG";
    IPAutoCropParams& p = m_crop;
    if (sec) {
        const std::string ini = AutoCropIniPath();
        const char* path = ini.c_str();
        auto f = [&](const char* key, double def) { return static_cast<float>(IPGetIniFloat(path, sec, key, def)); };
        p.cropLeft = f("IDC_CROP_LEFT", 0);
        p.cropTop = f("IDC_CROP_TOP", 0);
        p.cropRight = f("IDC_CROP_RIGHT", 100);
        p.cropBottom = f("IDC_CROP_BOTTOM", 100);
        p.borderLeft = f("IDC_BORDER_LEFT", 0);
        p.borderTop = f("IDC_BORDER_TOP", 0);
        p.borderRight = f("IDC_BORDER_RIGHT", 100);
        p.borderBottom = f("IDC_BORDER_BOTTOM", 100);
        p.refBright = f("IDC_BORDER_REF_PERCENT_BRIGHT", 10);
        p.refDark = f("IDC_BORDER_REF_PERCENT_DARK", 20);
        p.ifExistBright = f("IDC_BORDER_IFEXIST_PERCENT_BRIGHT", 5);
        p.ifExistDark = f("IDC_BORDER_IFEXIST_PERCENT_DARK", 5);
        p.defaultBright = f("IDC_BORDER_DEFAULT_PERCENT_BRIGHT", 95);
        p.defaultDark = f("IDC_BORDER_DEFAULT_PERCENT_DARK", 10);
        p.tolBright = f("IDC_BORDER_TOL_BRIGHT", 2);
        p.tolDark = f("IDC_BORDER_TOL_DARK", 2);
        p.minBorder = f("IDF_MIN_PERCENT_BORDER", 1);
        p.minImage = f("IDF_MIN_PERCENT_IMG", 30);
        p.minFrame = IPRect{IPGetIniInt(path, sec, "IDC_MIN_LEFT"), IPGetIniInt(path, sec, "IDC_MIN_TOP"),
                            IPGetIniInt(path, sec, "IDC_MIN_RIGHT"), IPGetIniInt(path, sec, "IDC_MIN_BOTTOM")};
        p.refWidth = f("IDF_REF_IMG_PERCENT_WIDTH", 70);
        p.refHeight = f("IDF_REF_IMG_PERCENT_HEIGHT", 70);
        p.deflateLeft = f("IDC_DEFLATE_LEFT", 1);
        p.deflateTop = f("IDC_DEFLATE_TOP", 1);
        p.deflateRight = f("IDC_DEFLATE_RIGHT", 1);
        p.deflateBottom = f("IDC_DEFLATE_BOTTOM", 1);
        p.filmHoleType = IPGetIniInt(path, sec, "IDC_FILMHOLE_TYPE");
    }
    p.noDeflate = noDeflate ? 1 : 0;
    const bool negSection = sec && std::string(sec) == "AUTOCROP_NEG";
    if (negSection && model.Has(IPModelFacts::Tone) && m_iFilmClass == 4)
        p.refBright = p.refDark = 10;
    if (m_iHolderFormat == 2) {
        p.refHeight = 60;
        if (sec && !negSection) {
            p.borderLeft = 98;
            p.borderRight = 100;
            p.tolDark = 4;
        }
    }
    if (model.Has(IPModelFacts::AutoCropByHolder)) {
        const int f = m_iMediumFrame;
        int s = -1, r = -1;
        const bool colourNeg = m_iFilmClass == 2 || m_iFilmClass == 4;
        if (m_iHolderFormat == 1) {
            static const int S[10] = {29, 29, 29, 41, 41, 50, 50, 58, 66, 91};
            static const int R[10] = {55, 83, 83, 83, 83, 83, 83, 83, 83, 83};
            if (f >= 0 && f <= 9) { s = S[f]; r = R[f]; }
        } else if (m_iHolderFormat == 2) {
            static const int S[10] = {29, 26, 26, 37, 37, 44, 44, 52, 59, 89};
            static const int R[10] = {55, 83, 83, 83, 83, 83, 83, 83, 83, 83};
            if (f >= 0 && f <= 9) { s = S[f]; r = R[f]; }
            if (f == 1 && colourNeg)
                p.refHeight = 30;
        } else if (colourNeg) {
            p.filmHoleType = 1;
            s = 85;
            r = 70;
        } else if (m_iFilmClass == 1) {
            s = 70;
            r = 50;
        }
        if (s >= 0)
            p.minFrame = IPRect{0, 0, W * r / 100, H * s / 100};
    }
    if (noDeflate) {
        p.cropTop = 10;
        p.deflateLeft = p.deflateTop = p.deflateRight = p.deflateBottom = 0;
    } else if (model.Has(IPModelFacts::AutoCropStripFrame)) {
        p.minFrame = IPRect{0, 0, W * 40 / 100, H * 40 / 100};
    }
}

// One frame. Result 0 found (or the minimum frame centred in the band when no picture line was
// seen), 1 mode 3, 2 fewer than 3 channels, 3 the minimum frame does not fit in the image, 4 an
// empty search band (crop percentages that leave no pixel).
int CIP_ImageProcess::Detect(const CIP_RawImg& image, IPRect& found)
{
    IPAutoCropParams& p = m_crop;
    if (p.mode == 3)
        return 1;
    if (image.m_iChannels < 3 || !image.m_pData)
        return 2;
    const int W = image.m_iWidth, H = image.m_iHeight;
    const int minW = p.minFrame.right - p.minFrame.left, minH = p.minFrame.bottom - p.minFrame.top;
    if (!(minW < W && minH < H))
        return 3;
    auto px = [](float pct, int size) { return static_cast<int>(pct * size / 100); };
    Band band{std::max(0, px(p.cropLeft, W)), std::max(0, px(p.cropTop, H)), std::min(W - 1, px(p.cropRight, W) - 1),
              std::min(H - 1, px(p.cropBottom, H) - 1)};
    Band border{std::max(0, px(p.borderLeft, W)), std::max(0, px(p.borderTop, H)),
                std::min(W - 1, px(p.borderRight, W) - 1), std::min(H - 1, px(p.borderBottom, H) - 1)};
    if (band.Empty())
        return 4;
    const int defL = px(p.deflateLeft, W), defT = px(p.deflateTop, W), defR = px(p.deflateRight, W), defB = px(p.deflateBottom, W);
    const int full = 1 << image.m_iBits;
    const std::vector<uint16_t> plane = BrightnessPlane(image);

    // The border levels give the content range.
    double darkLevel = p.defaultDark, brightLevel = p.defaultBright;
    BorderLevel(plane, W, full, border, p.refDark, p.ifExistDark, p.tolDark, false, darkLevel);
    BorderLevel(plane, W, full, border, p.refBright, p.ifExistBright, p.tolBright, true, brightLevel);
    FrameSearch search{plane, W, full};
    search.darkLimit = std::max(0.0, darkLevel + p.tolDark);
    search.brightLimit = std::min(99.0, brightLevel - p.tolBright);
    search.holes = p.filmHoleType == 1;
    search.minBorder = std::max(1, px(p.minBorder, W));
    search.minImage = std::max(3, px(p.minImage, W));
    p.darkLimit = static_cast<int>(search.darkLimit);
    p.brightLimit = static_cast<int>(search.brightLimit);

    IPRect edge;
    if (!FindFrameEdges(search, band, p, minW, minH, edge))
        edge = CentredMinimumFrame(band, minW, minH);
    p.edge = edge;
    found = IPRect{edge.left + defL, edge.top + defT, edge.right - defR, edge.bottom - defB};
    if (found.right < found.left)
        found.right = found.left;
    if (found.bottom < found.top)
        found.bottom = found.top;
    p.rect = found;
    return 0;
}

// The fixed 5 % inset alone keeps the edges of a slide mount whose window fills more than 90 % of
// the scan area (a 36 x 24 mm window leaves 6-7 % of mount). Each edge of the rectangle moves
// inwards past the lines that are as dark as the border the detection measured (over the central
// share of the rectangle) and stops at the first picture line: the mount's edge is found line by
// line, so no further inset is needed, and one would cut off picture (at the edge of a dark scene
// that is its darkest part, which sets the colour balance's black point). Edges that meet picture
// at once stay where they are, and so do edges whose dark lines reach a quarter of the rectangle:
// that much is a dark picture, not a mount.
void CIP_ImageProcess::TrimMount(const CIP_RawImg& image, IPRect& r) const
{
    const IPAutoCropParams& p = m_crop;
    const int W = image.m_iWidth, full = 1 << image.m_iBits;
    if (r.right - r.left < 8 || r.bottom - r.top < 8 || r.right >= W || r.bottom >= image.m_iHeight)
        return;
    const std::vector<uint16_t> plane = BrightnessPlane(image);
    const double dark = p.darkLimit;
    const int rw = r.right - r.left, rh = r.bottom - r.top;
    const int mx = rw * 15 / 100, my = rh * 15 / 100;
    const int x0 = r.left + mx, x1 = r.right - mx, y0 = r.top + my, y1 = r.bottom - my;
    auto move = [&](int from, int step, int limit, auto value) {
        int pos = from, n = 0;
        while (n < limit && value(pos) < dark) {
            pos += step;
            ++n;
        }
        return n > 0 && n < limit ? pos : from;
    };
    const IPRect was = r;
    r.top = move(was.top, 1, rh / 4, [&](int y) { return RowValue(plane, W, full, y, x0, x1); });
    r.bottom = move(was.bottom, -1, rh / 4, [&](int y) { return RowValue(plane, W, full, y, x0, x1); });
    r.left = move(was.left, 1, rw / 4, [&](int x) { return ColValue(plane, W, full, x, y0, y1); });
    r.right = move(was.right, -1, rw / 4, [&](int x) { return ColValue(plane, W, full, x, y0, y1); });
    const IPRect& k = m_trimKeep;
    if (m_bTrimKeep && k.left >= was.left && k.top >= was.top && k.right <= was.right && k.bottom <= was.bottom) {
        // No edge moves past the kept frame's edge. A kept frame reaching outside the rectangle was
        // no frame found there (a failed detection's stand-in) and limits nothing.
        r.top = std::max(was.top, std::min(r.top, m_trimKeep.top));
        r.bottom = std::min(was.bottom, std::max(r.bottom, m_trimKeep.bottom));
        r.left = std::max(was.left, std::min(r.left, m_trimKeep.left));
        r.right = std::min(was.right, std::max(r.right, m_trimKeep.right));
    }
}

int CIP_ImageProcess::RunAutoCrop(const CIP_RawImg& image, bool noDeflate, std::vector<IPRect>& result)
{
    result.clear();
    const int W = image.m_iWidth, H = image.m_iHeight;
    if (m_pModel->Has(IPModelFacts::AutoCropWholePicture)) {
        result.push_back(IPRect{0, 0, W - 1, H - 1});
    } else if (m_pModel->Has(IPModelFacts::AutoCropInset5)) {
        result.push_back(IPRect{static_cast<int>(0.05 * W), static_cast<int>(0.05 * H), W - static_cast<int>(0.05 * W),
                                H - static_cast<int>(0.05 * H)});
    } else {
        LoadAutoCropParams(W, H, noDeflate);
        IPRect probe;
        const int code = Detect(image, probe);
        IPRect first = code == 0 ? IPRect{W * 5 / 100, H * 5 / 100, W * 95 / 100, H * 95 / 100}
                                 : IPRect{0, 0, W * 40 / 100, H * 40 / 100};
        if (code == 0)
            TrimMount(image, first);
        if (m_iHolderFormat == 2)
            m_crop.refHeight = 60;
        result.push_back(first);
        const int f = m_iMediumFrame;
        const bool second = !noDeflate && ((m_iHolderFormat == 1 && (f == 2 || f == 4)) ||
                                           (m_iHolderFormat == 2 && (f == 2 || f == 4 || f == 6)));
        if (second && H > 0) {
            if (m_iHolderFormat == 2 && f == 6)
                m_crop.minFrame = IPRect{0, 0, W * 83 / 100, H * 29 / 100};
            m_crop.cropTop = static_cast<float>(first.bottom + H / 120.0) / H * 100;
            m_crop.cropBottom = 100;
            // A search that saw no picture and had no minimum frame to fall back on leaves a single
            // point; that is no frame to scan, so it takes the fallback rectangle like a failure.
            IPRect r;
            if (Detect(image, r) != 0 || m_crop.edge.right <= m_crop.edge.left || m_crop.edge.bottom <= m_crop.edge.top)
                r = IPRect{0, 0, W * 40 / 100, H * 40 / 100};
            result.push_back(r);
        }
    }
    const IPRect& last = result.back();
    SetProcessArea(last.left, last.top, last.right, last.bottom);
    return IP_OK;
}

namespace {
void FillCropList(std::vector<IPCropRecord>& crops, const std::vector<IPRect>& rects, int W, int H)
{
    crops.clear();
    for (const IPRect& r : rects) {
        IPCropRecord rec;
        rec.rect = r;
        rec.prescanWidth = W;
        rec.prescanHeight = H;
        crops.push_back(rec);
    }
}
}  // namespace

bool CIP_ImageProcess::AutoCrop(const char* prescan)
{
    if (!prescan)
        return false;
    std::vector<IPRect> rects;
    int W = 0, H = 0;
    const bool ok = IPRunFileOperation(prescan, nullptr, [&](CIP_RawImg& img) {
        W = img.m_iWidth;
        H = img.m_iHeight;
        if (m_pModel->Has(IPModelFacts::AutoCropFixedStrip) && (m_iFilmType == 0 || m_iFilmType == 1)) {
            rects.push_back(IPRect{static_cast<int>(0.1 * W), static_cast<int>(0.1 * H), static_cast<int>(0.9 * W),
                                   static_cast<int>(0.9 * H)});
            return static_cast<int>(IP_OK);
        }
        return RunAutoCrop(img, false, rects);
    });
    if (!ok)
        return false;
    FillCropList(m_vCrops, rects, W, H);
    return !m_vCrops.empty();
}

bool CIP_ImageProcess::AutoCropInfrared(const char* infrared)
{
    if (!infrared || !IPWorkBuffer())
        return false;
    ResolveRawGeometry();
    const int W = RawGeometry().width, H = RawGeometry().height, bits = RawGeometry().bits == 16 ? 16 : 8;
    const uint64_t one = IPImageBytes(W, H, bits, 1);
    if (one == 0 || one * 4 >= IP_SHARED_FILE_LIMIT || one * 4 > static_cast<uint64_t>(IPWorkBufferSize()))
        return false;
    FILE* f = IPOpenRegularFile(infrared, "rb");
    if (!f)
        return false;
    uint8_t* upper = IPWorkBuffer() + one * 3;
    const size_t got = std::fread(upper, 1, one, f);
    std::fclose(f);
    std::fill(upper + got, upper + one, 0);
    // Expand to three equal channels; the source lies above the destination, so this is in place.
    const int bytes = bits / 8;
    const uint64_t pixels = one / bytes;
    for (uint64_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < bytes; ++b)
                IPWorkBuffer()[(i * 3 + c) * bytes + b] = upper[i * bytes + b];
    CIP_RawImg img;
    img.Lend(IPWorkBuffer(), W, H, bits, 3);
    std::vector<IPRect> rects;
    const int rc = RunAutoCrop(img, false, rects);
    img.Detach();
    if (rc != IP_OK)
        return false;
    FillCropList(m_vCrops, rects, W, H);
    return true;
}

bool CIP_ImageProcess::ClearBound(const char* prescan)
{
    if (m_iHolderSetting == 0 || m_iFilmType == 0)
        return true;
    if (!prescan)
        return false;
    return IPRunFileOperation(prescan, prescan, [&](CIP_RawImg& img) {
        if (img.m_iChannels != 3 || (img.m_iBits != 8 && img.m_iBits != 16))
            return static_cast<int>(IP_ERR_FORMAT);
        std::vector<IPRect> rects;
        if (RunAutoCrop(img, true, rects) != IP_OK || rects.empty())
            return 1;
        const IPRect r = rects.front();
        const int W = img.m_iWidth;
        const bool wide = img.m_iBits == 16;
        const int l = std::clamp(r.left, -1, W - 1), rr = std::clamp(r.right, 0, W);
        for (int y = 0; y < img.m_iHeight; ++y) {
            uint8_t* row = img.Row(y);
            const size_t px = wide ? 6 : 3;
            if (l >= 0)
                std::fill(row, row + (l + 1) * px, 0xff);
            if (rr < W)
                std::fill(row + rr * px, row + W * px, 0xff);
        }
        return static_cast<int>(IP_OK);
    });
}
