#include "ui/message_box.h"
#include "ui/main_frame.h"

#include "app/globals.h"
#include "app/startup.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "ui/dialog_lang.h"

#include <wx/msgdlg.h>

OrvikMain* OrvikMain::g_pMain = nullptr;

OrvikMain::OrvikMain(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1024, 720)), m_timer(this)
{
    g_pMain = this;
    g_pLang = ChooseLanguage(nullptr);
    Bind(wxEVT_TIMER, &OrvikMain::OnTimer, this);
    Bind(wxEVT_CLOSE_WINDOW, &OrvikMain::OnClose, this);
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
        if (CurrentLangTableEmpty()) {
            // No language file could be read: the installation is not usable by this account.
            m_timer.Stop();
            OrvikMessageBox("Please use Administrator account", "Message", wxOK, this);
            Close(true);
            return;
        }
    }
    if (g_bHostMode && HostExitRequested())
        Close(true);
}

void OrvikMain::OnClose(wxCloseEvent& event)
{
    m_timer.Stop();
    SaveGlobalSettings();
    event.Skip();  // the default handler destroys the frame
}
