// The device worker threads of start-up, calibration and film movement, and the protocols their
// wait dialogs follow. The threads reach their dialog through a small state record that the dialog
// owns (the end flag, and for film moves the target index and run flag), so the same threads serve
// the wx dialogs of ui/ and quorin-cli.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/orvik_thread.h"

class OrvikScanner;

// Dialog results shared with the progress and device dialogs.
constexpr int kDialogDone = 5100;
constexpr int kDialogStopped = 5101;

// Longest wait of the start-up for the device to report ready; then "Dialog_Init_ErrorMsg" is
// shown. A lamp warm-up of a real scanner takes well under a minute.
constexpr int kStartupReadyLimitMs = 60000;
// Longest wait of one film step for the new frame index.
constexpr int kFilmStepLimitMs = 30000;

// What a wait dialog shares with its thread.
struct OrvikWaitState {
    std::atomic<uint8_t> m_bEndDialog{0};
};

// Start-up outcome, published by ThreadInit before it raises the end flag.
// Busy and AccessDenied: the scanner was found but would not open (another program has it, or
// the user may not use it); g_pScanner stays without a device.
enum class StartupResult { Running, Ready, NoScanner, NotReady, Busy, AccessDenied };

struct OrvikInitState : OrvikWaitState {
    std::atomic<StartupResult> m_result{StartupResult::Running};
};

struct OrvikFilmMoveState : OrvikWaitState {
    std::atomic<int32_t> m_nTargetIndex{0};
    std::atomic<int32_t> m_nRun{1};  // 1 = keep going; cleared by the cancel button
    // Set by the move when it stopped because the holder was at its last frame (the device's
    // last-frame status) with the target further on; the holder did not step past it.
    std::atomic<int32_t> m_bPastLastFrame{0};
};

// Start-up: creates the controller (g_pScanner) and opens the device of the current choice
// (device_choice.h): a SANE device through "SANE", else the candidate libraries "KV10" then
// "NoSDK", all under programDir + "plugins/". Waits for readiness in `sleepMs` steps up to `limitMs`.
// `pollMs` is the status thread's pause between polls.
StartupResult StartScanner(const wxString& programDir, int sleepMs = 1000, int limitMs = kStartupReadyLimitMs,
                           int pollMs = 1000);

// The user's message for a scanner that was found but would not open (StartupResult::Busy or
// AccessDenied, the code in OrvikScanner::m_nOpenError); empty for any other code.
wxString OpenErrorText(int32_t code);

class ThreadInit : public OrvikThread {
public:
    ThreadInit(OrvikInitState* state, const wxString& programDir = "./", int sleepMs = 1000,
               int limitMs = kStartupReadyLimitMs)
        : m_pState(state), m_strProgramDir(programDir), m_nSleepMs(sleepMs), m_nLimitMs(limitMs)
    {
    }

protected:
    void Entry() override;

private:
    OrvikInitState* m_pState;
    wxString m_strProgramDir;
    int m_nSleepMs, m_nLimitMs;
};

class ThreadCalibration : public OrvikThread {
public:
    explicit ThreadCalibration(OrvikWaitState* state) : m_pState(state) {}

protected:
    void Entry() override;

private:
    OrvikWaitState* m_pState;
};

class ThreadMove : public OrvikThread {
public:
    explicit ThreadMove(OrvikFilmMoveState* state, int stepSleepMs = 100) : m_pState(state), m_nSleepMs(stepSleepMs) {}

protected:
    void Entry() override;

private:
    OrvikFilmMoveState* m_pState;
    int m_nSleepMs;
};

// Calibration warnings before a calibration: while the holder is inserted, `warn` shows
// "Dialog_Calibrate_WarningMsg" (the front end waits for OK); after the sixth warning `error`
// shows "Error" and the calibration is skipped (false). With `fromStatusBit7` the warnings also
// stop as soon as the device clears status bit 7.
bool CalibrationWarnings(OrvikScanner& scanner, bool fromStatusBit7, const std::function<void()>& warn,
                         const std::function<void()>& error);

// The film-move dialog's protocol without a window: starts a ThreadMove to `target`, polls every
// `pollMs`, clears the run flag once `cancelRequested` says so, and returns 5100 or 5101 as the
// dialog would (showing the move error text through the message sink when the move failed; a move
// that stopped at the holder's last frame shows nothing, state.m_bPastLastFrame tells it).
// "Error Moving." in the current language.
wxString FilmMoveErrorText();

int RunFilmMoveProtocol(OrvikFilmMoveState& state, int target, const std::function<bool()>& cancelRequested,
                        int pollMs = 100, int stepSleepMs = 100);

// The dot row of the wait dialogs: 1, 3, ..., 19 dots, then 1 again.
int NextDotCount(int dots);
