// The wait dialogs of the device threads (start-up and calibration), the calibration sequence the
// main window runs when the device asks for it, and the message sink that brings device messages
// from worker threads to the GUI thread.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include "device/device_hooks.h"
#include "device/device_threads.h"

class wxStaticText;

// Start-up wait: creates the ThreadInit that opens the scanner and ends (result 0) when it has
// finished, also when the device never reported ready within the time limit (the main window's
// first tick then shows the one error box).
class OrvikDialogInit : public wxDialog {
public:
    static OrvikDialogInit* g_pMain;

    // `limitMs`: how long the thread waits for the device to report ready.
    explicit OrvikDialogInit(wxWindow* parent, int limitMs = kStartupReadyLimitMs);
    ~OrvikDialogInit() override;

    StartupResult GetResult() const { return m_state.m_result; }

    OrvikInitState m_state;  // holds m_bEndDialog

private:
    void OnTimer(wxTimerEvent& event);

    wxTimer m_timer;
    wxStaticText* m_pLabel = nullptr;
    int m_nDots = -1;
};

// Calibration wait: starts a ThreadCalibration and ends (result 0) when it has finished.
class OrvikDialogCalibration : public wxDialog {
public:
    static OrvikDialogCalibration* g_pMain;

    explicit OrvikDialogCalibration(wxWindow* parent);
    ~OrvikDialogCalibration() override;

    OrvikWaitState m_state;  // holds m_bEndDialog

private:
    void OnTimer(wxTimerEvent& event);

    wxTimer m_timer;
    wxStaticText* m_pLabel = nullptr;
    int m_nDots = -1;
};

// The calibration the main window runs: the holder warnings (at most six, then "Error"), then the
// calibration wait dialog. False when the calibration was skipped.
bool RunCalibration(wxWindow* parent, bool fromStatusBit7);

// Shows device messages as message boxes on the GUI thread and waits until they are closed.
class OrvikGuiMessageSink : public OrvikMessageSink {
public:
    void ShowMessage(const wxString& text, const wxString& caption) override;
};
