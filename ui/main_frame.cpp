#include "ui/main_frame.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>

#include <filesystem>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "device/device_hooks.h"
#include "device/model_table.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/model_facts.h"
#include "pipeline/pipeline_state.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "update/update.h"
#include "update/update_settings.h"
#include "ui/device_dialogs.h"
#include "ui/dialog_active_frame.h"
#include "ui/dialog_lang.h"
#include "ui/dialog_update.h"
#include "ui/main_frame_dialogs.h"
#include "ui/tool_status.h"
#include "ui/message_box.h"
#include "ui/picture_wx.h"

OrvikMain* OrvikMain::g_pMain = nullptr;
int32_t OrvikMain::g_nRunFrameCount = 1;
uint8_t OrvikMain::g_bNewPrescan = 0;
int32_t OrvikMain::g_nJobCount = 0;
uint8_t OrvikMain::g_bGemRocAvailable = 1;

namespace {
OrvikGuiMessageSink g_guiSink;

// Screen bitmaps of the image model made as real bitmaps once a display exists.
std::shared_ptr<OrvikScreenBitmap> MakeGuiBitmap(const OrvikPicture& picture)
{
    return std::make_shared<OrvikGuiScreenBitmap>(picture);
}

void RemoveInWorkDir(const wxString& name)
{
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(NarrowPath(g_strWorkDir + name)), ec);
}
}  // namespace

OrvikGuiScreenBitmap::OrvikGuiScreenBitmap(const OrvikPicture& picture)
    : OrvikScreenBitmap(picture), m_bitmap(ToWxBitmap(picture))
{
}

wxBitmap ScreenBitmapOf(const OrvikScreenBitmap* bitmap)
{
    if (!bitmap)
        return wxNullBitmap;
    if (auto* gui = dynamic_cast<const OrvikGuiScreenBitmap*>(bitmap))
        return gui->GetBitmap();
    return ToWxBitmap(bitmap->Picture());
}

uint8_t FunctionByte(int index)
{
    if (!g_pScanner || index < 0 || index >= static_cast<int>(sizeof(FunctionInfo)))
        return 0;
    return reinterpret_cast<const uint8_t*>(&g_pScanner->m_functionInfo)[index];
}

OrvikMain::OrvikMain()
    : wxFrame(nullptr, wxID_ANY, "Quorin", wxPoint(10, 30), wxSize(800, 600)), m_timer(this)
{
    // 1. Publish the frame; its icon.
    g_pMain = this;
    {
        wxLogNull quiet;
        if (wxFileExists(g_strAppDir + "res/Quorin.ico")) {
            wxIcon icon(g_strAppDir + "res/Quorin.ico", wxBITMAP_TYPE_ICO);
            if (icon.IsOk())
                SetIcon(icon);
        }
    }
    // The image model's and the device's ways to reach the screen.
    SetScreenBitmapMaker(MakeGuiBitmap);
    SetFilmIndexSource(ScannerFilmIndex);
    InstallEditMessageBox(true);
    SetDeviceMessageSink(&g_guiSink);
    LoadUpdateSettings();

    // 2. Language.
    g_pLang = ChooseLanguage(this);

    // 3. Device start-up (the model settings file is read by SetScanner, after these defaults).
    g_nExposureR = 100;
    g_nExposureG = 101;
    g_nExposureB = 101;
    {
        OrvikDialogInit init(this);
        init.ShowModal();
    }

    // 4. Sharing edition.
    g_bSharingEdition =
        (DeviceText("Customer") == "TAVK" || IPModelHas(g_nModelCode, IPModelFacts::SharingEdition)) ? 1 : 0;

    // 5. Default resolutions must be one of the first two of the device's list.
    if (g_pScanner) {
        // Copied out: the inquiry block is packed, so a pointer into it may be misaligned.
        const int first = g_pScanner->m_inquiry.awResolutions[0];
        const int second = g_pScanner->m_inquiry.awResolutions[1];
        for (int t = 0; t < kFilmTypeCount; ++t)
            if (first != 0 && g_nDefaultDPI[t] != first && g_nDefaultDPI[t] != second)
                g_nDefaultDPI[t] = first;
        // A new user's scan and output resolutions start on the list entry nearest the built-in one.
        std::vector<int> list;
        for (int i = 0; i < g_pScanner->m_nResolutionCount && i < 20; ++i)
            list.push_back(g_pScanner->m_inquiry.awResolutions[i]);
        SettleDefaultResolutions(list);
    }
    // 6. Settings the device cannot use.
    if (!FunctionByte(3) && g_nStartNumber == -1)
        g_nStartNumber = 1;
    if (!FunctionByte(8)) {
        g_bAutoExposure[0] = 0;
        g_bAutoExposure[2] = 0;
    }

    // 7. Children.
    BuildChildren();

    // 8. Title.
    wxString title = DeviceText("Base_AppName");
    if (g_pScanner && g_pScanner->m_inquiry.byEepromKind == 27)
        title += "-EEPROM 27";
    SetTitle(title);

    // 9. Log folder, menus, old working files, timer.
    if (g_pScanner)
        g_pScanner->SetLogFolder();
    BuildMenuBar();
    for (const char* ext : {".tif", ".raw", ".tab", ".txt"})
        DeleteFilesIn(g_strWorkDir, ext);

    // The window manager is told the minimum too, so a drag stops there instead of snapping back.
    SetMinSize(wxSize(640, 480));
    Bind(wxEVT_SIZE, &OrvikMain::OnSize, this);
    Bind(wxEVT_CLOSE_WINDOW, &OrvikMain::OnClose, this);
    Bind(wxEVT_MENU, &OrvikMain::OnMenu, this);
    Bind(wxEVT_CHAR_HOOK, &OrvikMain::OnKey, this);
    Bind(wxEVT_TIMER, &OrvikMain::OnTimer, this);
    // All nine scroll event kinds of both bars repaint the rulers and the viewer.
    for (wxScrollBar* bar : {m_pScrollX, m_pScrollY})
        for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                                 wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                                 wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
            bar->Bind(type, &OrvikMain::OnScroll, this);
    LayoutChildren();
    m_timer.Start(1000);
}

