// OrvikDialogPrescan: the modal progress dialog of one prescan. The constructor prepares the
// prescan and starts its worker; a 100 ms timer shows the progress (or the calibration text while
// the device warms up), and the dialog ends itself when the worker has finished:
//   5100  done (a failed prescan too, unless the holder was missing)
//   5101  stopped by the user, or failed because the holder is not inserted
// The destructor hands the preview to the displayed image after a prescan that was neither stopped
// nor failed, and deletes the working "*.raw" files in every case (kept in engineer mode).
//
// The main window:
//     OrvikDialogPrescan dialog(this);
//     const int result = dialog.ShowModal();   // 5100 or 5101
// and lets the dialog go out of scope (the hand-off runs in its destructor).
#pragma once

#include <wx/timer.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "ui/dialog_prescan_base.h"

class wxButton;
class wxGauge;
class wxStaticText;
class OrvikDialogPrescanStop;

class OrvikDialogPrescan : public OrvikDialogPrescanBase {
public:
    static OrvikDialogPrescan* g_pMain;
    // Id of the stop button ("Base_Cancel").
    static const int kIdStop;

    // `job` null runs the real prescan pipeline.
    explicit OrvikDialogPrescan(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job = nullptr);
    ~OrvikDialogPrescan() override;

    wxButton* StopButton() const { return m_pStop; }
    wxGauge* Gauge() const { return m_pGauge; }
    wxStaticText* ProgressLabel() const { return m_pLabel; }
    // The stop dialog while it is shown, else null.
    OrvikDialogPrescanStop* OpenStopDialog() const { return m_pStopDialog; }

    // The controller's frame index when the dialog was made.
    int32_t m_nFilmIndex = 0;

private:
    void OnTimer(wxTimerEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void Finish();
    void WaitForWorker();

    std::unique_ptr<OrvikProgressJob> m_pJob;
    wxTimer m_timer;
    wxStaticText* m_pLabel = nullptr;
    wxGauge* m_pGauge = nullptr;
    wxButton* m_pStop = nullptr;
    int m_nDots = 0;
    OrvikDialogPrescanStop* m_pStopDialog = nullptr;
    bool m_bShowCalibrating = true;
    bool m_bStarted = false;    // the worker was started
    bool m_bEnded = false;      // the finished flag was seen
    bool m_bUserStopped = false;
};

