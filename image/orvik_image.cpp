/*
 * Implements the frame record: loading the prescan preview and base pictures from raw files in the
 * working folder, building the display, selection and thumbnail pictures for the viewer, and an
 * edit history grouped into undo steps. LoadPreview fills m_imgCorrected and m_imgBase, then
 * ApplyExposure builds the exposure tables and refreshes. Refresh goes through RefreshFrom, which
 * sizes the display picture, may run the exposure tables and the image-process chain through
 * working files, then cuts and edits each selection's picture and draws the thumbnail. AddEdit,
 * Undo, Redo and Revert change m_lstEdits, m_vStepStarts and m_vRedo, and each of them ends with a
 * refresh.
 */
#include "image/orvik_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/globals.h"
#include "app/log.h"
#include "image/image_state.h"
#include "image/modify_crop.h"
#include "image/modify_geometry.h"
#include "imageproc/image_process.h"
#include "settings/settings.h"

namespace {

// No separator is added, so the working folder string has to end with one.
std::string WorkPath(const std::string& name) { return NarrowPath(g_strWorkDir) + name; }

// A path given relative is taken in the working folder.
std::string PreviewPath(const wxString& path)
{
    const std::string narrow = NarrowPath(path);
    // An empty path stays empty, so fopen fails and LoadPreview falls back to a white picture.
    if (narrow.empty() || std::filesystem::path(narrow).is_absolute())
        return narrow;
    return WorkPath(narrow);
}

// The weights add up to 0.9999, so white (255, 255, 255) gives 254.97, which truncates to 254.
uint8_t Grey(int r, int g, int b) { return static_cast<uint8_t>(0.587 * g + 0.2989 * r + 0.114 * b); }

// Assumes three bytes per pixel packed with no row padding; each pixel's grey value goes into all
// three samples.
void MakeGrey(OrvikPicture& img)
{
    uint8_t* p = img.GetData();
    const size_t n = static_cast<size_t>(img.GetWidth()) * static_cast<size_t>(img.GetHeight());
    for (size_t i = 0; i < n; ++i, p += 3)
        p[0] = p[1] = p[2] = Grey(p[0], p[1], p[2]);
}

// Sizes below 1 are raised to 1, so the pixel counts worked out from the picture are never zero.
OrvikPicture BlackPicture(int32_t width, int32_t height)
{
    return OrvikPicture(std::max(1, width), std::max(1, height), true);
}

// Only a failed open returns false; a short read leaves the rest of `out` as it was and still
// returns true.
bool ReadRaw(const std::string& path, uint8_t* out, size_t bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    (void)!std::fread(out, 1, bytes, f);
    std::fclose(f);
    return true;
}

// The cast truncates toward zero: 0.05 × 1023 = 51.15 gives 51.
int32_t Truncated(double v) { return static_cast<int32_t>(v); }

}  // namespace

OrvikImage::OrvikImage(int32_t width, int32_t height, int32_t previewResolution)
{
    TakeScanSettings(previewResolution);
    AddDefaultSelection(width, height, previewResolution);
}

OrvikImage::~OrvikImage()
{
    // The history's edits go first: a selection edit may still hold a selection of its own.
    m_lstEdits.clear();
    m_lstSelections.clear();
}

void OrvikImage::TakeScanSettings(int32_t previewResolution)
{
    const int ft = FilmTypeIndex();
    m_nPreviewDPI = previewResolution;
    // The film type's default DPI, when enabled, replaces both scan and output DPI; otherwise both
    // come from the global settings.
    if (g_bEnableDefaultDPI[ft]) {
        m_nScanDPI = g_nDefaultDPI[ft];
        m_nOutputDPI = g_nDefaultDPI[ft];
    } else {
        m_nScanDPI = g_nDPI;
        m_nOutputDPI = g_nOutputDPI;
    }
    m_nColorDepth = g_nColorDepth;
    m_nSpeedMode = g_nSpeedMode;
}

