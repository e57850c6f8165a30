// OrvikDialogPrescanStop: "do you want to stop?" asked by the stop buttons of both progress
// dialogs. Yes sets g_bStopConfirmed and ends with 5103; No (and Escape) ends with 5104.
#pragma once

#include <wx/dialog.h>

class OrvikDialogPrescanStop : public wxDialog {
public:
    explicit OrvikDialogPrescanStop(wxWindow* parent);

private:
    void OnYes(wxCommandEvent& event);
    void OnNo(wxCommandEvent& event);
};
