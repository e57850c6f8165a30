// Infrared dust removal, phase 4: repair. Reads the defect mask and the infrared band, fills each
// defect from its neighbours in the RGB band (changed in place) and writes the fill, raised by 2 %
// (2.5 % at 8 bits), to the output band.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imageproc/dust_internal.h"

using isdr::Sample;

IPIsdrRepairConstants IsdrRepairConstants(int r)
{
    IPIsdrRepairConstants k;
    k.reach = static_cast<int>(int64_t(r) * 7 / 4 * 4 / 1000);
    if (r < 1000) {
        k.steps = 4;
        k.baseWeight = 4;
    } else if (r <= 5000) {
        k.steps = (r - 1000) / 4000 + 4;
        k.baseWeight = (r - 1000) * 31 / 4000 + 4;
    } else {
        k.steps = 5;
        k.baseWeight = 35;
    }
    k.samples = (k.steps + 1) / 2;
    return k;
}

int IsdrOutputRaise(int c, int bits)
{
    const int full = 1 << bits;
    const int q = bits == 16 ? 20 : 25;
    const int64_t v = c < full * 70 / 1000 ? c + int64_t(c) * q / 3000 : c + int64_t(c) * q / 1000;
    return static_cast<int>(std::clamp<int64_t>(v, 0, full - 1));
}

namespace {
class Repairer {
public:
    Repairer(const CIP_RawImg& ir, CIP_RawImg& rgb, std::vector<uint16_t>& mask, CIP_RawImg& out)
        : m_ir(ir), m_rgb(rgb), m_mask(mask), m_out(out), W(ir.m_iWidth), H(ir.m_iHeight), m_wide(ir.m_iBits == 16),
          full(1 << ir.m_iBits)
    {
        const IPIsdrParams& p = g_IsdrParams;
        const IPIsdrRepairConstants k = IsdrRepairConstants(p.resolution);
        L = k.reach;
        n = k.steps;
        b = k.baseWeight;
        kSamples = k.samples;
        T0 = p.baseThreshold;
        opaque = p.dyeOpaque;
        t1 = opaque ? T0 / 2 : static_cast<int64_t>(T0 * 1.05);
        t2 = int64_t(T0) * 960 / 1000;
        g = p.margin;
        IPRect rc = p.processing;
        x0 = std::max(rc.left, 0) + g + 2;
        y0 = std::max(rc.top, 0) + g + 2;
        x1 = std::min(rc.right, W - 1) - (g + 2) + 1;  // exclusive
        y1 = std::min(rc.bottom, H - 1) - (g + 2) + 1;
    }

    int Run()
    {
        for (int y = y0; y < y1; ++y) {
            if (g_bIsdrCancel)
                return IP_ISDR_CANCELLED;
            bool inRun = false;
            for (int x = x0;; ++x) {
                // A run of mask-0 pixels that started inside the area is followed to its end.
                if (x >= x1 && !(inRun && x <= W - 2 && Mask(x, y) == 0))
                    break;
                const int m = Mask(x, y);
                if (m < 2) {
                    RepairPixel(x, y, m);
                    inRun = m == 0;
                } else {
                    inRun = false;
                }
            }
        }
        return 0;
    }

private:
    struct Colour {
        int c[3] = {0, 0, 0};
        int lum = 0;
    };

    int Mask(int x, int y) const { return m_mask[static_cast<size_t>(y) * W + x]; }
    int Ir(int x, int y) const { return Sample(m_ir.Row(y), x, m_wide); }
    Colour At(int x, int y) const
    {
        Colour c;
        const uint8_t* row = m_rgb.Row(y);
        for (int i = 0; i < 3; ++i)
            c.c[i] = Sample(row, 3 * x + i, m_wide);
        c.lum = (299 * c.c[0] + 587 * c.c[1] + 114 * c.c[2]) / 1000;
        return c;
    }
    bool Usable(int lum) const { return lum != 0 && lum != full - 1; }
    bool Clean(int x, int y) const { return opaque ? Mask(x, y) != 0 : Ir(x, y) > t2; }

