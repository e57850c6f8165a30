// The prescan: one low-resolution scan of the whole holder area, frame detection, optional rescans
// at each frame's own exposure, the colour and tone analysis per frame (leaving ".tab" tables for
// the final scan), the assembled preview "preview_final.raw", the report "preview_info.txt", and
// the hand-off of the preview and the crop list to the displayed image.
//
// Order of calls (the prescan progress dialog, and quorin-cli's prescan verb):
//   PreparePrescan(monitor)              GUI thread, before the thread starts
//   (new OrvikPrescan(monitor))->Start() the worker; it sets monitor->m_bFinished (and m_bFailed on
//                                        an abort), calls monitor->JobEnded() and deletes itself
//   wait for m_bFinished                 (and for !PrescanThreadsRunning() before the monitor goes)
//   PrescanHandOff(frameIndex)           only when neither m_bCancelled nor m_bFailed is set
//   PrescanCleanup()                     always ("*.raw" deleted unless engineer mode)
//
// The scan's preview re-analysis runs the same steps with RunPrescanSteps and options of its own.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/orvik_thread.h"
#include "image/crop_record.h"

class OrvikJobMonitor;
class OrvikScanner;

// ---- small rules (the model groups are flags of the model table, imageproc/model_facts.h) ----

// The infrared flag decided at the start of a prescan.
bool PrescanInfraredFlag(int model, int filmType, bool autoExposure, int scanMode, int holderKind);
// ScanParam format: 12, 8, 7 or 3.
int PrescanFormat(bool infrared, bool multipleExposure, int model);
// Small-image factor: 1 when width and height are both at least 512, else the smallest power of two
// from 2 with width x f and height x f both above 512.
int PrescanSmallImageFactor(int width, int height);
// Model 89's frame-position check on a colour prescan file (full path) of width x height, 8 or
// 16 bits. True when the frame sits where it should (or the image is too small to tell).
bool PrescanPositionCheck(const wxString& path, int width, int height, int bits);

// Band assembly of per-crop results (files in the working folder, all of one size): bands[0] is the
// base image and is changed in place; for each later band i, with W x H its size and B the bottom
// of crops[i - 1]'s rectangle, the rectangle left 1, top B + H / 36, right W - 1, bottom H - 1 is cut
// into `cutFormat` (%d = i) and pasted into the base at the same place. `debugImage` gets each cut's
// name without ".raw". False when a file cannot be read or written.
struct PrescanBand {
    wxString file;
    int32_t width = 0, height = 0, bits = 8;
};
bool PrescanAssembleBands(const std::vector<PrescanBand>& bands, const std::vector<IPCropRecord>& crops,
                          const char* cutFormat, const std::function<void(const wxString&)>& debugImage = nullptr);

// ---- the steps ----

// Differences of the scan's preview re-analysis from the prescan.
struct OrvikPrescanOptions {
    // The report: null opens "preview_info.txt" in the working folder ("w+b") for the run and closes
    // it; otherwise the lines go to this file, which the caller keeps open.
    FILE* report = nullptr;
    // Re-analysis timing lines ("Preview Scan Time: %d", ...) instead of the prescan's own.
    bool scanTimings = false;
    // "Free Memory : %lld M" (true) or "Free Memory : %lld" (false).
    bool freeMemoryUnit = true;
    // Output name of the balance stage ("%d" = crop index).
    wxString balanceName = "preview_crop%d_autobalance.raw";
    // Film-term message prefixes of the three FilmTermGamma calls (first, positive second, dark
    // gamma): for "Can not read the film term list" and for "No any film term list".
    wxString prefixListMissing[3] = {"8.", "9.", "10."};
    wxString prefixNoList[3] = {"8.", "9.", "10."};
    // Copy the assembled image to "preview_final.raw".
    bool writeFinal = true;
    // Debug image writer (name without ".raw", infrared file); empty: the prescan's own
    // ("preview_%02d_%02d_<name>.tif").
    std::function<void(const wxString& name, bool infrared)> debugImage;
    // The model-89 position check runs on the first pass (a re-run starts without it).
    bool positionCheck = true;

