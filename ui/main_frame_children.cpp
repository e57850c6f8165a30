// The main window's children and the windows it opens: creation, the hooks through which the
// viewer, rulers, progress dialogs and frame dialogs reach the main window, and the calls into the
// tool panels and the frame settings window.
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>

#include "app/globals.h"
#include "app/log.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/model_facts.h"
#include "ui/scan_series.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/scan.h"
#include "settings/settings.h"
#include "ui/dialog_about.h"
#include "ui/dialog_active_frame.h"
#include "ui/dialog_adjust_setting.h"
#include "ui/dialog_exposure.h"
#include "ui/dialog_film_move.h"
#include "ui/dialog_multi_prescan.h"
#include "ui/dialog_prescan.h"
#include "ui/dialog_scan.h"
#include "ui/gui_monitor.h"
#include "ui/main_frame.h"
#include "ui/main_frame_dialogs.h"
#include "ui/meter.h"
#include "ui/thumbnail_panel.h"
#include "ui/tool_commands.h"
#include "ui/tool_func.h"
#include "ui/tool_main.h"
#include "ui/tool_status.h"
#include "ui/unit.h"
#include "ui/viewer.h"
#include "ui/window_links.h"

// The main window's own children, by the pointers it keeps (null before they are built and, for
// the floating windows, after they are gone).
OrvikViewer* OrvikMain::ViewerWindow() const { return static_cast<OrvikViewer*>(m_pViewer); }
OrvikToolMain* OrvikMain::ToolMainWindow() const { return static_cast<OrvikToolMain*>(m_pToolMain); }
OrvikToolStatus* OrvikMain::ToolStatusWindow() const { return static_cast<OrvikToolStatus*>(m_pToolStatus); }
OrvikDialogThumbnailPanel* OrvikMain::ThumbnailWindow() const
{
    return static_cast<OrvikDialogThumbnailPanel*>(m_pThumbnail);
}
OrvikDialogActiveFrameSetting* OrvikMain::ActiveFrameWindow() const
{
    return static_cast<OrvikDialogActiveFrameSetting*>(m_pActiveFrame);
}

// Builds each child with this window as parent, in the order given below, and installs the hooks
// only after every child pointer is set. The viewer and both rulers get the same two scroll bars,
// so a ruler's offset is the thumb position of the bar the viewer holds.
void OrvikMain::BuildChildren()
{
    // In this order: function tool panel, main tool panel, status panel, thumbnail panel,
    // active-frame dialog, unit button, corner button, viewer, scroll bars, rulers.
    m_pToolFunc = new OrvikToolFunc(this);
    m_pToolMain = new OrvikToolMain(this);
    m_pToolStatus = new OrvikToolStatus(this);
    m_pThumbnail = new OrvikDialogThumbnailPanel(this);
    m_pActiveFrame = new OrvikDialogActiveFrameSetting(this);
    m_pUnit = new OrvikUnit(this, wxID_ANY, wxPoint(32, 42), wxSize(25, 25));
    m_pCorner = new wxButton(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(16, 16));
    auto* viewer = new OrvikViewer(this, wxID_ANY, wxPoint(57, 67), wxSize(400, 300));
    m_pViewer = viewer;
    m_pScrollX = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
    m_pScrollY = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    for (wxScrollBar* bar : {m_pScrollX, m_pScrollY}) {
        // Position 0, thumb 1, range 0, disabled: until a range is set, ScrollOffset on either
        // ruler reads 0.
        bar->SetScrollbar(0, 1, 0, 1);
        bar->Enable(false);
    }
    auto* meterX = new OrvikMeterX(this, wxID_ANY, wxPoint(57, 42), wxSize(400, 25));
    auto* meterY = new OrvikMeterY(this, wxID_ANY, wxPoint(32, 67), wxSize(25, 300));
    m_pMeterX = meterX;
    m_pMeterY = meterY;
    viewer->SetScrollBars(m_pScrollX, m_pScrollY);
    meterX->SetScrollBar(m_pScrollX);
    meterY->SetScrollBar(m_pScrollY);

    InstallHooks();
}