OrvikFixedCrop FixedCropRect(int filmType, int32_t width, int32_t height)
{
    // An out-of-range film type takes the nearest valid entry.
    const int ft = std::clamp(filmType, 0, kFilmTypeCount - 1);
    // Fractions of the picture, worked in single precision like the settings.
    const float x = g_fAutoCropX[ft], y = g_fAutoCropY[ft];
    const float w = g_fAutoCropWidth[ft], h = g_fAutoCropHeight[ft];
    auto unit = [](float v) { return std::min(1.0f, std::max(0.0f, v)); };
    // Example: x 0.25 with width −0.25 gives x0 0 and x1 0.25; on a picture 800 wide that makes
    // left 0 and right 200.
    const float x0 = unit(std::min(x, x + w)), x1 = unit(std::max(x, x + w));
    const float y0 = unit(std::min(y, y + h)), y1 = unit(std::max(y, y + h));
    OrvikFixedCrop c;
    // The products are truncated, and right or bottom equals the full size when the fraction
    // reaches 1.
    c.left = static_cast<int32_t>(x0 * static_cast<float>(width));
    c.right = static_cast<int32_t>(x1 * static_cast<float>(width));
    c.top = static_cast<int32_t>(y0 * static_cast<float>(height));
    c.bottom = static_cast<int32_t>(y1 * static_cast<float>(height));
    return c;
}

void OrvikImage::AddDefaultSelection(int32_t width, int32_t height, int32_t resolution)
{
    // The selection starts out covering the given size; only with AutoCrop set are its edges
    // replaced by the fixed crop.
    auto sel = std::make_unique<OrvikSelection>(width, height, resolution);
    const int ft = FilmTypeIndex();
    if (g_bAutoCrop[ft]) {
        const OrvikFixedCrop c = FixedCropRect(ft, width, height);
        sel->m_nLeft = c.left;
        sel->m_nRight = c.right;
        sel->m_nTop = c.top;
        sel->m_nBottom = c.bottom;
    }
    m_lstSelections.push_back(std::move(sel));
}

void OrvikImage::ResetSelections()
{
    ForgetUndoHistory();
    // The edits are destroyed before the selections, in the same order as in the destructor.
    m_lstEdits.clear();
    m_lstSelections.clear();
    // Without a corrected picture the default selection is 0 x 0.
    const int32_t w = m_imgCorrected.IsOk() ? m_imgCorrected.GetWidth() : 0;
    const int32_t h = m_imgCorrected.IsOk() ? m_imgCorrected.GetHeight() : 0;
    AddDefaultSelection(w, h, m_nPreviewDPI);
    m_nCurrentSelection = 0;
    m_bSelected = 1;
}

