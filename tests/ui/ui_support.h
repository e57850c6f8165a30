// Support for window tests that build Quorin's windows inside the test process: a wxApp is set up
// once for the whole executable (under Xvfb), and these helpers run the event loop and answer modal
// dialogs from inside their own loop.
#pragma once

#include <wx/dialog.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

namespace uitest {

// True when a display is available; tests skip themselves otherwise.
bool HaveDisplay();

// Runs pending events (and idle handlers) for about `ms` milliseconds.
void Pump(int ms = 50);

// Shows `dialog` modally and, once its loop runs, calls `whileShown` from inside that loop (to
// click buttons, set fields, call EndModal). Returns ShowModal's result. When `whileShown` leaves
// the dialog open, the dialog is ended with wxID_CANCEL after `timeoutMs` so a test never hangs.
int ShowModalAnd(wxDialog* dialog, std::function<void()> whileShown, int timeoutMs = 10000);

// Sends a button click to the button with `id` inside `parent` (as if the user clicked it). False
// when there is no such button.
bool ClickButton(wxWindow* parent, int id);

// Sends `window` a mouse event of `type` at `at` (window coordinates) with the left button down or
// up, as the pointer would.
void Mouse(wxWindow* window, wxEventType type, wxPoint at, bool leftDown);
// Presses at `from`, moves in a few steps to `to` and releases there.
void Drag(wxWindow* window, wxPoint from, wxPoint to);

// Writes a PNG screenshot of `window` (as drawn on screen) to `path`. False when it fails.
bool Screenshot(wxWindow* window, const std::string& path);

// Message boxes shown through OrvikMessageBox while a BoxRecorder lives are answered with `answer`
// (wxOK, wxYES or wxNO) and recorded; the real boxes come back when it goes.
struct BoxRecorder {
    explicit BoxRecorder(int answer = wxOK);
    ~BoxRecorder();
    struct Box {
        std::string text, caption;
        long style;
    };
    std::vector<Box> boxes;
    int answer;
};

}  // namespace uitest