// Each hook table is first reset to a default-constructed one, so no entry from an earlier install
// survives. Every lambda captures this, which is why DestroyFloatingWindows resets the same
// tables.
void OrvikMain::InstallHooks()
{
    OrvikViewerHooks& viewer = ViewerHooks();
    viewer = OrvikViewerHooks();
    viewer.spaceKeyScan = [this] {
        // A space key press while a command runs (depth above 0) is dropped. The depth is raised
        // around SpaceKeyScan, so a press during that scan is dropped as well.
        if (m_nCommandDepth > 0)
            return;
        m_bScanSetupRequest = 1;
        ++m_nCommandDepth;
        SpaceKeyScan();
        --m_nCommandDepth;
    };
    viewer.cropsChanged = [this] {
        // Each floating window is checked first, as it may already be destroyed and its pointer
        // null.
        RefreshStatusPanel();
        if (m_pThumbnail)
            m_pThumbnail->Refresh(false);
        if (ActiveFrameWindow())
            ActiveFrameWindow()->RefreshInformation();
    };
    viewer.holderKind = [this] { return m_nHolderKind; };
    // Passes a getter rather than the pointer, so the readout sees the status panel as it is at
    // each call, null included.
    LinkStatusReadout([this] { return ToolStatusWindow(); });
    viewer.zoomChanged = [this] {
        ZoomChanged();
        RefreshView(true);
    };
    viewer.prescanCurrentFrame = [this] { RunCommand(IDM_PrescanCurrentFrame); };

    OrvikProgressHooks& progress = ProgressHooks();
    progress = OrvikProgressHooks();
    // Reads and clears g_bNewPrescan in one step: with the flag set, the first call returns true
    // and later calls return false until it is set again.
    progress.takeRefreshRequest = [] {
        const bool set = g_bNewPrescan != 0;
        g_bNewPrescan = 0;
        return set;
    };
    progress.refreshDeviceState = [this] {
        // The film-base values stay as the prescan left them (the command reset them before its
        // first prescan): reset here, the series' second frame would measure the film base again.
        RefreshThumbnails();
        RefreshView(true);
    };
    progress.resetFrameSettings = [this] {
        if (ActiveFrameWindow())
            ActiveFrameWindow()->ResetExposure();
    };
    progress.showThumbnailFrame = [this](int32_t index) {
        // Kept for AfterPrescanHandOff, which makes the frame with this number the current one.
        m_nPrescanFrame = index;
        if (ThumbnailWindow())
            ThumbnailWindow()->AddFrame(index);
    };
    progress.refreshAfterPrescan = [this] { AfterPrescanHandOff(); };
    progress.refreshViewer = [this] {
        if (ViewerWindow())
            ViewerWindow()->Refresh(false);
    };
    progress.holderKindSeen = [this] { return m_nHolderKind; };
    progress.runFrameCounter = [] { return static_cast<int32_t>(g_nRunFrameCounter); };
    progress.runFrameCount = [] { return g_nRunFrameCount; };

    OrvikFrameDialogLinks& links = FrameDialogLinks();
    links = OrvikFrameDialogLinks();
    links.redrawFrame = [this] { RedrawFrame(true); };
    links.speedModeChanged = [this] {
        // Only models with the SpeedMode fact react; for the others a speed-mode change does
        // nothing here.
        if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode))
            SpeedModeRefresh(g_nSpeedMode != 0);
    };
    links.refreshThumbnails = [this] { RefreshThumbnails(); };
    links.refreshStatus = [this] {
        if (ToolStatusWindow())
            ToolStatusWindow()->UpdateExposure();
    };

    InstallWindowLinks();
    g_bScanOpenOutputFolder = g_bHostMode ? 0 : 1;
}

void OrvikMain::InstallWindowLinks()
{
    OrvikWindowLinks& links = WindowLinks();
    links = OrvikWindowLinks();
    // The frame settings link also gets a getter, so it follows the active-frame window being
    // destroyed.
    LinkFrameSettingsWindow(links, [this] { return ActiveFrameWindow(); });
    links.repaintViewer = [this] {
        if (m_pViewer)
            m_pViewer->Refresh();
    };
    links.repaintRulers = [this] {
        for (wxWindow* win : {m_pMeterX, m_pMeterY})
            if (win)
                win->Refresh();
    };
    links.showZoom = [this] {
        if (ToolStatusWindow())
            ToolStatusWindow()->UpdateZoom();
    };
    links.enableImageAdjustTools = [this](bool on) {
        if (ToolMainWindow())
            ToolMainWindow()->EnableImageAdjust(on);
    };
    links.enableImageAdjustMenu = [this](bool on) { EnableImageAdjustItems(on); };
    links.clearThumbnails = [this] {
        // Returns false when there is no thumbnail panel, so the caller learns that nothing was
        // cleared.
        if (!ThumbnailWindow())
            return false;
        ThumbnailWindow()->ClearFrames();
        return true;
    };
    // Returns true only for ids that TakeToolRequest handles.
    links.request = [this](int id, int value) { return TakeToolRequest(id, value); };
    links.aroundModal = [this](const std::function<void(wxWindow*)>& run, bool restTimer) {
        // As for a calibration the device asks for: the timer rests meanwhile, so it starts
        // nothing of its own while the dialogs are up.
        const bool timer = restTimer && m_timer.IsRunning();
        if (timer)
            m_timer.Stop();
        // The floating windows are hidden for the run and shown again afterwards, in that order
        // around run(this).
        HideFloatingWindows();
        run(this);
        ShowFloatingWindows();
        // Restarted at 500 ms only when this call stopped it, so a timer that was already off
        // stays off.
        if (timer)
            m_timer.Start(500);
    };
}