void OrvikImage::LoadPreview(int32_t width, int32_t height, const wxString& path, int32_t bits, bool blackAndWhite)
{
    OrvikPicture picture = BlackPicture(width, height);
    OrvikPicture base = BlackPicture(width, height);
    // On failure the record keeps whatever pictures it had before.
    if (!picture.IsOk() || !base.IsOk()) {
        ORVIK_LOG(wxString::Format("no memory for a preview of %d x %d", width, height), LOG_ERROR);
        return;
    }
    // The count comes from the picture's own size, which BlackPicture raised to at least 1 x 1.
    const size_t pixels = static_cast<size_t>(picture.GetWidth()) * static_cast<size_t>(picture.GetHeight());
    ORVIK_LOG(path, LOG_MESSAGE);
    FILE* f = std::fopen(PreviewPath(path).c_str(), "rb");
    // At 16 bits each row holds 6 bytes per pixel, low byte first, scaled to 8 bits: 0x8000 =
    // 32768 gives 32768 / 65535 × 255 = 127.5, which truncates to 127.
    if (f && bits == 16) {
        std::vector<uint8_t> row(static_cast<size_t>(picture.GetWidth()) * 6);
        uint8_t* out = picture.GetData();
        for (int y = 0; y < picture.GetHeight(); ++y) {
            const size_t got = std::fread(row.data(), 1, row.size(), f);
            // `i + 1 < got` drops a lone trailing byte, so no sample is built from half a value.
            for (size_t i = 0; i + 1 < got; i += 2)
                *out++ = static_cast<uint8_t>((row[i] | (row[i + 1] << 8)) / 65535.0 * 255.0);
            // A short row ends the read; the rows not yet filled stay as BlackPicture made them.
            if (got < row.size())
                break;
        }
        std::fclose(f);
        if (blackAndWhite)
            MakeGrey(picture);
    } else if (f) {
        (void)!std::fread(picture.GetData(), 1, pixels * 3, f);
        std::fclose(f);
        if (blackAndWhite)
            MakeGrey(picture);
    } else {
        // The placeholder is written for new frames before any prescan, so its absence is not
        // logged.
        if (path != "xxxx.raw") {
            if (FILE* info = std::fopen(WorkPath("preview_info.txt").c_str(), "a+t")) {
                std::fprintf(info, "open file failed : %s\r\n", NarrowPath(path).c_str());
                std::fputs("\n", info);
                std::fclose(info);
            }
        }
        // A missing preview shows as white rather than as the allocated picture.
        std::fill(picture.GetData(), picture.GetData() + pixels * 3, 255);
    }
    m_imgCorrected = picture;
    m_imgDisplaySource = picture.Copy();

    // The base is read whatever happened above; the result is ignored, so a missing file leaves
    // the base as BlackPicture made it.
    ReadRaw(WorkPath("preview_sdkRGB.tem"), base.GetData(), pixels * 3);
    m_imgBase = base;

    // ApplyExposure ends with Refresh, so the display is rebuilt from the new base.
    ApplyExposure(g_nExposurePercent);
}

void OrvikImage::DisplaySourceSize(int32_t width, int32_t height, int32_t zoom, int32_t viewerWidth,
                                   int32_t viewerHeight, int32_t& outWidth, int32_t& outHeight, bool fit)
{
    outWidth = width;
    outHeight = height;
    // Sizes stay unchanged for a zoom level other than 1, with no viewer, for an empty picture, or
    // when the picture already fits and `fit` is off; at higher zoom RefreshFrom then multiplies
    // the full size.
    if (zoom != 1 || viewerWidth <= 0 || viewerHeight <= 0 || width <= 0 || height <= 0 ||
        (!fit && width <= viewerWidth && height <= viewerHeight))
        return;
    // Scaled to fit the viewer with its aspect kept (not halved: a picture a few pixels too tall,
    // as a quarter turn often leaves it, would otherwise drop to half the viewer), but never below
    // 100 pixels on its shorter side.
    const int64_t W = width, H = height;
    int64_t w, h;
    // Aspects are compared by cross-multiplying in 64 bits. Example: 4000 x 3000 in an 800 x 800
    // viewer has 4000 × 800 > 3000 × 800, so the width limits: w 800, h 3000 × 800 / 4000 = 600.
    if (W * viewerHeight <= H * viewerWidth)
        h = viewerHeight, w = W * viewerHeight / H;
    else
        w = viewerWidth, h = H * viewerWidth / W;
    // Example: 4000 x 100 in 800 x 600 first gives 800 x 20; 20 is below the floor of 100, so h
    // becomes 100 and w 4000 × 100 / 100 = 4000, wider than the viewer.
    const int64_t shorter = std::min(W, H), floor = std::min<int64_t>(100, shorter);
    if (std::min(w, h) < floor) {
        if (W <= H)
            w = floor, h = H * floor / W;
        else
            h = floor, w = W * floor / H;
    }
    outWidth = static_cast<int32_t>(w);
    outHeight = static_cast<int32_t>(h);
}

