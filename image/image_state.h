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

// Empties the frame list and puts every value above back to its start value.
void ResetImageState();
