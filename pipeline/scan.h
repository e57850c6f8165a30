// The final scan: OrvikScan turns the selections of the current holder frame into finished image
// files. Per selection it scans the area at the chosen resolution, cleans it (noise reduction,
// infrared dust removal), brings it upright, re-applies the prescan's tables for the nearest prescan
// crop, recomputes contrast on a reduced copy, sharpens, interpolates where the device cannot deliver
// the resolution, applies the user's edits and the net orientation, and writes a TIFF, a JPEG or (in
// host mode) the host result file. All intermediate images are files in the working folder.
//
// Front ends (the scan progress dialog, quorin-cli, tests) drive it through OrvikJobMonitor:
//   ScanPrepare(monitor);                 // GUI thread, before the thread
//   (new OrvikScan(monitor))->Start();    // the object deletes itself at the end of the job
//   ... poll monitor->m_bFinished / m_bFailed, g_nProgress, GetProgressText(), g_bDiskFull ...
//   wait until !ScanThreadsRunning()      // before the monitor goes away (JobEnded may still run)
//   ScanCleanup();                        // after the front end has closed
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/orvik_thread.h"
#include "pipeline/job_monitor.h"
#include "pipeline/scan_hooks.h"

class OrvikScan : public OrvikThread {
public:
    // `monitor` stands for the dialog: it receives the finished, failed and cancelled flags and the
    // questions. It must outlive the job (until m_bFinished is set).
    explicit OrvikScan(OrvikJobMonitor* monitor);
    ~OrvikScan() override;

    // Sets entry i to i in all three tables.
    void ResetTables();

    OrvikJobMonitor* m_pDialog;
    // Set before Start by a series front end: the job gets every picture of the frame from the
    // device, says so (the monitor's m_bDeviceDone), and processes them once the monitor's
    // m_bFinishAllowed is set, with a copy of the analysis and a work buffer of its own, so the
    // device can scan the next frame meanwhile. Not for host mode.
    bool m_bOverlap = false;
    // With m_bOverlap: the monitor the processing reports to (questions, stop, the end flags) once
    // the device part is over; the first monitor then gets m_bFinished as a finished job and is not
    // used again (a window series: the frame's progress dialog closes and the next frame's opens).
    // Null: the first monitor stays (quorin-cli).
    OrvikJobMonitor* m_pFinishMonitor = nullptr;
    // Lists of the preview re-analysis: exposure triples, H sets, L sets, device blocks (140 bytes).
    std::vector<std::vector<int32_t>> m_lstExposure;
    std::vector<std::vector<int32_t>> m_lstHighSet;
    std::vector<std::vector<int32_t>> m_lstLowSet;
    std::vector<std::vector<uint8_t>> m_lstDeviceBlock;
    // The running composition of every table applied to the current selection (65536 entries each).
    uint16_t* m_pTableR;
    uint16_t* m_pTableG;
    uint16_t* m_pTableB;

protected:
    void Entry() override;
};

// Preparation, on the thread that creates the job, before the thread starts: the prescan's
// preparation (adjustment state, film type, catalogue film for model 64, holder format, progress 0,
// cancelled flag cleared, film terms loaded), then ScanMode, RotateMode and the medium-format frame
// handed to the library and the model selected again. Messages go through `monitor`.
void ScanPrepare(OrvikJobMonitor* monitor);

// Scan thread objects that exist (created and not yet deleted). A front end that destroys its monitor
// right after the job waits for 0 first: the worker calls JobEnded after setting m_bFinished.
int ScanThreadsRunning();

// After the front end has closed (and by the main window): progress 100; every "*.raw" in the
// working folder deleted unless engineer mode is on.
void ScanCleanup();

// ---- process-wide values of the scan commands (the main window sets and reads them) ----

// Run frame counter: raised by one at the end of every scan job (the scan dialog shows it).
extern std::atomic<int32_t> g_nRunFrameCounter;
// Success-message request: set while the scan-current-frame command runs; the upload step asks the
// uploader to show its success message for the job's last selection.
extern std::atomic<uint8_t> g_bScanSuccessMessage;
// Whether a finished job opens the output folder in the file browser (the window program sets it;
// quorin-cli and tests leave it off so no browser opens).
extern std::atomic<uint8_t> g_bScanOpenOutputFolder;
// Set by a job whose output folder could not be opened (no file browser); the window program tells
// the user where the files are and clears it.
extern std::atomic<uint8_t> g_bOutputFolderNotOpened;


// Puts the values above back to their start values (tests).
void ResetScanState();
