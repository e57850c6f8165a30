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

#include <memory>

#include "ui/dialog_prescan_base.h"

class OrvikDialogPrescan : public OrvikDialogPrescanBase {
public:
    static OrvikDialogPrescan* g_pMain;
    // Id of the stop button ("Base_Cancel").
    static const int kIdStop;

    // `job` null runs the real prescan pipeline.
    explicit OrvikDialogPrescan(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job = nullptr);
    ~OrvikDialogPrescan() override;
};