OrvikMain::~OrvikMain()
{
    m_timer.Stop();
    if (m_pUpdate) {
        m_pUpdate->Destroy();
        m_pUpdate = nullptr;
    }
    DestroyFloatingWindows();
    SetDeviceMessageSink(nullptr);
    InstallEditMessageBox(false);
    SetScreenBitmapMaker(nullptr);
    SetFilmIndexSource(nullptr);
    // The frame records hold bitmaps; they go before the display does.
    ClearFrames();
    // The scanner controller ends with the main window.
    delete g_pScanner;
    g_pScanner = nullptr;
    if (g_pMain == this)
        g_pMain = nullptr;
}

// --- children and layout

void OrvikMain::LayoutChildren()
{
    const wxSize client = GetClientSize();
    const int W = client.x, H = client.y;
    const int s = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this) > 0
                      ? wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this)
                      : 16;
    const int w = W - s, h = H - s;
    auto place = [](wxWindow* win, int x, int y, int width, int height) {
        if (win)
            win->SetSize(x, y, std::max(width, 1), std::max(height, 1));
    };
    place(m_pToolMain, 0, 0, W, 42);
    place(m_pToolFunc, 0, 42, 32, H - 63);
    place(m_pUnit, 32, 42, 25, 25);
    place(m_pViewer, 57, 67, w - 57, h - 88);
    place(m_pMeterX, 57, 42, w - 57, 25);
    place(m_pMeterY, 32, 67, 25, h - 88);
    place(m_pScrollX, 57, h - 21, w - 57, s);
    place(m_pScrollY, w, 67, s, h - 88);
    place(m_pCorner, w, h - 21, s, s);
    place(m_pToolStatus, 0, h - 21 + s, W, 21);
    if (m_pViewer) {
        const wxSize v = m_pViewer->GetClientSize();
        g_nViewerWidth = v.x;
        g_nViewerHeight = v.y;
    }
    RefreshView(true);
}

void OrvikMain::OnSize(wxSizeEvent& event)
{
    // The minimum is the window's outer size: a window resized to 600 x 400 becomes 640 x 480 (the
    // client area holds the menu bar's height less). A dimension that is large enough stays.
    const wxSize size = GetSize();
    if (size.x < 640 || size.y < 480) {
        SetSize(std::max(size.x, 640), std::max(size.y, 480));
        return;
    }
    LayoutChildren();
    event.Skip(false);
}

void OrvikMain::OnScroll(wxScrollEvent& event)
{
    RepaintViewParts();
    event.Skip();
}

