// OrvikDialogScan: the modal progress dialog of one scan. The constructor runs the internet test
// (sharing edition with sharing or cloud storage on), prepares the scan, checks the output names
// (asking before an existing file is replaced, refusing a folder that cannot be written) and
// starts the worker; a 100 ms timer shows the progress and the dialog ends itself when the worker
// has finished:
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

#include <memory>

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

protected:
    // The first tick of the first scan dialog of the run starts the "update.xml" download.
    void OnTickStart() override;

private:
    void InternetTest();
    bool CheckOutputNames();

    wxStaticText* m_pCounter = nullptr;
    wxStaticText* m_pInfo = nullptr;
    bool m_bNameCheckEnded = false;
};


// The information text: film type (and the 120 format), resolution, versions and model code.
wxString ScanInfoText(int32_t filmIndex);
// The output-name check without a window: the existing names ("," + name for each, or the single
// name) in `existing`; empty when none exists. `single` gets the name tested for writing.
wxString ExistingOutputNames(int32_t filmIndex, wxString* single = nullptr);
