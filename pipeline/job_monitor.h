// The one link between a running prescan or scan job and whoever started it. The pipelines run on
// worker threads and never touch windows: they publish progress through g_nProgress and the
// progress text (app/globals.h), set the flags below, and ask questions through AskUser. The
// progress dialogs implement this with wxWidgets (questions marshalled to the GUI thread);
// quorin-cli implements it on the terminal; tests implement it with scripted answers.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>

#include "app/globals.h"

class OrvikJobMonitor {
public:
    // Buttons offered by AskUser and the answers it returns.
    enum Buttons { ButtonsOk = 0, ButtonsYesNo = 1 };
    enum Answer { AnswerOk = 0, AnswerYes = 1, AnswerNo = 2 };

    virtual ~OrvikJobMonitor() = default;

    // Shows a message box (text, caption, buttons) and waits for the answer. Called from the
    // worker thread or from the thread that prepares the job; the implementation brings it to
    // whatever thread may show windows. A front end that cannot ask answers AnswerNo to a yes/no
    // question unless it was told otherwise.
    virtual Answer AskUser(const wxString& text, const wxString& caption, Buttons buttons) = 0;

    // Called by the worker once, right after it sets m_bFinished (the dialogs poll instead and may
    // leave this empty; the terminal front end wakes its waiting thread).
    virtual void JobEnded() {}

    // Set by the worker when the job is over (dialogs read and clear it on their timer).
    std::atomic<uint8_t> m_bFinished{0};
    // Set together with m_bFinished by a job that failed or was cancelled.
    std::atomic<uint8_t> m_bFailed{0};
    // The job-cancelled flag: set by the stop button (after the user confirmed) or by a failed
    // device scan; the pipelines test it between stages.
    std::atomic<uint8_t> m_bCancelled{0};
    // A series that processes one frame while the device scans the next: a scan job started with
    // its overlap flag sets m_bDeviceDone once the device has delivered every picture of the frame,
    // then waits for m_bFinishAllowed before it processes them (the front end allows it once the
    // previous frame is finished).
    std::atomic<uint8_t> m_bDeviceDone{0};
    std::atomic<uint8_t> m_bFinishAllowed{0};
};

// Process-wide job flags read by the front ends after a job.
// Set by the scan job when the free disk space test fails; the dialog shows "Disk_Full" once.
extern std::atomic<uint8_t> g_bDiskFull;
// Set by the scan dialog's internet test; read by the upload step.
extern std::atomic<uint8_t> g_bInternetReachable;

// Clears the flags above and g_bStopConfirmed (app/globals.h) (tests, between jobs).
void ResetJobFlags();
