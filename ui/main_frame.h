// OrvikMain: the main window. For now it shows the empty frame and, in host mode, ends the program
// when the host asks for it; menus, panels and the device watch come with the main-window work.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

class OrvikMain : public wxFrame {
public:
    explicit OrvikMain(const wxString& title);
    ~OrvikMain() override;

    static OrvikMain* g_pMain;

private:
    void OnTimer(wxTimerEvent& event);

    wxTimer m_timer;
    bool m_bFirstTick = true;
};