double OrvikImage::DisplayScale() const
{
    // Before the first refresh, or when the measured width is zero, the scale is 1.
    if (m_nUnzoomedWidth <= 0 || !m_imgDisplay.IsOk())
        return 1.0;
    // Example: a 4000-wide picture fitted to 800 gives an unzoomed width of 800; at zoom 2 the
    // source is not reduced, the display is 8000 wide and the scale is 10.
    return static_cast<double>(m_imgDisplay.GetWidth()) / m_nUnzoomedWidth;
}

// The base picture is shown with the exposure tables and the automatic corrections applied.
void OrvikImage::Refresh(int32_t zoom) { RefreshFrom(m_imgBase, zoom, true); }

void OrvikImage::RefreshCorrected()
{
    // The corrected picture is kept as the prescan left it; the frame's turns and flips act on the
    // base picture, so they are applied to it here, in order, for the picture to match the frame's
    // selections.
    OrvikPicture source = m_imgCorrected;
    // Geometric edits are applied in history order; every other kind of edit is skipped.
    for (const auto& edit : m_lstEdits)
        if (const auto* geometric = dynamic_cast<const OrvikImageModify_Geometric*>(edit.get()))
            source = geometric->Transform(source);
    RefreshFrom(source, g_nZoomLevel, false);
}

void OrvikImage::RefreshFrom(const OrvikPicture& source, int32_t zoom, bool corrections)
{
    // A zoom level below 1 is treated as 1.
    const int32_t z = std::max(1, zoom);
    // Without a source, every derived picture and bitmap is dropped, yet the record still counts
    // as refreshed.
    if (!source.IsOk()) {
        m_imgDisplaySource = OrvikPicture();
        m_imgDisplay = OrvikPicture();
        m_pDisplayBitmap.reset();
        m_pThumbnail.reset();
        m_bRefreshed = 1;
        return;
    }
    int32_t sw = 0, sh = 0, plainHeight = 0;
    // This call only measures the zoom-1 width without fitting, for DisplayScale; the height it
    // gives is not used.
    DisplaySourceSize(source.GetWidth(), source.GetHeight(), 1, g_nViewerWidth, g_nViewerHeight, m_nUnzoomedWidth,
                      plainHeight);
    // Fitting applies only at zoom level 1.
    DisplaySourceSize(source.GetWidth(), source.GetHeight(), z, g_nViewerWidth, g_nViewerHeight, sw, sh,
                      g_bZoomFit != 0 && z == 1);
    m_imgDisplaySource = sw == source.GetWidth() && sh == source.GetHeight()
                             ? source.Copy()
                             : source.Scale(sw, sh);
    // Zoom enlarges the display source by the whole factor z in both directions.
    m_imgDisplay = z == 1 ? m_imgDisplaySource.Copy() : m_imgDisplaySource.Scale(sw * z, sh * z);
    if (corrections)
        ProcessDisplayPicture(m_imgDisplay);
    m_pDisplayBitmap = MakeScreenBitmap(m_imgDisplay);
    // This has to follow the display rebuild, since selections are rescaled to the display
    // picture's width and cut from it.
    UpdateSelectionPictures(-1);

    // Every selection's bitmap drawn at its place over the display picture, scaled to 70 x 61.
    OrvikPicture composite = m_imgDisplay.Copy();
    // Selections are pasted in list order, so later ones cover earlier ones where they overlap.
    for (const auto& sel : m_lstSelections) {
        if (sel->m_imgShown.IsOk())
            composite.Paste(sel->m_imgShown, sel->m_nLeft, sel->m_nTop);
    }
    m_pThumbnail = MakeScreenBitmap(composite.Scale(70, 61));
    m_bRefreshed = 1;
}

