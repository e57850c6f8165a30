// OrvikDialogPrescanBase: the frame of the prescan progress dialog (caption bar only, titled with
// the language text "Dialog_Prescan", client area 500 x 130). It is the job monitor the prescan
// worker reports to: the finished and failed flags live in OrvikJobMonitor.
#pragma once

#include "ui/gui_monitor.h"

class OrvikDialogPrescanBase : public OrvikProgressDialog {
public:
    OrvikDialogPrescanBase(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job);
};
