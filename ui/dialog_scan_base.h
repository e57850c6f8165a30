// OrvikDialogScanBase: the frame of the scan progress dialog (caption bar only, titled with the
// language text "Base_AppName", client area 500 x 190). It is the job monitor the scan worker
// reports to: the finished and failed flags live in OrvikJobMonitor.
#pragma once

#include "ui/gui_monitor.h"

class OrvikDialogScanBase : public OrvikProgressDialog {
public:
    OrvikDialogScanBase(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job);
};