void OrvikImage::ProcessDisplayPicture(OrvikPicture& picture)
{
    if (!picture.IsOk())
        return;
    // The geometry is set to the display picture's size at 8 bits for the file steps and restored
    // at the end, so callers see it unchanged.
    const IPRawGeometryT saved = RawGeometry();
    const int32_t w = picture.GetWidth(), h = picture.GetHeight();
    RawGeometry().width = w;
    RawGeometry().height = h;
    RawGeometry().bits = 8;

    uint8_t* p = picture.GetData();
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The exposure tables are applied before the pixels are written out for the chain.
    for (size_t i = 0; i < pixels; ++i, p += 3) {
        p[0] = m_abExposureR[p[0]];
        p[1] = m_abExposureG[p[1]];
        p[2] = m_abExposureB[p[2]];
    }

    IPRect rect;
    // The analysis rectangle leaves out 5% on each side: a width of 800 gives left 40 and right
    // 760.
    rect.left = Truncated(w * 0.05);
    rect.right = w - rect.left;
    rect.top = Truncated(h * 0.05);
    rect.bottom = h - rect.top;

    const std::string rgb = WorkPath("preview_sdkRGB.raw");
    if (FILE* f = std::fopen(rgb.c_str(), "w+b")) {
        (void)!std::fwrite(picture.GetData(), 1, pixels * 3, f);
        std::fclose(f);
    }
    CIP_ImageProcess& ip = IPAnalysis();
    const std::string gammacurve = WorkPath("preview_crop0_gammacurve.raw");
    const std::string gamma = WorkPath("preview_crop0_gamma.raw");
    const std::string gamma2 = WorkPath("preview_crop0_gamma2.raw");
    const std::string autocontrast = WorkPath("preview_crop0_autocontrast.raw");
    const int filmIndex = CurrentFilmIndex();
    const bool balanced = m_bAutoBalance || m_bAutoColor;

    // Each step works on the last file that was really written, so a step that fails passes its
    // input on and no stale file from an earlier refresh is ever read back.
    std::string current = rgb;
    // GammaCurve and AutoContrast signal success with a true value, FilmTermGamma with 0.
    if (ip.GammaCurve(current.c_str(), gammacurve.c_str(), rect))
        current = gammacurve;
    // The gamma table is saved whether or not GammaCurve succeeded, under a name built from the
    // film index and 0.
    ip.SaveGammaTable(WorkPath(wxString::Format("gammacurve_%d_%d.tab", filmIndex, 0).ToStdString()).c_str());
    // With auto balance or auto colour on, modes 0 and 2 are used; otherwise 1 and 3.
    if (ip.FilmTermGamma(current.c_str(), balanced ? 0 : 1, gamma.c_str()) == 0)
        current = gamma;
    if (ip.FilmTermGamma(current.c_str(), balanced ? 2 : 3, gamma2.c_str()) == 0)
        current = gamma2;
    if (ip.AutoContrast(current.c_str(), autocontrast.c_str(), rect))
        current = autocontrast;
    // The picture is read back only when some step produced a file; otherwise it keeps the
    // exposure-mapped pixels.
    if (current != rgb)
        ReadRaw(current, picture.GetData(), pixels * 3);
    RawGeometry() = saved;
}