int OrvikMain::GetScrollOffsetX() const { return m_pScrollX && m_pScrollX->IsEnabled() ? m_pScrollX->GetThumbPosition() : 0; }
int OrvikMain::GetScrollOffsetY() const { return m_pScrollY && m_pScrollY->IsEnabled() ? m_pScrollY->GetThumbPosition() : 0; }

OrvikImage* OrvikMain::GetCurrentImage() { return CurrentFrame(); }
int32_t OrvikMain::GetCurrentIndex() { return g_nCurrentFrame; }
int32_t OrvikMain::GetFrameCount() { return static_cast<int32_t>(g_lstFrames.size()); }

// --- refreshes

void OrvikMain::RefreshView(bool scrollBars)
{
    OrvikImage* frame = CurrentFrame();
    auto setBar = [](wxScrollBar* bar, int image, int view) {
        if (!bar)
            return;
        if (image > view) {
            // Positions 0 .. image - view; the thumb keeps its size.
            const int thumb = std::max(1, bar->GetThumbSize());
            bar->SetScrollbar(0, thumb, image - view + thumb, 1);
            bar->Enable(true);
        } else {
            bar->SetScrollbar(0, 1, 0, 1);
            bar->Enable(false);
        }
    };
    if (!frame) {
        setBar(m_pScrollX, 0, 0);
        setBar(m_pScrollY, 0, 0);
    } else if (scrollBars) {
        const wxSize view = m_pViewer ? m_pViewer->GetClientSize() : wxSize(0, 0);
        const int iw = frame->m_pDisplayBitmap ? frame->m_pDisplayBitmap->GetWidth() : 0;
        const int ih = frame->m_pDisplayBitmap ? frame->m_pDisplayBitmap->GetHeight() : 0;
        setBar(m_pScrollX, iw, view.x);
        setBar(m_pScrollY, ih, view.y);
    }
    RepaintViewParts();
    if (m_pThumbnail)
        m_pThumbnail->Refresh(false);
}

void OrvikMain::RedrawFrame(bool scrollBars)
{
    if (OrvikImage* frame = CurrentFrame())
        frame->ApplyExposure(g_nExposurePercent);
    RefreshView(scrollBars);
    // A turn or flip swaps or moves the current selection: the frame settings' lines follow.
    if (ActiveFrameWindow())
        ActiveFrameWindow()->RefreshInformation();
}

// --- timer

void OrvikMain::OnTimer(wxTimerEvent&) { OnTimerTick(); }

void OrvikMain::OnTimerTick()
{
    if (m_bClosing)
        return;
    // A command's modal dialog pumps events, timers included: the device watch rests until the
    // command is over, so it starts no calibration, scan or close in the middle of it.
    if (m_nCommandDepth > 0)
        return;
    if (m_bFirstTick) {
        m_bFirstTick = false;
        FirstTick();
    } else {
        LaterTick();
    }
}

wxString OrvikMain::DeviceErrorText() const
{
    // A scanner that is there but would not open says why.
    const wxString refused = OpenErrorText(g_pScanner ? g_pScanner->m_nOpenError : 0);
    if (!refused.empty())
        return refused;
    wxString text = DeviceText("Dialog_Init_ErrorMsg");
    if (g_pScanner && g_pScanner->m_pFunc && g_pScanner->m_library.IsLoaded()) {
        int32_t code = 0;
        OrvikScannerAutoLock lock(g_pScanner->m_lock);
        if (!g_pScanner->m_pFunc(ID_GetErrorCode, &code))
            code = 0;
        text += wxString::Format("(%d)", static_cast<int>(code));
    }
    return text;
}