// Returns true when the request was carried out. Unknown ids give false, as does a frame settings
// reload with no active-frame window.
bool OrvikMain::TakeToolRequest(int id, int value)
{
    switch (id) {
    case ID_Req_ScanRange36:
    case ID_Req_ScanRange50:
    case ID_Req_ScanRange80:
    case ID_Req_ScanRange100:
        // The range scan: frames 0 .. N-1, the run frame count N, the thumbnail panel told the
        // range.
        RunCommand(id, value);
        return true;
    case ID_Req_ViewRefresh: RefreshView(true); return true;
    case ID_Req_FrameSettingsReload:
        if (!ActiveFrameWindow())
            return false;
        ActiveFrameWindow()->LoadCurrentFrame();
        return true;
    case ID_Req_SpeedModeRefresh: SpeedModeRefresh(g_nSpeedMode != 0); return true;
    default: return false;
    }
}

// The loop skips null entries and keeps the last index whose frame number matches m_nPrescanFrame;
// with no match, g_nCurrentFrame stays as it was. Example: frames numbered 3, 4, 5 and
// m_nPrescanFrame 4 make g_nCurrentFrame 1.
void OrvikMain::AfterPrescanHandOff()
{
    // The frame the prescan ran on becomes the current one.
    for (size_t i = 0; i < g_lstFrames.size(); ++i)
        if (g_lstFrames[i] && g_lstFrames[i]->m_nFrameNumber == m_nPrescanFrame)
            g_nCurrentFrame = static_cast<int32_t>(i);
    // With no frames at all, neither the speed-mode refresh nor the adjustment menu items are
    // touched.
    if (!g_lstFrames.empty()) {
        if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode))
            SpeedModeRefresh(g_nSpeedMode != 0);
        else
            EnableImageAdjustItems(true);
    }
    // Thumbnails and the active-frame window are refreshed after the current frame is set, so both
    // show the new frame.
    RefreshThumbnails();
    ReloadActiveFrame();
    // The timer rests while the prescan command runs: the status strip shows the new frame now.
    RefreshStatusPanel();
    RefreshView(true);
}

// Destroys the thumbnail panel and the active-frame dialog and nulls their pointers, so the
// accessors return null and every hook that checks them skips. Then all hook tables are reset, so
// no lambda holding this stays callable.
void OrvikMain::DestroyFloatingWindows()
{
    for (wxWindow** win : {&m_pThumbnail, &m_pActiveFrame}) {
        if (*win) {
            (*win)->Destroy();
            *win = nullptr;
        }
    }
    ViewerHooks() = OrvikViewerHooks();
    ProgressHooks() = OrvikProgressHooks();
    FrameDialogLinks() = OrvikFrameDialogLinks();
    ClearWindowLinks();
}

void OrvikMain::RepaintViewParts()
{
    // Refresh(false) repaints without erasing the background first; the viewer gets its own
    // Redraw.
    if (ViewerWindow())
        ViewerWindow()->Redraw();
    for (wxWindow* win : {m_pMeterX, m_pMeterY})
        if (win)
            win->Refresh(false);
}

// Selects every frame numbered 0 to count-1 that is not yet selected, and refreshes the thumbnails
// only if one changed. Example: count 36 selects frames 0 to 35 and leaves 36 alone; count 0 or
// below selects none.
void OrvikMain::MarkRangeForScan(int count)
{
    bool changed = false;
    for (const auto& frame : g_lstFrames) {
        if (frame && frame->m_nFrameNumber >= 0 && frame->m_nFrameNumber < count && !frame->m_bSelected) {
            frame->m_bSelected = 1;
            changed = true;
        }
    }
    if (changed)
        RefreshThumbnails();
}

// --- tool panels

