/*
 * Moves the holder to a chosen frame through a background ThreadMove that shares m_state with the
 * dialog. A 100 ms timer polls that state, shows the frame being passed and ends the modal loop
 * once the thread sets its end flag. A move starts either from the Go button with the typed number
 * or at once through RunFilmMove. While a move runs, Cancel only clears the run flag and disables
 * itself, and the timer later reads that disabled state as a cancellation.
 */
#include "ui/dialog_film_move.h"

#include <wx/button.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "app/globals.h"
#include "app/log.h"
#include "device/device_hooks.h"
#include "device/device_threads.h"
#include "device/orvik_scanner.h"
#include "settings/lang_format.h"
#include "ui/message_box.h"
#include "ui/fit_texts.h"

// Each constructor sets it; the destructor clears it only while it still points at the dialog
// being destroyed.
OrvikDialogFilmMove* OrvikDialogFilmMove::g_pMain = nullptr;

namespace {
int CurrentIndex() { return g_pScanner ? static_cast<int>(g_pScanner->m_nFilmIndex) : 0; }
}  // namespace

OrvikDialogFilmMove::OrvikDialogFilmMove(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, DeviceText("Base_AppName"), wxDefaultPosition, wxSize(250, 100)), m_timer(this)
{
    g_pMain = this;
    m_state.m_nTargetIndex = CurrentIndex();
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_FilmMove_MoveFrameTo"), wxPoint(8, 8));
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_FilmMove_Frame") + " :", wxPoint(8, 42));
    // The spin range 0 to 999 allows 0, which OnGo treats like 1.
    m_pNumber = new wxSpinCtrl(this, ID_FM_Number, wxEmptyString, wxPoint(56, 36), wxSize(120, -1), wxSP_ARROW_KEYS, 0,
                               999, CurrentIndex() + 1);
    m_pGo = new wxButton(this, wxID_OK, DeviceText("Base_OK"), wxPoint(180, 4), wxSize(64, 28));
    m_pCancel = new wxButton(this, wxID_CANCEL, DeviceText("Base_Cancel"), wxPoint(180, 38), wxSize(64, 28));
    Bind(wxEVT_BUTTON, &OrvikDialogFilmMove::OnGo, this, wxID_OK);
    Bind(wxEVT_BUTTON, &OrvikDialogFilmMove::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_TIMER, &OrvikDialogFilmMove::OnTimer, this);
    Bind(wxEVT_CLOSE_WINDOW, &OrvikDialogFilmMove::OnClose, this);
    FitTextsToControls(this);
    Centre();
    m_timer.Start(100);
}

OrvikDialogFilmMove::~OrvikDialogFilmMove()
{
    m_timer.Stop();
    // The thread writes the end flag of m_state as its last act: the state must outlive it. Its
    // own step limit bounds this wait.
    if (m_bThreadRunning) {
        m_state.m_nRun = 0;
        while (!m_state.m_bEndDialog)
            OrvikSleep(10);
    }
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogFilmMove::SetControlsEnabled(bool enabled)
{
    m_pGo->Enable(enabled);
    m_pNumber->Enable(enabled);
}

void OrvikDialogFilmMove::StartMove(int target)
{
    m_state.m_nTargetIndex = target;
    m_state.m_nRun = 1;
    m_state.m_bEndDialog = 0;
    m_state.m_bPastLastFrame = 0;
    SetControlsEnabled(false);
    ThreadMove* thread = new ThreadMove(&m_state, m_nStepSleepMs);
    // Set before Start so that the timer, OnGo and the destructor treat the move as running from
    // its first step.
    m_bThreadRunning = true;
    thread->Start();
}

int OrvikDialogFilmMove::RunFilmMove(int target)
{
    m_bSeries = true;
    // The field shows the 1-based number; the timer started by the constructor takes over the
    // display once the move begins.
    m_pNumber->SetValue(target + 1);
    StartMove(target);
    return ShowModal();
}

// A null dialog counts as a cancelled move.
int RunFilmMove(int target, OrvikDialogFilmMove* dialog) { return dialog ? dialog->RunFilmMove(target) : kDialogStopped; }

void OrvikDialogFilmMove::OnGo(wxCommandEvent&)
{
    if (m_bThreadRunning)
        return;
    const int number = m_pNumber->GetValue();
    // Typed numbers are 1-based: 0 and 1 both go to index 0, and 12 goes to index 11.
    StartMove((number < 1 ? 1 : number) - 1);
}

void OrvikDialogFilmMove::OnCancel(wxCommandEvent&)
{
    if (m_bThreadRunning) {
        // The step under way still completes; the timer ends the dialog once the thread is done.
        m_pCancel->Disable();
        m_state.m_nRun = 0;
        return;
    }
    EndModal(kDialogStopped);
}

void OrvikDialogFilmMove::OnClose(wxCloseEvent&)
{
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    // A close while Cancel is already disabled, with a stop pending, is ignored, so the dialog
    // stays until the thread ends.
    if (m_pCancel->IsEnabled())
        OnCancel(cancel);
}

void OrvikDialogFilmMove::OnTimer(wxTimerEvent&)
{
    if (!m_bThreadRunning)
        return;  // waiting for the go button: the number is the user's
    if (!m_state.m_bEndDialog) {
        m_pNumber->SetValue(CurrentIndex() + 1);
        return;
    }
    m_state.m_bEndDialog = 0;
    m_bThreadRunning = false;
    m_timer.Stop();
    // A disabled Cancel button means the user asked to stop during this move.
    const bool cancelled = !m_pCancel->IsEnabled();
    const int index = CurrentIndex();
    const int target = m_state.m_nTargetIndex;
    if (index == target) {
        EndModal(cancelled ? kDialogStopped : kDialogDone);
        return;
    }
    ORVIK_LOG(wxString::Format("End_index=%d Target_index=%d", index, target), LOG_MESSAGE);
    if (cancelled) {
        EndModal(kDialogStopped);
        return;
    }
    // For example, a typed 10 with the holder ending at frame 8 shows the message with 10 and 8.
    if (m_state.m_bPastLastFrame) {
        // A series (ranges, lists) ends quietly at the holder's last frame; a frame the user typed
        // gets the reason.
        if (!m_bSeries)
            OrvikMessageBox(FormatLangText(g_pLang, "Dialog_FilmMove_PastLastFrame", {target + 1, index + 1}),
                            DeviceText("Base_AppName"), wxOK | wxICON_INFORMATION, this);
    } else {
        // Any other shortfall is a failed move and shows the move error text, yet the dialog still
        // ends as done.
        OrvikMessageBox(FilmMoveErrorText(), "Message", wxOK, this);
    }
    EndModal(kDialogDone);
}