    // Plain walk: up to kSamples usable luminances over at most `reach` steps; mean x 1000, 0 if none.
    int64_t PlainWalk(int x, int y, int dx, int dy, int reach, int limit) const
    {
        int64_t sum = 0, count = 0;
        for (int s = 0; s < reach && count < kSamples; ++s) {
            const int xx = x + dx * (1 + s), yy = y + dy * (1 + s);
            if ((dx < 0 && xx < limit) || (dy < 0 && yy < limit))
                break;
            const int l = At(xx, yy).lum;
            if (Usable(l)) {
                sum += l;
                ++count;
            }
        }
        return count ? sum * 1000 / count : 0;
    }

    // Weighted walk to the right or down; `cleanOnly` asks for clean infrared (or mask) at every sample.
    int64_t WeightedWalk(int x, int y, int dx, int dy, int reach, int limit, bool cleanOnly, int& taken) const
    {
        int64_t S = 0;
        int c = 0;
        for (int s = 0; s < reach && c < kSamples; ++s) {
            const int xx = x + dx * (1 + s), yy = y + dy * (1 + s);
            if ((dx > 0 && xx > limit) || (dy > 0 && yy > limit) || xx >= W || yy >= H)
                break;
            const int l = At(xx, yy).lum;
            if (!Usable(l) || (cleanOnly && !Clean(xx, yy)))
                continue;
            if (c == 0 || s < 2)
                S += l;
            else
                S = S + l / s + ((s - 1) * S / s) / c;
            ++c;
        }
        taken = c;
        return c ? S * 1000 / c : 0;
    }

    // Difference in thousandths of full scale, -1 for none.
    int Difference(int64_t a, int64_t bValue) const
    {
        if (bValue == 0)
            return -1;
        if (opaque && (a < 50 * int64_t(full) || bValue < 50 * int64_t(full)))
            return -1;
        return std::max<int>(5, static_cast<int>(std::abs(a - bValue) / full));
    }

    void Measure(int x, int y, int& dh, int& dv)
    {
        // Horizontal, moving to the rows above while the right walk finds nothing.
        bool movedH = false;
        int taken = 0;
        int64_t ML = PlainWalk(x, y, -1, 0, L, x0);
        int64_t MR = WeightedWalk(x, y, 1, 0, L, x1, true, taken);
        for (int i = 1; taken == 0 && i <= L && y - i >= y0; ++i) {
            movedH = true;
            ML = PlainWalk(x, y - i, -1, 0, L, x0);
            MR = WeightedWalk(x, y - i, 1, 0, L, x1, false, taken);
        }
        if (taken == 0)
            MR = 0;
        // Vertical, moving to the columns on the left while the down walk finds nothing.
        bool movedV = false;
        int64_t MU = PlainWalk(x, y, 0, -1, L, y0);
        int64_t MD = WeightedWalk(x, y, 0, 1, L, y1, true, taken);
        if (taken == 0 && y >= y0 + n + 1) {
            for (int i = 1; taken == 0 && i <= L && x - i > x0; ++i) {
                movedV = true;
                MU = PlainWalk(x - i, y, 0, -1, n, y0);
                MD = WeightedWalk(x - i, y, 0, 1, n, y1, true, taken);
            }
        }
        if (taken == 0)
            MD = 0;
        dh = Difference(ML, MR);
        dv = Difference(MU, MD);
        if (movedH != movedV && dh >= 0 && dv >= 0) {
            int& moved = movedH ? dh : dv;
            const int other = movedH ? dv : dh;
            if (other > 50 * int64_t(moved))
                dh = dv;
            else
                moved = moved * 1200 / 1000;
        }
    }

    static bool Directional(int dh, int dv)
    {
        if (dh < 0 || dv < 0)
            return false;
        const int64_t hi = std::max(dh, dv), lo = std::min(dh, dv);
        return hi * 1000 / lo > (hi > 80 ? 3000 : 15000) && hi - lo > 30;
    }

