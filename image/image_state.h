// Process-wide values of the image model: the frame list and its current index, the zoom level, the
// exposure percentage and the viewer's drawing-area size. Reset between tests with ResetImageState.
// The frame records run their exposure tables and display corrections with the library's one
// analysis object (IPAnalysis).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class OrvikImage;

extern std::vector<std::unique_ptr<OrvikImage>> g_lstFrames;  // the frame list, owned
extern int32_t g_nCurrentFrame;     // index into the frame list, -1 when it is empty
extern int32_t g_nZoomLevel;        // 1, 2 or 3: the multiple at which display pictures are made
extern uint8_t g_bZoomFit;          // 1: display pictures fill the viewer (enlarged or reduced), level 1
extern int32_t g_nExposurePercent;  // 100 = as scanned
extern int32_t g_nViewerWidth;      // the viewer's drawing area, taken when the viewer is created;
extern int32_t g_nViewerHeight;     // 0 until then (no reduction of display pictures)

// The frame at the current index, or null.
OrvikImage* CurrentFrame();
// The frame made at device frame index `frameNumber`, or null.
OrvikImage* FindFrame(int32_t frameNumber);
// Empties the frame list (the front ends call it when they close the scanner); current index -1.
void ClearFrames();

// Where the display corrections ask for the holder position the scanner stands at (its film index,
// which names the gamma table they save for the scan). The front end that owns the scanner installs
// it; without one the index is 0.
using OrvikFilmIndexSource = int32_t (*)();
void SetFilmIndexSource(OrvikFilmIndexSource source);
int32_t CurrentFilmIndex();

// Zoom commands: `step` +1 / -1 moves the zoom level (1 to 3) and leaves the fitted view (from it,
// -1 gives level 1); 0 fits the picture to the viewer at level 1. The current frame is rebuilt at
// the new zoom. False when nothing changed (at a limit, or already fitted).
bool StepZoom(int step);
// Display-picture pixels per picture pixel as the rulers and the mouse read-out count them: the zoom
// level, or the fraction of a fitted picture.
double DisplayZoom();
// The zoom in percent of the picture at level 1 without fitting (200 at level 2; when fitted, what
// the current frame's display picture shows, 100 without a frame).
int32_t ZoomPercent();

// Empties the frame list and puts every value above back to its start value.
void ResetImageState();