    // The options of the scan's preview re-analysis.
    static OrvikPrescanOptions Reanalysis(FILE* scanReport);
};

// What the steps leave besides the process-wide state.
struct OrvikPrescanRun {
    bool infrared = false;                   // the infrared flag at the end
    int32_t format = 3;                      // the prescan's ScanParam format
    wxString finalFile;                      // the assembled colour image (file name in the working folder)
    int32_t width = 0, height = 0, bits = 8; // its size
    int32_t debugCounter = 0;                // the debug-image counter after the run
    // Per rescan (auto-exposure path), in crop order: exposure triple, H and L sets, device block.
    std::vector<OrvikCropRecord> rescans;
};

enum class PrescanResult { Done, Aborted };

// The prescan algorithm, steps 1 to 12 (and 13, the report block). Does not touch the monitor's
// finished and failed flags: an Aborted result leaves the abort to the caller (the report is closed
// when the steps opened it). Tests m_bCancelled between stages. Message boxes go through `monitor`.
PrescanResult RunPrescanSteps(OrvikScanner& scanner, OrvikJobMonitor* monitor, const OrvikPrescanOptions& options,
                              OrvikPrescanRun& run);

// Preparation (GUI thread, before the thread starts): the adjustment state, the film type for the
// library, model 64's catalogue film, the holder format code and start frame, progress 0, the
// monitor's cancelled flag cleared, the film terms loaded (messages through `monitor`).
void PreparePrescan(OrvikJobMonitor* monitor);

// The prescan worker thread: runs the steps, then the end of the pipeline (report closed,
// "preview_final.raw", progress text cleared, finished flag; on an abort progress 100 and the failed
// flag first) and deletes itself.
class OrvikPrescan : public OrvikThread {
public:
    explicit OrvikPrescan(OrvikJobMonitor* dialog, int32_t debugCounter = 0);
    ~OrvikPrescan() override;

protected:
    void Entry() override;

private:
    OrvikJobMonitor* m_pDialog;
    int32_t m_nDebugCounter;
};

// True while an OrvikPrescan thread has not yet finished its last step (after m_bFinished and
// JobEnded): a front end that owns its monitor waits for this before destroying it.
bool PrescanThreadsRunning();

// The prescan of the current frame as the dialog runs it, for front ends without a dialog
// (quorin-cli, tests): PreparePrescan, the thread, wait for the end (calling `onTick` every `pollMs`),
// then the hand-off (when it succeeded) and the cleanup. True when the prescan neither failed nor
// was cancelled.
bool RunPrescanJob(OrvikJobMonitor* monitor, const std::function<void()>& onTick = nullptr, int pollMs = 20);

// Hand-off into the displayed image of device frame `frameIndex` (created when missing): the
// preview "preview_final.raw" with the controller's m_nWidth, m_nHeight, m_nBits, the flags and
// levels, the current crop list (replacing the frame's copy), and with AutoCrop off one selection
// per crop. Returns the frame record.
class OrvikImage;
OrvikImage* PrescanHandOff(int32_t frameIndex);
// The same into a record the caller has just made or renewed (the window's thumbnail panel does
// that right before the hand-off), so it is not renewed a second time.
void PrescanHandOffTo(OrvikImage& frame);

// Cleanup: every "*.raw" in the working folder deleted unless g_bEngineerMode is on.
void PrescanCleanup();

// Prescan debug image: in engineer mode the progress text becomes "Output Debug Image-" + name and
// the working file `name` + ".raw" is written as "preview_%02d_%02d_" (frame index, counter) + name
// + ".tif"; the counter grows on every call.
void PrescanDebugImage(const wxString& name, bool infrared, int32_t& counter);
