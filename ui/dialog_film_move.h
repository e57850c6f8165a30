// OrvikDialogFilmMove: moves the holder to a frame number, one frame at a time, through a
// ThreadMove (device/device_threads.h) watched by a 100 ms timer. Ends with 5100 (arrived, or a
// failed move after the move error text, or a stop at the holder's last frame) or 5101 (cancelled).
// A stop at the last frame tells the user why when they typed the frame; a series (RunFilmMove)
// ends quietly there.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include "device/device_threads.h"

class wxButton;
class wxSpinCtrl;

// The frame number field.
enum { ID_FM_Number = 6570 };

class OrvikDialogFilmMove : public wxDialog {
public:
    static OrvikDialogFilmMove* g_pMain;

    // `parent`: the main window (or a tool panel). The number starts at the frame index + 1 and
    // waits for the go button; RunFilmMove starts at once instead.
    explicit OrvikDialogFilmMove(wxWindow* parent);
    // Waits for a running move to end (clearing its run flag) before the window goes.
    ~OrvikDialogFilmMove() override;

    // Moves to the 0-based `target` at once and shows the dialog modally; returns its result.
    int RunFilmMove(int target);

    int GetTargetIndex() const { return m_state.m_nTargetIndex; }
    bool IsMoving() const { return m_bThreadRunning; }

    OrvikFilmMoveState m_state;  // end flag, target index and run flag shared with the thread

    // Pause of the thread's steps (100 ms; tests shorten it).
    int m_nStepSleepMs = 100;

private:
    void StartMove(int target);
    void OnGo(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);
    void SetControlsEnabled(bool enabled);

    wxTimer m_timer;
    wxSpinCtrl* m_pNumber = nullptr;
    wxButton* m_pGo = nullptr;
    wxButton* m_pCancel = nullptr;
    bool m_bThreadRunning = false;
    bool m_bSeries = false;  // started by RunFilmMove for a command's series
};

// The film-move protocol's entry: prepares `dialog`, moves to the 0-based `target` and returns
// the dialog's result.
int RunFilmMove(int target, OrvikDialogFilmMove* dialog);
