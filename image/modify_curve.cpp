/*
 * Applies the free curve edit to a display picture or to a raw scan file. In both cases lists
 * holding only their two end points are skipped. Each remaining list runs one pass, in the order
 * all, red, green, blue, through IP_Curve's own buffer or file routines. The file route first
 * checks that the path opens and points the library's working folder at the application's.
 */
#include "image/modify_curve.h"

#include <cstdio>

#include "app/globals.h"
#include "app/log.h"
#include "imageproc/raw_file.h"

void OrvikImageModify_Curve::ApplyToPicture(OrvikPicture& picture)
{
    // An unloaded picture or one without data is left as it is.
    if (!picture.IsOk() || !picture.GetData())
        return;
    for (int k = 0; k < 4; ++k) {
        if (m_aCurves[k].Points().size() > 2)
            m_aCurves[k].ApplyToBuffer8(picture.GetData(), ChannelOf(k), picture.GetWidth(), picture.GetHeight());
    }
}

bool OrvikImageModify_Curve::ApplyToFile(int32_t width, int32_t height, const char* path, int bits)
{
    if (!path || width <= 0 || height <= 0)
        return false;
    // Opens and closes the file at once only to test that it opens; the curve passes open it
    // themselves.
    if (FILE* f = IPOpenRegularFile(path, "rb"))
        std::fclose(f);
    else
        return false;
    // The curve's own streaming way puts "temp.raw" in the working folder too.
    if (!g_strWorkDir.empty())
        g_strIPWorkDir = NarrowPath(g_strWorkDir);
    bool ok = true;
    // A failed pass is logged but the remaining passes still run, and the result is false if any
    // pass failed.
    for (int k = 0; k < 4; ++k) {
        if (m_aCurves[k].Points().size() <= 2)
            continue;
        // The two IP_Curve file routines take their arguments in different orders.
        const bool pass = bits == 16 ? m_aCurves[k].ApplyToFile16(ChannelOf(k), path, width, height)
                                     : m_aCurves[k].ApplyToFile8(path, width, height, ChannelOf(k));
        if (!pass) {
            ORVIK_LOG(wxString::Format("curve: pass %d on %s failed", k, wxString::FromUTF8(path)), LOG_ERROR);
            ok = false;
        }
    }
    return ok;
}

// Progress is not reported, and width and height pass through unchanged.
bool OrvikImageModify_Curve::ApplyToFile8(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>*)
{
    return ApplyToFile(width, height, path, 8);
}

bool OrvikImageModify_Curve::ApplyToFile16(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>*)
{
    return ApplyToFile(width, height, path, 16);
}

std::unique_ptr<OrvikImageModify> OrvikImageModify_Curve::Clone() const
{
    // Rebuilds each of the four lists by adding the source points in order.
    auto copy = std::make_unique<OrvikImageModify_Curve>();
    for (int k = 0; k < 4; ++k)
        for (const IP_Curve::Point& p : m_aCurves[k].Points())
            copy->m_aCurves[k].AddPoint(p.x, p.y);
    return copy;
}