void OrvikImage::UpdateSelectionPictures(int32_t index)
{
    if (!m_imgDisplay.IsOk())
        return;
    const int32_t W = m_imgDisplay.GetWidth(), H = m_imgDisplay.GetHeight();
    for (size_t i = 0; i < m_lstSelections.size(); ++i) {
        OrvikSelection& sel = *m_lstSelections[i];
        // The width ratio serves both axes.
        if (sel.m_nRefWidth > 0 && sel.m_nRefWidth != W)
            sel.Rescale(static_cast<double>(W) / sel.m_nRefWidth);
        // Every selection takes the new reference size, even one not rebuilt below, so each is
        // rescaled only once per size change.
        sel.m_nRefWidth = W;
        sel.m_nRefHeight = H;
        if (index != -1 && static_cast<size_t>(index) != i)
            continue;

        int32_t cw = sel.m_nRight - sel.m_nLeft, ch = sel.m_nBottom - sel.m_nTop;
        // A width or height below 1 gains one, and the clamping below still keeps at least one
        // pixel.
        if (cw < 1)
            cw += 1;
        if (ch < 1)
            ch += 1;
        // Kept inside the display picture, at least one pixel.
        const int32_t x0 = std::min(std::max(sel.m_nLeft, 0), W - 1);
        const int32_t y0 = std::min(std::max(sel.m_nTop, 0), H - 1);
        // Example: W 100, left 95, width 20 gives x0 95 and x1 100, 5 pixels; left 150 gives x0 99
        // and x1 100.
        const int32_t x1 = std::min(std::max(static_cast<int32_t>(std::min<int64_t>(int64_t{sel.m_nLeft} + cw, W)), x0 + 1), W);
        const int32_t y1 = std::min(std::max(static_cast<int32_t>(std::min<int64_t>(int64_t{sel.m_nTop} + ch, H)), y0 + 1), H);
        sel.m_imgPicture = m_imgDisplay.GetSubImage(x0, y0, x1 - x0, y1 - y0);
        // The selection's edits run in list order on its freshly cut picture; null entries are
        // skipped.
        for (OrvikImageModify* edit : sel.m_lstEdits) {
            if (edit)
                edit->ApplyToPicture(sel.m_imgPicture);
        }
        sel.m_imgShown = sel.m_imgPicture.Copy();
        sel.m_pBitmap = MakeScreenBitmap(sel.m_imgShown);
    }
}

void OrvikImage::AddEdit(std::unique_ptr<OrvikImageModify> edit, bool sameStep)
{
    if (!edit)
        return;
    // `sameStep` on an empty history still opens a step, so Undo always has a start for the first
    // edit.
    if (!sameStep || m_lstEdits.empty()) {
        // The step starts at the index the new edit is about to take.
        m_vStepStarts.push_back(m_lstEdits.size());
        // A new step makes the undone steps unreachable, so they are released.
        m_vRedo.clear();
    }
    // Attach runs before the edit joins the history.
    edit->Attach(*this);
    m_lstEdits.push_back(std::move(edit));
    Refresh(g_nZoomLevel);
}

void OrvikImage::ForgetUndoHistory()
{
    m_vStepStarts.clear();
    m_vRedo.clear();
}

bool OrvikImage::Undo()
{
    if (m_lstEdits.empty())
        return false;
    // Step starts past the end belong to edits taken away by other means; without a step start the
    // last edit is a step of its own.
    while (!m_vStepStarts.empty() && m_vStepStarts.back() >= m_lstEdits.size())
        m_vStepStarts.pop_back();
    // Without a step start, only the last edit is undone.
    size_t start = m_lstEdits.size() - 1;
    if (!m_vStepStarts.empty()) {
        start = m_vStepStarts.back();
        m_vStepStarts.pop_back();
    }
    std::vector<UndoneEdit> step;
    while (m_lstEdits.size() > start) {
        UndoneEdit undone;
        undone.edit = std::move(m_lstEdits.back());
        m_lstEdits.pop_back();
        OrvikImageModify* e = undone.edit.get();
        OrvikSelection* sel = nullptr;
        // The crop's index and rectangle are taken before Detach, so they describe the selection
        // list as the edit left it.
        if (auto* add = dynamic_cast<OrvikImageModify_CropAdd*>(e))
            sel = add->m_pSelection;
        else if (auto* rect = dynamic_cast<OrvikImageModify_CropRect*>(e))
            sel = rect->m_pSelection;
        else if (auto* colour = dynamic_cast<OrvikImageModifyColour*>(e))
            sel = colour->m_pSelection;
        undone.selection = IndexOfSelection(sel);
        // An edit whose selection is not in the list keeps index −1 and no saved rectangle.
        if (sel && undone.selection >= 0)
            undone.geometry = sel->CopyGeometry();
        e->Detach(*this);
        if (auto* del = dynamic_cast<OrvikImageModify_CropDel*>(e))  // the crop back is the current one
            m_nCurrentSelection = std::min(del->m_nIndex, static_cast<int32_t>(m_lstSelections.size()) - 1);
        step.push_back(std::move(undone));
    }
    // The step is stored newest first; Redo walks it in reverse.
    m_vRedo.push_back(std::move(step));
    // The current index is pulled back to 0 when the list has become shorter than it.
    if (m_nCurrentSelection >= static_cast<int32_t>(m_lstSelections.size()))
        m_nCurrentSelection = 0;
    Refresh(g_nZoomLevel);
    return true;
}