void OrvikMain::RefreshStatusPanel()
{
    if (ToolStatusWindow()) {
        ToolStatusWindow()->UpdateLocation();
        ToolStatusWindow()->UpdateSelection();
    }
}

void OrvikMain::ZoomChanged()
{
    if (ToolStatusWindow())
        ToolStatusWindow()->UpdateZoom();
}

void OrvikMain::ResetThumbnails()
{
    // Without a thumbnail panel, the main window clears the frames itself.
    if (ThumbnailWindow())
        ThumbnailWindow()->ClearFrames();
    else
        ClearFrames();
    if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode))
        SpeedModeRefresh(g_nSpeedMode != 0);
}

void OrvikMain::RefreshThumbnails()
{
    if (ThumbnailWindow())
        ThumbnailWindow()->RefreshPanel();
}

void OrvikMain::HolderKindChanged()
{
    if (ActiveFrameWindow())
        ActiveFrameWindow()->ReloadSettings();
    if (ToolMainWindow())
        ToolMainWindow()->SetHolderKind(m_nHolderKind);
}

void OrvikMain::EnableSharingButtons(bool sharing, bool cloud)
{
    if (ToolMainWindow())
        ToolMainWindow()->EnableSharing(sharing, cloud);
}

void OrvikMain::EnableToolMainHolderControls(bool inserted)
{
    if (ToolMainWindow())
        ToolMainWindow()->UpdateHolderState(inserted, m_nHolderKind);
}

void OrvikMain::SpeedModeToolMain(bool on)
{
    OrvikToolMain* tool = ToolMainWindow();
    if (!tool)
        return;
    tool->EnableSpeedModeControls(on);
    // The adjustment tools follow speed mode only while no frame is current.
    if (!CurrentFrame())
        tool->EnableImageAdjust(on);
    // A null result keeps the old m_pScanAllItem; otherwise the rebuilt item becomes the one
    // UpdateHolderEnableStates enables.
    if (wxMenuItem* all = tool->RebuildScanMenu())
        m_pScanAllItem = all;
}

void OrvikMain::ReloadActiveFrame()
{
    if (ActiveFrameWindow())
        ActiveFrameWindow()->LoadCurrentFrame();
}

void OrvikMain::OpenFilmIndex() { OpenFilmIndexDialog(this); }
void OrvikMain::OpenFilmMove() { OpenFilmMoveDialog(this); }

// --- dialogs

bool OrvikMain::ChooseFrames(std::vector<int>& frames)
{
    // When set, s_chooseFrames answers instead of the dialog, and its result is returned
    // unchanged.
    if (s_chooseFrames)
        return s_chooseFrames(frames);
    OrvikDialogMultiPrescanSetup dialog(this);
    const int result = dialog.ShowModal();
    // Cleared before the result is checked, so a stopped or cancelled dialog leaves frames empty.
    frames.clear();
    if (result == kDialogStopped || result == wxID_CANCEL)
        return false;
    frames = dialog.GetFrames();
    return true;
}

int OrvikMain::RunFilmMoveDialog(int target)
{
    OrvikDialogFilmMove dialog(this);
    return RunFilmMove(target, &dialog);
}

int OrvikMain::RunProgressDialog(bool prescan)
{
    if (prescan) {
        OrvikDialogPrescan dialog(this);
        return dialog.ShowModal();
    }
    // The scan dialog gets the series' next job, or null with no series. Only a result of
    // kDialogDone raises g_nJobCount.
    OrvikDialogScan dialog(this, m_pSeries ? m_pSeries->NextJob() : nullptr);
    const int result = dialog.ShowModal();
    if (result == kDialogDone)
        ++g_nJobCount;
    return result;
}

void OrvikMain::OpenExposureSetting()
{
    OrvikDialogExposureSetting dialog(this);
    dialog.ShowModal();
}

void OrvikMain::OpenAdjustSetting()
{
    OrvikDialogAdjustSetting dialog(this);
    dialog.ShowModal();
}

void OrvikMain::OpenAbout()
{
    OrvikDialogAbout dialog(this);
    dialog.ShowModal();
}

// When set, s_runScanSetup replaces the scan setup dialog.
int OrvikMain::RunScanSetup() { return s_runScanSetup ? s_runScanSetup(this) : OpenScanSetupDialog(this); }
void OrvikMain::OpenPreference(int filmType) { OpenPreferenceDialog(this, filmType); }
void OrvikMain::OpenImageAdjust(int page) { OpenImageAdjustDialog(this, page); }