void OrvikMain::FirstTick()
{
    // 1. Leftovers of the last run; the first tick runs once.
    RemoveInWorkDir("Debug.log");
    DeleteFilesIn(g_strWorkDir, ".jpg");
    DeleteFilesIn(g_strWorkDir, ".tif");
    m_timer.Stop();

    // 2. No device.
    if (!g_pScanner || !g_pScanner->m_bReady) {
        OrvikMessageBox(DeviceErrorText(), DeviceText("Base_AppName"), wxOK, this);
        Close(true);
        return;
    }
    // 3. No usable language table.
    if (CurrentLangTableEmpty()) {
        OrvikMessageBox("Please use Administrator account", "Message", wxOK, this);
        Close(true);
        return;
    }
    // 4. GEM/ROC by model.
    if (IPModelHas(g_nModelCode, IPModelFacts::GemRoc)) {
        g_bGemRocAvailable = 1;
    } else {
        g_bGemRocAvailable = 0;
        for (int t = 0; t < kFilmTypeCount; ++t)
            g_bROC[t] = 0;
    }
    // 5. Work folder, model data, film-base defaults.
    g_pScanner->SetWorkFolder();
    SelectModel(g_nModelCode, g_pScanner->m_nHolderKind, g_nFilmIndex);
    g_pScanner->ApplyFilmBaseDefaults();

    // 6. Floating windows, focus, update check.
    PlaceFloatingWindows();
    if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode))
        SpeedModeRefresh(g_nSpeedMode != 0);
    else if (FunctionByte(3) && m_pThumbnail)
        m_pThumbnail->Show();
    if (g_pScanner->m_bControlsEnabled && m_pActiveFrame)
        m_pActiveFrame->Show();
    SetFocus();
    HideFloatingWindows();
    if (g_bAnnounceUpdateCheck && !g_bHostMode) {
        g_bAnnounceUpdateCheck = false;
        OrvikMessageBox(OrvikLang::Dialog_Update_FirstStart(g_pLang), OrvikLang::Base_AppName(g_pLang), wxOK | wxCENTRE,
                        this);
    }
    m_pUpdate = CheckForUpdate(this);
    ShowFloatingWindows();

    // 7. The hardware check of the models that have it.
    if (IPModelHas(g_nModelCode, IPModelFacts::HardwareErrorCheck)) {
        int32_t value = 0;
        if (g_pScanner->GetHardwareError(value) && value == 1)
            OrvikMessageBox(wxString("Hardware Error : ") + wxString::Format("%d-%d", g_nModelCode, value), "Message", wxOK,
                            this);
    }
    // 8. From now on every 500 ms.
    if (!m_bClosing)
        m_timer.Start(500);
}

void OrvikMain::DeviceLost()
{
    m_timer.Stop();
    if (m_pActiveFrame)
        m_pActiveFrame->Hide();
    if (m_pThumbnail)
        m_pThumbnail->Hide();
    OrvikMessageBox(DeviceErrorText(), DeviceText("Base_AppName"), wxOK, this);
    Close(true);
}

void OrvikMain::LaterTick()
{
    // 1. Messages after a download.
    if (g_bUpdateDownloadFinished.exchange(0)) {
        HideFloatingWindows();
        OrvikMessageBox(wxString::Format("Download successfully. Please close %s and new version will be installed "
                                         "automatically.",
                                         "Quorin"),
                        DeviceText("Base_AppName"), wxOK, this);
        ShowFloatingWindows();
        if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode))
            SpeedModeRefresh(g_nSpeedMode != 0);
    }
    if (g_bUpdateDownloadFailed.exchange(0)) {
        HideFloatingWindows();
        OrvikMessageBox("Error connect to server", DeviceText("Base_AppName"), wxOK, this);
        ShowFloatingWindows();
        if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode))
            SpeedModeRefresh(g_nSpeedMode != 0);
        if (m_pUpdate)
            m_pUpdate->Show();
    }
    // 2. The host asks us to end.
    if (g_bHostMode && HostExitRequested()) {
        Close(true);
        return;
    }
    // 3. Device lost.
    if (!g_pScanner || !g_pScanner->m_bReady) {
        DeviceLost();
        return;
    }
    // 4. Calibration request; the status strip.
    if (g_pScanner->m_bStatusBit7) {
        m_timer.Stop();
        RunCalibration(this, true);
        if (m_bClosing)
            return;
        m_timer.Start(500);
    }
    RefreshStatusPanel();

    // 5. Holder inserted or removed.
    const uint8_t inserted = g_pScanner->m_bHolderInserted;
    if (inserted != m_bHolderInserted) {
        g_bAlignmentDone = 0;
        g_pScanner->ApplyFilmBaseDefaults();
        ResetThumbnails();
        RefreshView(true);
        m_bHolderInserted = inserted;
    }
    // 6. Enable states that follow the holder.
    UpdateHolderEnableStates();

    // 7. Holder kind and the device's scan events.
    if (m_bHolderInserted) {
        const int32_t kind = g_pScanner->m_nHolderKind;
        if (kind != m_nHolderKind) {
            m_nHolderKind = kind;
            HolderKindChanged();
        }
        const int32_t holderEvent = g_pScanner->m_nHolderEvent.exchange(0);
        if (holderEvent == 1 || (holderEvent == 2 && FunctionByte(3))) {
            m_timer.Stop();
            RunCommand(holderEvent == 1 ? IDM_ScanCurrentFrame : IDM_MultiScanToFile);
            if (m_bClosing)
                return;
            m_timer.Start(500);
        }
    }
    // 8. Sharing buttons.
    if (g_bSharingEdition && !g_bHostMode)
        EnableSharingButtons(g_bSharing != 0, g_bCloudStorage != 0);
}