bool OrvikImage::Redo()
{
    if (m_vRedo.empty())
        return false;
    std::vector<UndoneEdit> step = std::move(m_vRedo.back());
    m_vRedo.pop_back();
    // The redone step opens at the current end, so a later Undo removes exactly this step again.
    m_vStepStarts.push_back(m_lstEdits.size());
    // Reverse order re-attaches the edits oldest first, the order they were first added in.
    for (auto it = step.rbegin(); it != step.rend(); ++it) {
        OrvikImageModify* e = it->edit.get();
        const int32_t index = it->selection;
        const int32_t count = static_cast<int32_t>(m_lstSelections.size());
        if (dynamic_cast<OrvikImageModify_CropAdd*>(e)) {
            // The crop comes back at the end of the list, where the viewer made it.
            auto sel = std::make_unique<OrvikSelection>(it->geometry.CopyGeometry());
            m_lstSelections.push_back(std::move(sel));
            // `count` was taken before the push, so it is the new crop's index.
            m_nCurrentSelection = count;
        } else if (auto* del = dynamic_cast<OrvikImageModify_CropDel*>(e)) {
            // Undoing the deletion put the crop back where it was: the same one goes again.
            m_nCurrentSelection = std::min(del->m_nIndex, count - 1);
        } else if (index >= 0 && index < count) {
            m_nCurrentSelection = index;
        }
        if (auto* colour = dynamic_cast<OrvikImageModifyColour*>(e))
            colour->m_nKind = 1;  // attaching counts the kind up again
        e->Attach(*this);
        // After Attach the crop's rectangle and reference size are set back to the saved ones; the
        // bounds are checked against the list as Attach left it.
        if (dynamic_cast<OrvikImageModify_CropRect*>(e) && index >= 0 && index < static_cast<int32_t>(m_lstSelections.size())) {
            OrvikSelection& sel = *m_lstSelections[static_cast<size_t>(index)];
            const OrvikSelection& g = it->geometry;
            sel.m_nLeft = g.m_nLeft;
            sel.m_nTop = g.m_nTop;
            sel.m_nRight = g.m_nRight;
            sel.m_nBottom = g.m_nBottom;
            sel.m_nRefWidth = g.m_nRefWidth;
            sel.m_nRefHeight = g.m_nRefHeight;
        }
        m_lstEdits.push_back(std::move(it->edit));
    }
    Refresh(g_nZoomLevel);
    return true;
}

void OrvikImage::Revert()
{
    // Nothing to do when there are no edits, the zoom level is 1 and fitting is off.
    if (m_lstEdits.empty() && g_nZoomLevel == 1 && !g_bZoomFit)
        return;
    g_nZoomLevel = 1;
    g_bZoomFit = 0;
    ForgetUndoHistory();
    // Edits are detached newest first, as in Undo, before being released.
    while (!m_lstEdits.empty()) {
        m_lstEdits.back()->Detach(*this);
        m_lstEdits.pop_back();
    }
    Refresh(1);
}

void OrvikImage::ApplyExposure(int32_t percent)
{
    // The same percentage goes to all three channels.
    const int triple[3] = {percent, percent, percent};
    IPAnalysis().BrightnessTable(triple, m_abExposureR, m_abExposureG, m_abExposureB);
    Refresh(g_nZoomLevel);
}

OrvikSelection* OrvikImage::CurrentSelection()
{
    // A negative or too large index gives null rather than reading outside the list.
    if (m_nCurrentSelection < 0 || static_cast<size_t>(m_nCurrentSelection) >= m_lstSelections.size())
        return nullptr;
    return m_lstSelections[static_cast<size_t>(m_nCurrentSelection)].get();
}

