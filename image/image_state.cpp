/*
 * Holds the process-wide frame list, current frame index and zoom state, with helpers that find
 * frames, step the zoom and reset everything, including the edit-file state.
 */
#include "image/image_state.h"

#include <algorithm>
#include <cmath>

#include "image/edit_file.h"
#include "image/orvik_image.h"

std::vector<std::unique_ptr<OrvikImage>> g_lstFrames;
int32_t g_nCurrentFrame = -1;
int32_t g_nZoomLevel = 1;
uint8_t g_bZoomFit = 0;
int32_t g_nExposurePercent = 100;
int32_t g_nViewerWidth = 0;
int32_t g_nViewerHeight = 0;

namespace {
OrvikFilmIndexSource g_filmIndexSource = nullptr;
}  // namespace

void SetFilmIndexSource(OrvikFilmIndexSource source) { g_filmIndexSource = source; }

// Without a registered source the film index is 0.
int32_t CurrentFilmIndex() { return g_filmIndexSource ? g_filmIndexSource() : 0; }

OrvikImage* CurrentFrame()
{
    if (g_nCurrentFrame < 0 || static_cast<size_t>(g_nCurrentFrame) >= g_lstFrames.size())
        return nullptr;
    return g_lstFrames[static_cast<size_t>(g_nCurrentFrame)].get();
}

bool StepZoom(int step)
{
    // Step 0 selects fit at level 1. A negative step out of fit keeps the level and only leaves
    // fit, so level 2 in fit with step -1 gives level 2 unfitted. Other steps clamp to 1..3, so
    // step +1 at level 3 changes nothing and returns false.
    const int level = step == 0 ? 1 : std::clamp(g_nZoomLevel + (g_bZoomFit && step < 0 ? 0 : step), 1, 3);
    const uint8_t fit = step == 0 ? 1 : 0;
    if (level == g_nZoomLevel && fit == g_bZoomFit)
        return false;
    g_nZoomLevel = level;
    g_bZoomFit = fit;
    if (OrvikImage* frame = CurrentFrame())
        frame->Refresh(level);
    return true;
}

double DisplayZoom()
{
    const OrvikImage* frame = CurrentFrame();
    if (g_bZoomFit && frame)
        return frame->DisplayScale();
    // Outside fit mode the scale is the whole zoom level, at least 1.
    return std::max(1, g_nZoomLevel);
}

int32_t ZoomPercent()
{
    const OrvikImage* frame = CurrentFrame();
    if (!g_bZoomFit || !frame)
        return g_nZoomLevel * 100;
    return static_cast<int32_t>(std::lround(frame->DisplayScale() * 100));
}

OrvikImage* FindFrame(int32_t frameNumber)
{
    for (auto& f : g_lstFrames)
        if (f->m_nFrameNumber == frameNumber)
            return f.get();
    return nullptr;
}

void ClearFrames()
{
    g_lstFrames.clear();
    g_nCurrentFrame = -1;
}

void ResetImageState()
{
    ClearFrames();
    g_nZoomLevel = 1;
    g_bZoomFit = 0;
    g_nExposurePercent = 100;
    g_nViewerWidth = 0;
    g_nViewerHeight = 0;
    ResetEditFileState();
}