    // Step e: the two neighbours along the direction, extended by similar pixels above and left.
    void DirectionalFill(int x, int y, int mask, bool vertical, int dh, int dv, const Colour* place,
                         const bool* has, int64_t sum[3], int64_t& weight) const
    {
        std::vector<Colour> taken;
        const int along[2] = {vertical ? 1 : 3, vertical ? 7 : 5};
        for (int p : along)
            if (has[p])
                taken.push_back(place[p]);
        if (taken.size() < 3 && mask != 1 && !taken.empty()) {
            // The neighbours already taken are not taken twice: the walks start beyond them.
            const double ratioUp = (dh > 0 && dv > 0) ? double(dh) / dv : 1.0;
            const double ratioLeft = (dh > 0 && dv > 0) ? double(dv) / dh : 1.0;
            auto mean = [&] {
                int64_t s = 0;
                for (const auto& c : taken)
                    s += c.lum;
                return s / static_cast<int64_t>(taken.size());
            };
            int added = 0;
            for (int s = vertical ? 1 : 0; s < 2 * n && added < n && taken.size() < 6; ++s) {
                const int yy = y - 1 - s;
                if (yy < y0)
                    break;
                if (Mask(x, yy) == 0)
                    continue;
                const Colour c = At(x, yy);
                if (std::abs(c.lum - mean()) < ratioUp * 50 * full / 1000) {
                    taken.push_back(c);
                    ++added;
                }
            }
            added = 0;
            for (int s = vertical ? 0 : 1; s < 2 * n && added < n && taken.size() < 6; ++s) {
                const int xx = x - 1 - s;
                if (xx < x0)
                    break;
                if (Mask(xx, y) == 0)
                    continue;
                const Colour c = At(xx, y);
                if (std::abs(c.lum - mean()) < ratioLeft * 50 * full / 1000) {
                    taken.push_back(c);
                    ++added;
                }
            }
        }
        for (const auto& c : taken) {
            for (int i = 0; i < 3; ++i)
                sum[i] += c.c[i];
            ++weight;
        }
    }

    // Step f: weighted 3 x 3 neighbourhood, searching further right and down for clean pixels.
    void NeighbourhoodFill(int x, int y, Colour* place, bool* has, int64_t sum[3], int64_t& total) const
    {
        int64_t weight[9] = {0};
        int w = b;
        for (int p = 0; p < 9; ++p)
            if (has[p])
                weight[p] = w;
        auto search = [&](int p, int dx, int dy) {
            if (has[p])
                return;
            for (int d = 1; d < w; ++d) {
                const int xx = x + dx * (1 + d), yy = y + dy * (1 + d);
                if (xx >= W || yy >= H)
                    break;
                if (Mask(xx, yy) != 0) {
                    place[p] = At(xx, yy);
                    has[p] = true;
                    weight[p] = std::max(0, w - 5 * d / 4);
                    return;
                }
            }
        };
        search(5, 1, 0);
        search(7, 0, 1);
        while (!has[5] && !has[6] && !has[7] && !has[8] && w < 4 * b) {
            w *= 2;
            for (int p : {0, 1, 2, 3, 4})
                if (has[p])
                    weight[p] += b;
            search(5, 1, 0);
            search(7, 0, 1);
        }
        int largest = -1, smallest = full;
        for (int p = 0; p < 9; ++p)
            if (has[p]) {
                largest = std::max(largest, place[p].lum);
                smallest = std::min(smallest, place[p].lum);
            }
        if (largest >= 0 && largest - smallest > full * 10 / 100) {
            int nearer = 0, others = 0;
            for (int p = 0; p < 9; ++p)
                if (has[p])
                    (largest - place[p].lum < place[p].lum - smallest ? nearer : others)++;
            for (int p = 0; p < 9; ++p) {
                if (!has[p])
                    continue;
                if (nearer < others) {
                    if (place[p].lum > smallest + (largest - smallest) / 3)
                        weight[p] /= (others - nearer + 1);
                } else if (place[p].lum < smallest + 2 * (largest - smallest) / 3) {
                    weight[p] /= (nearer - others + 1);
                }
            }
        }
        for (int p = 0; p < 9; ++p)
            if (has[p] && weight[p] > 0) {
                for (int i = 0; i < 3; ++i)
                    sum[i] += weight[p] * place[p].c[i];
                total += weight[p];
            }
    }

