/*
 * Starts one wxApp for the whole test executable through a googletest global environment, and only
 * when DISPLAY is set. HaveDisplay reports whether that start succeeded, and window tests check it
 * first. The helpers drive windows without a user: Pump runs pending, queued and idle events for a
 * while, Mouse and Drag send made-up pointer events, ClickButton sends a click, ShowModalAnd runs
 * code inside a modal loop with a timeout, Screenshot copies the drawn window to a PNG, and
 * BoxRecorder answers message boxes through a hook.
 */
#include "ui_support.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdlib>

#include "ui/message_box.h"

namespace uitest {
namespace {
// One wxApp for the whole executable, set up before the first test (only with a display).
class UiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            return;
        // Static so that the arguments outlive SetUp, because wxEntryStart keeps argc by
        // reference.
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        // Success needs both the toolkit start and OnInit; the image handlers are needed for the
        // PNG files that Screenshot and the tests load and save.
        m_ok = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        if (m_ok)
            wxInitAllImageHandlers();
    }
    void TearDown() override
    {
        if (m_ok) {
            // Flushes pending and idle work, such as deleting windows that tests destroyed, before
            // the app shuts down.
            Pump(10);
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
    bool m_ok = false;
};
// Registering during static initialisation makes googletest run SetUp before the first test;
// googletest owns the object, and the pointer is kept only to read m_ok.
UiEnvironment* g_env = static_cast<UiEnvironment*>(testing::AddGlobalTestEnvironment(new UiEnvironment));
}  // namespace

bool HaveDisplay()
{
    // A display that is named but refuses the connection is a broken test run, not a reason to
    // skip every window test quietly.
    if (!g_env->m_ok && std::getenv("DISPLAY"))
        ADD_FAILURE() << "DISPLAY is set but the windowing toolkit could not start";
    return g_env->m_ok;
}

void Mouse(wxWindow* window, wxEventType type, wxPoint at, bool leftDown)
{
    wxMouseEvent ev(type);
    ev.SetPosition(at);
    ev.m_leftDown = leftDown;
    ev.SetEventObject(window);
    ev.SetId(window->GetId());
    // The event goes straight to the window's handler, and the id and object are set so that
    // handlers checking either see this window.
    window->GetEventHandler()->ProcessEvent(ev);
}

void Drag(wxWindow* window, wxPoint from, wxPoint to)
{
    Mouse(window, wxEVT_LEFT_DOWN, from, true);
    for (int i = 1; i <= 4; ++i)
        Mouse(window, wxEVT_MOTION, from + wxPoint((to.x - from.x) * i / 4, (to.y - from.y) * i / 4), true);
    Mouse(window, wxEVT_LEFT_UP, to, false);
}

void Pump(int ms)
{
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoop> own;
    std::unique_ptr<wxEventLoopActivator> activate;
    // Outside a running loop, for example in a test body, a loop is made and activated for this
    // call; the activator is declared second, so it is destroyed first and the loop is deactivated
    // before it is deleted.
    if (!active) {
        own = std::make_unique<wxEventLoop>();
        activate = std::make_unique<wxEventLoopActivator>(own.get());
    }
    wxStopWatch sw;
    // Runs at least one pass even when ms is 0.
    do {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (loop->Pending())
            loop->Dispatch();
        wxTheApp->ProcessPendingEvents();  // CallAfter calls and queued events
        loop->ProcessIdle();
        wxMilliSleep(2);
    } while (sw.Time() < ms);
}

int ShowModalAnd(wxDialog* dialog, std::function<void()> whileShown, int timeoutMs)
{
    // The callback is only queued here and runs once ShowModal's own loop dispatches it, so it
    // sees the dialog already shown.
    dialog->CallAfter([whileShown] { whileShown(); });
    wxTimer guard;
    // Fires once; if whileShown has already ended the dialog, IsModal is false and the timer does
    // nothing. The timer lives on the stack, so it stays alive while ShowModal blocks.
    guard.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) {
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    });
    guard.StartOnce(timeoutMs);
    return dialog->ShowModal();
}

bool ClickButton(wxWindow* parent, int id)
{
    wxWindow* w = parent->FindWindow(id);
    auto* button = dynamic_cast<wxButton*>(w);
    // A missing id, or a window with that id that is not a button, gives false without sending
    // anything.
    if (!button)
        return false;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    // Handlers bound on the button or on its parents get the click, as command events travel up
    // the window tree.
    button->ProcessWindowEvent(click);
    return true;
}

bool Screenshot(wxWindow* window, const std::string& path)
{
    window->Update();
    // Pending paints are finished first, so the copy shows the current drawing.
    Pump(50);
    wxClientDC source(window);
    const wxSize size = window->GetClientSize();
    if (size.x <= 0 || size.y <= 0)
        return false;
    wxBitmap bitmap(size);
    wxMemoryDC target(bitmap);
    target.Blit(0, 0, size.x, size.y, &source, 0, 0);
    // The bitmap is freed from the memory DC before it is converted.
    target.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
}

BoxRecorder::BoxRecorder(int a) : answer(a)
{
    // The hook captures this, so the recorder must stay at one address while it is alive.
    SetMessageBoxHook([this](const wxString& text, const wxString& caption, long style) {
        boxes.push_back({text.utf8_string(), caption.utf8_string(), style});
        return answer;
    });
}

// Setting an empty hook brings back the real message boxes.
BoxRecorder::~BoxRecorder() { SetMessageBoxHook({}); }

}  // namespace uitest
