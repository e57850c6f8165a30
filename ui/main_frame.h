// OrvikMain: the main window. For now it lets the user choose a language on first start, shows the
// empty frame, ends the program when a host asks for it, and saves the global settings on close;
// menus, panels and the device watch come with the main-window work.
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
    void OnClose(wxCloseEvent& event);

    wxTimer m_timer;
    bool m_bFirstTick = true;
};