    void RepairPixel(int x, int y, int mask)
    {
        // a. The 3 x 3 block where the mask is not 0 (repaired pixels included).
        Colour place[9];
        bool has[9];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int p = (dy + 1) * 3 + dx + 1;
                has[p] = Mask(x + dx, y + dy) != 0;
                if (has[p])
                    place[p] = At(x + dx, y + dy);
            }
        // b, c. Direction, unless the defect is weak. A weak defect keeps its own shade with the
        // fill's brightness where it can (KeepOwnShade), and one that reaches the directional fill
        // without a measurement works with the last measured pixel's differences.
        int dh = m_lastDh, dv = m_lastDv;
        bool directional = false;
        if (Ir(x, y) <= t1) {
            Measure(x, y, dh, dv);
            m_lastDh = dh;
            m_lastDv = dv;
            directional = Directional(dh, dv);
        }
        int64_t sum[3] = {0, 0, 0}, weight = 0;
        bool vertical = false;
        bool directionalFill = false;
        if (directional) {
            vertical = dv < dh;
            Remember(x, y, vertical);
            directionalFill = true;
        } else if (m_bRemembered && std::abs(y - m_ry) < g / 2 && std::abs(x - m_rx) < g / 2) {
            vertical = m_bVertical;  // d. near a remembered choice
            directionalFill = true;
        } else if (mask == 1) {
            vertical = dv >= 0 && dh >= 0 && dv < dh;
            Remember(x, y, vertical);
            directionalFill = true;
        }
        if (directionalFill)
            DirectionalFill(x, y, mask, vertical, dh, dv, place, has, sum, weight);
        else
            NeighbourhoodFill(x, y, place, has, sum, weight);
        // g. Nothing collected: the upper and left neighbours, else the pixel's own colour.
        if (weight == 0) {
            if (has[1] && y > y0) {
                for (int i = 0; i < 3; ++i)
                    sum[i] += place[1].c[i];
                ++weight;
            }
            if (has[3] && x > x0) {
                for (int i = 0; i < 3; ++i)
                    sum[i] += place[3].c[i];
                ++weight;
            }
            if (weight == 0) {
                const Colour own = At(x, y);
                for (int i = 0; i < 3; ++i)
                    sum[i] = own.c[i];
                weight = 1;
            }
        }
        int fill[3];
        for (int i = 0; i < 3; ++i)
            fill[i] = static_cast<int>(std::clamp<int64_t>(((sum[i] * 10) / weight + 5) / 10, 0, full - 1));
        if (Ir(x, y) > t1)
            KeepOwnShade(At(x, y), fill);
        // h. The fill (or the pixel's own shade at the fill's brightness) goes into the RGB band as
        // it is, and raised by 2 % (2.5 % at 8 bits; a third of that in the darkest 7 %) into the
        // output band. The raise belongs to the repair as tuned on real film; simulated scans lack
        // what it makes up for and show the raised specks a little bright (bench/README.md gives
        // the figures with and without it).
        uint8_t* rgbRow = m_rgb.Row(y);
        uint8_t* outRow = m_out.Row(y);
        for (int i = 0; i < 3; ++i) {
            const int v = fill[i];
            const int raised = IsdrOutputRaise(v, m_wide ? 16 : 8);
            if (m_wide) {
                reinterpret_cast<uint16_t*>(rgbRow)[3 * x + i] = static_cast<uint16_t>(v);
                reinterpret_cast<uint16_t*>(outRow)[3 * x + i] = static_cast<uint16_t>(raised);
            } else {
                rgbRow[3 * x + i] = static_cast<uint8_t>(v);
                outRow[3 * x + i] = static_cast<uint8_t>(raised);
            }
        }
        m_mask[static_cast<size_t>(y) * W + x] = 2;
    }

