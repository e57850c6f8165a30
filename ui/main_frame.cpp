#include "ui/main_frame.h"

#include "app/globals.h"
#include "app/startup.h"

OrvikMain* OrvikMain::g_pMain = nullptr;

OrvikMain::OrvikMain(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1024, 720)), m_timer(this)
{
    g_pMain = this;
    Bind(wxEVT_TIMER, &OrvikMain::OnTimer, this);
    m_timer.Start(1000);  // first tick after 1000 ms, then every 500 ms
}

OrvikMain::~OrvikMain()
{
    m_timer.Stop();
    g_pMain = nullptr;
}

void OrvikMain::OnTimer(wxTimerEvent&)
{
    if (m_bFirstTick) {
        m_bFirstTick = false;
        m_timer.Start(500);
    }
    if (g_bHostMode && HostExitRequested())
        Close(true);
}
