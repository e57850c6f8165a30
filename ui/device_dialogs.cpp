/*
 * Two modal wait dialogs each start a worker thread and give it a pointer to their own state
 * object. A 500 ms timer then polls that state and adds dots to a label until the thread sets
 * m_bEndDialog, and the dialog ends with result 0. Each dialog registers itself in its static
 * g_pMain while it lives. RunCalibration shows the holder warnings before the calibration dialog,
 * and the message sink moves worker-thread messages onto the GUI thread and blocks until the box
 * is closed.
 */
#include "ui/message_box.h"
#include "ui/device_dialogs.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <future>

#include "app/globals.h"
#include "app/log.h"
#include "device/orvik_scanner.h"
#include "ui/fit_texts.h"

// Each constructor sets this and each destructor clears it, but only while it still points at that
// dialog, so destroying an older instance does not unregister a newer one.
OrvikDialogInit* OrvikDialogInit::g_pMain = nullptr;
OrvikDialogCalibration* OrvikDialogCalibration::g_pMain = nullptr;

namespace {
wxString Dots(int count) { return wxString('.', static_cast<size_t>(count)); }
}  // namespace

OrvikDialogInit::OrvikDialogInit(wxWindow* parent, int limitMs)
    : wxDialog(parent, wxID_ANY, DeviceText("Base_AppName"), wxDefaultPosition, wxSize(400, 100), wxCAPTION),
      m_timer(this)
{
    g_pMain = this;
    // The label sits on a panel: a dialog's only child would be stretched over the whole dialog.
    wxPanel* panel = new wxPanel(this);
    m_pLabel = new wxStaticText(panel, wxID_ANY, DeviceText("Dialog_Init_WaitMsg"), wxPoint(10, 20));
    Bind(wxEVT_TIMER, &OrvikDialogInit::OnTimer, this);
    FitTextsToControls(this);
    Centre();
    // The thread writes into m_state, and the timer below reads it; the dialog ends its modal loop
    // when the thread has set m_bEndDialog.
    ThreadInit* thread = new ThreadInit(&m_state, "./", 1000, limitMs);
    thread->Start();
    m_timer.Start(500);
}

OrvikDialogInit::~OrvikDialogInit()
{
    m_timer.Stop();
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogInit::OnTimer(wxTimerEvent&)
{
    if (m_state.m_bEndDialog) {
        // The timer is stopped first, so no further tick runs after the dialog has been ended.
        m_timer.Stop();
        m_state.m_bEndDialog = 0;
        // A device that never got ready is reported once, by the main window's first tick (with
        // the device's error code), as a missing library or scanner is.
        EndModal(0);
        return;
    }
    ORVIK_LOG("Event_Timer", LOG_MESSAGE);
    m_nDots = NextDotCount(m_nDots);
    m_pLabel->SetLabel(DeviceText("Dialog_Init_WaitMsg") + Dots(m_nDots));
}

OrvikDialogCalibration::OrvikDialogCalibration(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, DeviceText("Base_AppName"), wxDefaultPosition, wxSize(400, 100), wxCAPTION),
      m_timer(this)
{
    g_pMain = this;
    wxPanel* panel = new wxPanel(this);
    m_pLabel = new wxStaticText(panel, wxID_ANY, DeviceText("Dialog_Calibrating"), wxPoint(10, 20));
    Bind(wxEVT_TIMER, &OrvikDialogCalibration::OnTimer, this);
    FitTextsToControls(this);
    Centre();
    ThreadCalibration* thread = new ThreadCalibration(&m_state);
    thread->Start();
    m_timer.Start(500);
}

OrvikDialogCalibration::~OrvikDialogCalibration()
{
    m_timer.Stop();
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogCalibration::OnTimer(wxTimerEvent&)
{
    if (m_state.m_bEndDialog) {
        m_timer.Stop();
        m_state.m_bEndDialog = 0;
        EndModal(0);
        return;
    }
    // While the scanner reports aligning, the label shows the alignment text; without a scanner it
    // shows the calibrating text.
    const bool aligning = g_pScanner && g_pScanner->m_bAligning;
    m_nDots = NextDotCount(m_nDots);
    m_pLabel->SetLabel(DeviceText(aligning ? "Dialog_DminAlignment" : "Dialog_Calibrating") + Dots(m_nDots));
}

bool RunCalibration(wxWindow* parent, bool fromStatusBit7)
{
    if (!g_pScanner)
        return false;
    const wxString caption = DeviceText("Base_AppName");
    // CalibrationWarnings gets one callback for the warning box and one for the error box, and
    // decides whether calibration goes ahead; a false result skips the dialog and makes this
    // return false.
    const bool go = CalibrationWarnings(
        *g_pScanner, fromStatusBit7,
        [&] { OrvikMessageBox(DeviceText("Dialog_Calibrate_WarningMsg"), caption, wxOK, parent); },
        [&] { OrvikMessageBox(DeviceText("Error"), caption, wxOK, parent); });
    if (!go)
        return false;
    OrvikDialogCalibration dialog(parent);
    dialog.ShowModal();
    return true;
}

void OrvikGuiMessageSink::ShowMessage(const wxString& text, const wxString& caption)
{
    // On the GUI thread, or before the app object exists, the box is shown directly. Otherwise the
    // call is queued with CallAfter, and this worker thread blocks on the future until the GUI
    // thread has closed the box and fulfilled the promise.
    if (wxIsMainThread() || !wxTheApp) {
        OrvikMessageBox(text, caption, wxOK);
        return;
    }
    // The box belongs to the GUI thread; the worker waits until the user has closed it.
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    wxTheApp->CallAfter([text, caption, closed] {
        OrvikMessageBox(text, caption, wxOK);
        closed->set_value();
    });
    done.wait();
}