OrvikPicture OrvikImage::CurrentSelectionPicture()
{
    OrvikSelection* sel = CurrentSelection();
    return sel && sel->m_imgPicture.IsOk() ? sel->m_imgPicture.Copy() : OrvikPicture();
}

std::unique_ptr<OrvikSelection> OrvikImage::TakeSelection(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_lstSelections.size())
        return nullptr;
    std::unique_ptr<OrvikSelection> sel = std::move(m_lstSelections[static_cast<size_t>(index)]);
    // Erasing shifts later selections down one, so the current index is set back to 0.
    m_lstSelections.erase(m_lstSelections.begin() + index);
    m_nCurrentSelection = 0;
    return sel;
}

int32_t OrvikImage::IndexOfSelection(const OrvikSelection* sel) const
{
    // Linear search by pointer; a pointer not in the list gives −1.
    for (size_t i = 0; i < m_lstSelections.size(); ++i)
        if (m_lstSelections[i].get() == sel)
            return static_cast<int32_t>(i);
    return -1;
}

void OrvikImage::TakePrescanResult(const OrvikPrescanResult& r)
{
    LoadPreview(r.width, r.height, r.path, r.bits, r.blackAndWhite);
    m_bAutoColor = r.autoColor;
    m_bAutoBalance = r.autoBalance;
    m_bAutoExposure = r.autoExposure;
    m_bMultipleExposure = r.multipleExposure;
    m_nGEMLevel = r.gemLevel;
    m_nROCLevel = r.rocLevel;
    // The crops are appended, so each prescan adds to the list rather than replacing it.
    m_lstCrops.insert(m_lstCrops.end(), r.crops.begin(), r.crops.end());
    const int ft = FilmTypeIndex();
    // With AutoCrop set, the selections stay as AddDefaultSelection made them.
    if (g_bAutoCrop[ft])
        return;
    for (size_t i = 0; i < r.crops.size(); ++i) {
        OrvikSelection* sel = nullptr;
        // Only the first crop reuses the current selection; later crops, or the first when there
        // is no current selection, get new ones.
        if (i == 0)
            sel = CurrentSelection();
        if (!sel) {
            m_lstSelections.push_back(std::make_unique<OrvikSelection>());
            sel = m_lstSelections.back().get();
        }
        sel->m_nLeft = r.crops[i].left;
        sel->m_nTop = r.crops[i].top;
        sel->m_nRight = r.crops[i].right;
        sel->m_nBottom = r.crops[i].bottom;
        // The reference size is the prescan size, so UpdateSelectionPictures rescales these
        // selections to the display width on the next refresh.
        sel->m_nRefWidth = r.width;
        sel->m_nRefHeight = r.height;
        sel->m_nResolution = g_nPrescanDPI[ft];
    }
}

OrvikImage* AddOrRenewFrame(int32_t frameNumber, int32_t width, int32_t height, int32_t bits)
{
    const int ft = FilmTypeIndex();
    // An existing record is renewed in place, and the current frame index is left as it was.
    if (OrvikImage* frame = FindFrame(frameNumber)) {
        frame->ResetSelections();
        frame->TakeScanSettings(g_nPrescanDPI[ft]);
        // The placeholder normally does not exist, which gives a white preview with no log line.
        frame->LoadPreview(width, height, "xxxx.raw", bits, false);
        return frame;
    }
    auto frame = std::make_unique<OrvikImage>(width, height, g_nPrescanDPI[ft]);
    frame->m_nFrameNumber = frameNumber;
    frame->LoadPreview(width, height, "xxxx.raw", bits, false);
    g_lstFrames.push_back(std::move(frame));
    // The new record becomes the current frame.
    g_nCurrentFrame = static_cast<int32_t>(g_lstFrames.size()) - 1;
    return g_lstFrames.back().get();
}