// --- floating windows

void OrvikMain::PlaceFloatingWindows()
{
    const wxRect screen = wxDisplay(static_cast<wxWindow*>(this)).GetClientArea();
    if (auto* status = dynamic_cast<OrvikToolStatus*>(m_pToolStatus)) {
        const int need = status->NeededWidth() + GetSize().x - GetClientSize().x;
        const int room = screen.GetRight() + 1 - GetPosition().x;
        if (need > GetSize().x)
            SetSize(std::max(GetSize().x, std::min(need, room)), GetSize().y);
        status->PlaceFields();
    }
    const wxRect main = GetRect();
    constexpr int kSpace = 8;
    if (m_pActiveFrame) {
        const wxSize size = m_pActiveFrame->GetSize();
        int x = main.GetRight() + 1 + kSpace;
        if (x + size.x > screen.GetRight() + 1)
            x = std::max(screen.x, screen.GetRight() + 1 - size.x);
        m_pActiveFrame->Move(x, std::max(screen.y, main.y));
    }
    if (m_pThumbnail) {
        const wxSize size = m_pThumbnail->GetSize();
        int y = main.GetBottom() + 1 + kSpace;
        if (y + size.y > screen.GetBottom() + 1) {
            // No room below: over the viewer, above the status strip and its scroll bar.
            const int strip = m_pToolStatus ? m_pToolStatus->GetScreenRect().y : main.GetBottom();
            y = std::max(screen.y, strip - 24 - size.y);
        }
        m_pThumbnail->Move(main.x + 32, y);
    }
}

void OrvikMain::HideFloatingWindows()
{
    if (m_pUpdate)
        m_pUpdate->Hide();
    if (m_pActiveFrame) {
        if (m_pActiveFrame->IsShown())
            m_activeFramePos = m_pActiveFrame->GetPosition();
        m_pActiveFrame->Hide();
    }
    if (m_pThumbnail) {
        if (m_pThumbnail->IsShown())
            m_thumbnailPos = m_pThumbnail->GetPosition();
        m_pThumbnail->Hide();
    }
}

void OrvikMain::ShowFloatingWindows()
{
    if (m_bClosing)
        return;
    if (m_pActiveFrame && g_pScanner && g_pScanner->m_bControlsEnabled) {
        m_pActiveFrame->Show();
        if (m_activeFramePos != wxDefaultPosition)
            m_pActiveFrame->Move(m_activeFramePos);
    }
    if (m_pThumbnail) {
        const bool show = IPModelHas(g_nModelCode, IPModelFacts::SpeedMode) ? g_nSpeedMode != 0 : FunctionByte(3) != 0;
        m_pThumbnail->Show(show);
        if (show && m_thumbnailPos != wxDefaultPosition)
            m_pThumbnail->Move(m_thumbnailPos);
    }
}

// --- close

void OrvikMain::OnClose(wxCloseEvent& event)
{
    if (!m_bClosing) {
        m_bClosing = true;
        m_timer.Stop();
        CloseProtocol();
    }
    event.Skip();  // the default handler destroys the frame
}

void OrvikMain::CloseProtocol()
{
    // 1. A firmware write must finish undisturbed.
    if (g_pScanner && g_pScanner->m_bFirmwareUpdating)
        return;
    // 2. The host's import failed.
    if (g_bHostMode && HostExitRequested()) {
        OrvikMessageBox("Import Velmora fail , Please import again .", "Message", wxOK, this);
        return;
    }
    // 3. Settings, only when the device and the language were usable.
    const bool ready = g_pScanner && g_pScanner->m_bReady;
    if (!ready || CurrentLangTableEmpty())
        return;
    HideFloatingWindows();
    SaveModelSettings();
    SaveGlobalSettings();
    // 4. A running download is waited for.
    if (m_pUpdate)
        WaitForUpdateDownload(m_pUpdate);
    // 5. Pending firmware (the device is ready here).
    RunPendingFirmware(this);
    // 6. Pending software.
    StartPendingSoftwareUpdate();
}
