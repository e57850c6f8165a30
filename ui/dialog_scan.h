// OrvikDialogScan: the modal progress dialog of one scan. The constructor prepares the scan, checks
// the output names (asking before an existing file is replaced, refusing a folder that cannot be
// written) and starts the worker; a 100 ms timer shows the progress and the dialog ends itself when
// the worker has finished. In the sharing edition with sharing or cloud storage on, the internet
// test (and the uploaders' auth test) runs first on a worker of its own: the dialog shows
// "Dialog_Internet_Checking" meanwhile and goes on with the same steps once it has the answer
// (a warning when there is no connection), so the window keeps drawing while a server times out.
// Result codes:
//   5100  done (a failed scan too, unless the holder was missing; also a scan that the output-name
//         check ended before it started)
//   5101  stopped by the user, or failed because the holder is not inserted
// The destructor deletes the working "*.raw" files (kept in engineer mode) and repaints the viewer.
//
// The main window:
//     OrvikDialogScan dialog(this);
//     const int result = dialog.ShowModal();   // 5100 or 5101
// While it exists it is OrvikDialogScan::g_pMain, the current scan dialog.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "ui/dialog_scan_base.h"

class OrvikDialogScan : public OrvikDialogScanBase {
public:
    static OrvikDialogScan* g_pMain;
    // Id of the stop button ("Base_Cancel").
    static const int kIdStop;

    // `job` null runs the real scan pipeline.
    explicit OrvikDialogScan(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job = nullptr);
    ~OrvikDialogScan() override;

    wxStaticText* FrameCounter() const { return m_pCounter; }
    wxStaticText* InfoText() const { return m_pInfo; }
    // True when the output-name check ended the job before it started.
    bool EndedByNameCheck() const { return m_bNameCheckEnded; }
    // True while the dialog waits for the internet test before it prepares and starts the scan.
    bool CheckingConnection() const { return m_stage != Stage::Running; }

protected:
    // The first tick of the first scan dialog of the run starts the "update.xml" download. While
    // the internet test runs, the tick only animates the label; its answer finishes the start.
    bool OnTickStart() override;

private:
    enum class Stage { Checking, Continuing, Running };
    enum InternetAnswer : int { kAnswerPending = 0, kAnswerReachable = 1, kAnswerUnreachable = 2 };

    void StartInternetTest();
    void FinishStartAfterInternetTest();
    void CheckNamesAndStartJob();
    bool CheckOutputNames();

    wxStaticText* m_pCounter = nullptr;
    wxStaticText* m_pInfo = nullptr;
    bool m_bNameCheckEnded = false;
    Stage m_stage = Stage::Running;
    int m_nCheckDots = 0;
    std::atomic<int> m_nInternetAnswer{kAnswerPending};
    std::thread m_internetTest;
};


// The information text: film type (and the 120 format), resolution, versions and model code.
wxString ScanInfoText(int32_t filmIndex);
// The output-name check without a window: the existing names ("," + name for each, or the single
// name) in `existing`; empty when none exists. `single` gets the name tested for writing.
wxString ExistingOutputNames(int32_t filmIndex, wxString* single = nullptr);