    // A weak defect (infrared above t1: a pixel marked by spreading next to a speck, or a faint
    // shadow of one) still shows the picture: dust dims its three channels alike at most, so its
    // own colour holds the shade (hue, saturation and the film grain) and only its brightness may
    // be off. Such a pixel keeps its shade with the fill's brightness: its own colour scaled to lie
    // nearest the fill (least squares over the three channels). A plain fill would replace the
    // grain the neighbours cannot know, leaving the spread ring around every speck smoother than
    // the film. The fill stays as it is when the pixel is too dark for its shade to be read (under
    // 8 % of the fill's luminance, under 1 % of full scale, or so dim that one level of it would
    // become more than 1 % of full scale) or when the scaled colour strays more than 10 % of full
    // scale from the fill in a channel (a colour of its own, or a fill from across an edge).
    // Deeper defects take the fill as it is.
    void KeepOwnShade(const Colour& own, int fill[3]) const
    {
        const int64_t fillLum = (299 * int64_t(fill[0]) + 587 * int64_t(fill[1]) + 114 * int64_t(fill[2])) / 1000;
        const int64_t ownLum = own.lum;
        if (ownLum * 100 < full || ownLum * 100 < fillLum * 8 || fillLum * 100 > ownLum * full)
            return;
        int64_t num = 0, den = 0;
        for (int i = 0; i < 3; ++i) {
            num += int64_t(own.c[i]) * fill[i];
            den += int64_t(own.c[i]) * own.c[i];
        }
        int scaled[3];
        for (int i = 0; i < 3; ++i) {
            scaled[i] = static_cast<int>(std::min<int64_t>((2 * own.c[i] * num + den) / (2 * den), full - 1));
            if (std::abs(scaled[i] - fill[i]) > full / 10)
                return;
        }
        for (int i = 0; i < 3; ++i)
            fill[i] = scaled[i];
    }

    void Remember(int x, int y, bool vertical)
    {
        m_bRemembered = true;
        m_bVertical = vertical;
        m_rx = x;
        m_ry = y;
    }

    const CIP_RawImg& m_ir;
    CIP_RawImg& m_rgb;
    std::vector<uint16_t>& m_mask;
    CIP_RawImg& m_out;
    const int W, H;
    const bool m_wide;
    const int full;
    int L = 0, n = 0, b = 0, kSamples = 0, g = 0;
    int64_t T0 = 0, t1 = 0, t2 = 0;
    bool opaque = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int m_lastDh = -1, m_lastDv = -1;
    bool m_bRemembered = false, m_bVertical = false;
    int m_rx = 0, m_ry = 0;
};
}  // namespace

int IsdrRepair(const CIP_RawImg& ir, CIP_RawImg& rgb, std::vector<uint16_t>& mask, CIP_RawImg& out)
{
    if (ir.m_iChannels != 1 || !ir.m_pData)
        return IP_ISDR_NOT_ONE_CHANNEL;
    if (rgb.m_iChannels != 3 || out.m_iChannels != 3 || !rgb.m_pData || !out.m_pData ||
        rgb.m_iWidth != ir.m_iWidth || rgb.m_iHeight != ir.m_iHeight || out.m_iWidth != ir.m_iWidth ||
        out.m_iHeight != ir.m_iHeight || rgb.m_iBits != ir.m_iBits || out.m_iBits != ir.m_iBits ||
        mask.size() != static_cast<size_t>(ir.m_iWidth) * ir.m_iHeight)
        return IP_ERR_FORMAT;
    return Repairer(ir, rgb, mask, out).Run();
}
