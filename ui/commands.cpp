// The main window's commands: the dispatch of the menu ids, the prescan and scan commands with their
// multi-frame series, the free-space check and the space-key shortcut.
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/mimetype.h>
#include <wx/textentry.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "device/device_threads.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "image/modify_geometry.h"
#include "image/orvik_image.h"
#include "imageproc/model_facts.h"
#include "pipeline/file_output.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/scan.h"
#include "settings/lang_format.h"
#include "settings/settings.h"
#include "update/update_settings.h"
#include "ui/dialog_update.h"
#include "ui/gui_monitor.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/scan_series.h"

namespace fs = std::filesystem;

// The unit of PollPause: after a move the selected-frames scan waits 5 steps and then at most 20
// more single steps, so at 100 ms it waits up to 2.5 s for the frame index.
int OrvikMain::s_nPollStepMs = 100;
// These hooks are left empty here; when set, the prescan and scan jobs, MoveTo and OpenUserManual
// call them instead of the progress dialog, the film-move dialog or the default application.
std::function<int(wxWindow*, bool)> OrvikMain::s_runJob;
std::function<int(wxWindow*, int)> OrvikMain::s_runFilmMove;
std::function<bool(std::vector<int>&)> OrvikMain::s_chooseFrames;
std::function<int(wxWindow*)> OrvikMain::s_runScanSetup;
std::function<bool(const wxString&)> OrvikMain::s_launchDocument;

// Free space is reported in whole MiB, truncated. Any filesystem error gives 0, so CheckFreeSpace
// then reports a full disk whenever its estimate is at least 1 MiB.
std::function<int64_t(const wxString& folder)> OrvikMain::s_freeSpaceMiB = [](const wxString& folder) -> int64_t {
    std::error_code ec;
    const fs::space_info info = fs::space(fs::path(NarrowPath(folder)), ec);
    if (ec)
        return 0;
    return static_cast<int64_t>(info.available / 1048576);
};

namespace {
// Without a scanner the frame index reads as 0.
int FilmIndexNow() { return g_pScanner ? static_cast<int>(g_pScanner->m_nFilmIndex) : 0; }

// The pause of the selected-frames scan between its polls of the frame index.
void PollPause(int steps) { wxMilliSleep(static_cast<unsigned long>(OrvikMain::s_nPollStepMs) * steps); }
}  // namespace

// --- dispatch

void OrvikMain::OnMenu(wxCommandEvent& event) { RunCommand(event.GetId(), event.GetInt()); }

// The range ids must be consecutive in the order 36, 50, 80, 100. A positive value overrides the
// count: IDM_ScanRange50 with value 0 scans frames 0 to 49, while the same id with value 12 scans
// frames 0 to 11.
void OrvikMain::RunCommand(int id, int value)
{
    if (m_nCommandDepth > 0) {
        // A command is already running (its modal dialog pumps events): a second one would share
        // the device and the working files with it, and must not reset the running series' counts.
        ORVIK_LOG(wxString::Format("command %d ignored: another command runs", id), LOG_WARNING);
        return;
    }
    // Each command starts as a one-frame run; the series commands raise g_nRunFrameCount
    // themselves.
    g_nRunFrameCount = 1;
    g_nRunFrameCounter = 1;
    ++m_nCommandDepth;
    if (id >= IDM_ScanRange36 && id <= IDM_ScanRange100) {
        static const int counts[] = {36, 50, 80, 100};
        ScanRange(value > 0 ? value : counts[id - IDM_ScanRange36]);
    } else {
        DoCommand(id);
    }
    --m_nCommandDepth;
    // Runs after the depth drops, so a command started from the message box is not refused.
    ReportUnopenedOutputFolder();
}

// exchange(0) reads and clears the flag in one step, so the message shows at most once and the
// next command starts clear.
void OrvikMain::ReportUnopenedOutputFolder()
{
    // Once per command, however many scans of its series could not open the folder.
    if (!g_bOutputFolderNotOpened.exchange(0))
        return;
    OrvikMessageBox(FormatLangText(g_pLang, "Message_OutputFolderNotOpened", {g_strSaveDir}),
                    DeviceText("Base_AppName"), wxOK | wxICON_INFORMATION, this);
}

void OrvikMain::DoCommand(int id)
{
    const std::vector<SimulatedModelEntry>& models = SimulatedModels();
    // The simulator ids form a block of models.size() ids from IDM_SimulatorFirst. The saved
    // "code:holder" text is what ApplySavedSimulation reads at the next start.
    if (id >= IDM_SimulatorFirst && id < IDM_SimulatorFirst + static_cast<int>(models.size())) {
        // Saved at once for the next start: the running scanner stays as it is.
        const SimulatedModelEntry& m = models[static_cast<size_t>(id - IDM_SimulatorFirst)];
        g_strSimulatedScanner = wxString::Format("%d:%s", m.code, m.holder);
        SaveGlobalSettings();
        OrvikMessageBox(FormatLangText(g_pLang, "Message_SimulatorNextStart", {m.code}), DeviceText("Base_AppName"),
                        wxOK | wxICON_INFORMATION, this);
        return;
    }
    switch (id) {
    case IDM_PrescanCurrentFrame:
        g_bNewPrescan = 1;
        PrescanCurrentFrame();
        break;
    case IDM_PrescanAll:
        g_bNewPrescan = 1;
        PrescanRange(-1);
        break;
    case IDM_Prescan_1_36: case IDM_Prescan_1_50: case IDM_Prescan_1_80: case IDM_Prescan_1_100: {
        // The entry is the last index, which is the count minus one: IDM_Prescan_1_50 prescans
        // frames 0 to 49. The ids must be consecutive in this order.
        static const int last[] = {35, 49, 79, 99};
        g_bNewPrescan = 1;
        PrescanRange(last[id - IDM_Prescan_1_36]);
        break;
    }
    case IDM_PrescanCustom: {
        HideFloatingWindows();
        std::vector<int> frames;
        // A cancelled or empty choice runs no prescan, but the floating windows are still shown
        // again.
        if (ChooseFrames(frames) && !frames.empty()) {
            g_bNewPrescan = 1;
            ListPrescan(frames);
        }
        ShowFloatingWindows();
        break;
    }
    case IDM_ScanCurrentFrame:
        ScanCurrentFrame();
        break;
    case IDM_ScanSelectedToFile:
        ScanSelectedFrames();
        break;
    case IDM_MultiScanToFile:
    case IDM_ScanRangeMulti:
        MultiScan();
        break;
    case IDM_ScanAll:
        ScanAllFrames();
        break;
    case IDM_DMin:
        if (!FunctionByte(16) && m_pDMinItem)
            g_bDMin = m_pDMinItem->IsChecked() ? 1 : 0;
        break;
    case IDM_Focus:
        if (g_pScanner) {
            // The mark tells the prescan that this holder class is focused already.
            const int mark = FocusMarkIndex(g_pScanner->m_nHolderKind);
            g_pScanner->AutoFocus();
            g_abFocusDone[mark] = 1;
        }
        break;
    case IDM_Undo: case IDM_Redo: {
        OrvikImage* frame = CurrentFrame();
        // When there is nothing to undo or redo, or no current frame, the views are left as they
        // are.
        if (!frame || !(id == IDM_Undo ? frame->Undo() : frame->Redo()))
            break;
        ReloadActiveFrame();
        RefreshStatusPanel();
        if (m_pThumbnail)
            m_pThumbnail->Refresh(false);
        RefreshView(true);
        break;
    }
    case IDM_Revert:
        if (OrvikImage* frame = CurrentFrame())
            frame->Revert();
        // These steps run even when there is no current frame.
        ReloadActiveFrame();
        ZoomChanged();
        RefreshView(true);
        break;
    case IDM_PreferencePositive: case IDM_PreferenceNegative: case IDM_PreferenceBW:
        HideFloatingWindows();
        OpenPreference(id - IDM_PreferencePositive);
        ShowFloatingWindows();
        break;
    case IDM_Exit:
        Close();
        break;
    case IDM_ZoomIn: case IDM_ZoomOut: case IDM_ZoomFit:
        // StepZoom gets 0 for fit, +1 for zoom in and -1 for zoom out; the view is redrawn only
        // when it reports a change.
        if (StepZoom(id == IDM_ZoomFit ? 0 : id == IDM_ZoomIn ? 1 : -1)) {
            ZoomChanged();
            RefreshView(true);
        }
        break;
    case IDM_Rotate90Left: case IDM_Rotate90Right: case IDM_FlipHorizontal: case IDM_FlipVertical:
        if (OrvikImage* frame = CurrentFrame()) {
            std::unique_ptr<OrvikImageModify> edit;
            if (id == IDM_Rotate90Left)
                edit = std::make_unique<OrvikImageModify_RotateL>();
            else if (id == IDM_Rotate90Right)
                edit = std::make_unique<OrvikImageModify_RotateR>();
            else if (id == IDM_FlipHorizontal)
                edit = std::make_unique<OrvikImageModify_MirrorY>();
            else
                edit = std::make_unique<OrvikImageModify_MirrorX>();
            // The frame takes ownership of the edit. Without a current frame, only the view is
            // refreshed.
            frame->AddEdit(std::move(edit));
            RedrawFrame(true);
        } else {
            RefreshView(true);
        }
        break;
    case IDM_AdjustVariations: case IDM_AdjustColorBalance: case IDM_AdjustCurveAndLevels:
        HideFloatingWindows();
        // The three adjust ids must stay consecutive: Variations opens page 0, Color Balance page
        // 1 and Curve and Levels page 2. The preference ids above map to 0, 1 and 2 in the same
        // way.
        OpenImageAdjust(id - IDM_AdjustVariations);
        RedrawFrame(true);
        ShowFloatingWindows();
        break;
    case IDM_ExposureSetting:
        HideFloatingWindows();
        OpenExposureSetting();
        ShowFloatingWindows();
        break;
    case IDM_AdjustSetting:
        if (m_pUpdate)
            m_pUpdate->Hide();
        OpenAdjustSetting();
        break;
    case IDM_UpdateFirmware: {
        HideFloatingWindows();
        const int result = RunFirmwareUpdateDialog(this, wxString());
        // This result closes the window at once, and the return skips showing the floating windows
        // again.
        if (result == 5100) {
            Close(true);
            return;
        }
        ShowFloatingWindows();
        break;
    }
    case IDM_About:
        HideFloatingWindows();
        OpenAbout();
        ShowFloatingWindows();
        break;
    case IDM_UpdateCheck:
        // Saved at once: the setting belongs to the update file, which the close protocol does not write.
        g_bUpdateCheck = g_bUpdateCheck ? 0 : 1;
        SaveUpdateSettings();
        if (wxMenuBar* bar = GetMenuBar())
            bar->Check(IDM_UpdateCheck, g_bUpdateCheck != 0);
        break;
    case IDM_UserManual:
        OpenUserManual();
        break;
    case IDM_ViewRefresh:
        RefreshView(true);
        break;
    case IDM_FrameSettingsReload:
        ReloadActiveFrame();
        RefreshStatusPanel();
        break;
    case IDM_SpeedModeRefresh:
        if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode))
            SpeedModeRefresh(g_nSpeedMode != 0);
        break;
    case IDM_SetCurrentPosition:
        OpenFilmIndex();
        break;
    case IDM_GoTo:
        OpenFilmMove();
        break;
    default:
        break;
    }
}

void OrvikMain::OpenUserManual()
{
    const wxString path = g_strAppDir + "manual/Quorin-EN.pdf";
    // The message shows the absolute path, while the check and the launch use the path relative to
    // g_strAppDir.
    const wxString shown = wxFileName(path).GetAbsolutePath();
    if (!wxFileExists(path)) {
        ORVIK_LOG("the user manual is not installed: " + path, LOG_WARNING);
        OrvikMessageBox(FormatLangText(g_pLang, "Message_ManualNotInstalled", {shown}), DeviceText("Base_AppName"),
                        wxOK | wxICON_WARNING, this);
        return;
    }
    // A launch that reports failure gets its own warning, separate from the one for a missing
    // file.
    const bool opened = s_launchDocument ? s_launchDocument(path) : wxLaunchDefaultApplication(path);
    if (!opened) {
        ORVIK_LOG("the user manual could not be opened: " + path, LOG_WARNING);
        OrvikMessageBox(FormatLangText(g_pLang, "Message_ManualNotOpened", {shown}), DeviceText("Base_AppName"),
                        wxOK | wxICON_WARNING, this);
    }
}

// --- free-space check

double OrvikMain::EstimateMiB(bool scan)
{
    // Estimates the image data in MiB: each side in inches (maximum size divided by optical dpi),
    // times the resolution, times 3 channels of 2 bytes. For example, a 3000x2000 maximum at 1000
    // optical dpi is 3x2 inches; at R = 2000 that gives 6000x4000 pixels x 6 bytes = 144,000,000
    // bytes, about 137.3 MiB.
    if (!g_pScanner)
        return 0;
    const InquiryData& q = g_pScanner->m_inquiry;
    const double W0 = q.wMaxWidth, H0 = q.wMaxHeight, D0 = q.wOpticalDpi;
    // With no optical dpi the estimate is 0, which avoids a division by zero and lets the
    // free-space checks pass.
    if (D0 <= 0)
        return 0;
    const int t = FilmTypeIndex();
    double R = 0;
    OrvikImage* frame = CurrentFrame();
    if (!scan) {
        R = g_nPrescanDPI[t];
    } else {
        // The scan resolution is the frame's own dpi, else the film type's default when it is
        // enabled, else g_nDPI. It is then clamped between the list's first entry and its last
        // non-zero entry: with the list 300, 600, 1200, 0, a value of 2400 becomes 1200 and a
        // value of 100 becomes 300.
        R = frame ? frame->m_nScanDPI : (g_bEnableDefaultDPI[t] ? g_nDefaultDPI[t] : g_nDPI);
        int last = 0;
        // Indexed, not iterated: the inquiry block is packed and its list may sit misaligned.
        const size_t count = sizeof q.awResolutions / sizeof q.awResolutions[0];
        for (size_t i = 0; i < count && q.awResolutions[i] != 0; ++i)
            last = q.awResolutions[i];
        if (last > 0 && R > last)
            R = last;
        if (q.awResolutions[0] != 0 && R < q.awResolutions[0])
            R = q.awResolutions[0];
    }
    double bytes = 0;
    // Each selection adds its share of the full frame, measured against its reference size. A
    // selection spanning half the reference width and half its height adds a quarter of the
    // full-frame bytes, and a selection with no reference size adds nothing. A prescan, or a scan
    // with no current frame, counts the whole area.
    if (scan && frame) {
        for (const auto& sel : frame->m_lstSelections) {
            if (!sel || sel->m_nRefWidth <= 0 || sel->m_nRefHeight <= 0)
                continue;
            const double sh = sel->m_nBottom - sel->m_nTop, sw = sel->m_nRight - sel->m_nLeft;
            bytes += (H0 / D0 * R * sh / sel->m_nRefHeight) * (W0 / D0 * R * sw / sel->m_nRefWidth) * 3 * 2;
        }
    } else {
        bytes = (H0 / D0 * R) * (W0 / D0 * R) * 3 * 2;
    }
    return bytes / 1048576.0;
}

bool OrvikMain::CheckFreeSpace(bool scan)
{
    const double E = EstimateMiB(scan);
    const wxString caption = DeviceText("Base_AppName");
    auto diskFull = [&](double amount, const wxString& folder) {
        OrvikMessageBox(DeviceText("Disk_Full") + wxString::Format("(%0.2fMB Free Space\nPath=%s)", amount, folder),
                        caption, wxOK, this);
        return false;
    };
    // The work folder must hold three times the estimate; the output folder must hold it once.
    if (s_freeSpaceMiB(g_strWorkDir) < static_cast<int64_t>(3 * E))
        return diskFull(3 * E, g_strWorkDir);
    if (!scan)
        return true;

    // The output folder must take the first file of the scan.
    const wxString name = OutputFileName(CurrentOutputNameSettings(FilmIndexNow()), 0, 1);
    const fs::path path(NarrowPath(name));
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        FILE* file = std::fopen(path.c_str(), "w+b");
        if (!file) {
            OrvikMessageBox(FormatLangText(g_pLang, "Dialog_ScanSetup_PathNotExit", {name}), caption, wxOK, this);
            return false;
        }
        std::fclose(file);
        fs::remove(path, ec);
    }
    if (s_freeSpaceMiB(g_strSaveDir) < static_cast<int64_t>(E))
        return diskFull(E, g_strSaveDir);
    return true;
}

// --- film moves and jobs

int OrvikMain::MoveTo(int target)
{
    return s_runFilmMove ? s_runFilmMove(this, target) : RunFilmMoveDialog(target);
}

bool OrvikMain::PastLastFrame(int number)
{
    // True only when the number lies ahead of the current index and the scanner reports that the
    // current frame is the holder's last. The log adds 1 to both numbers for display.
    if (!g_pScanner || number <= FilmIndexNow() || !g_pScanner->GetStatusLastFrame())
        return false;
    ORVIK_LOG(wxString::Format("Frame %d lies past the holder's last frame %d", number + 1, FilmIndexNow() + 1),
              LOG_MESSAGE);
    return true;
}

int OrvikMain::RunPrescanJob() { return s_runJob ? s_runJob(this, true) : RunProgressDialog(true); }

int OrvikMain::RunScanJob(bool cleanup)
{
    // The scanner gets the run's frame count before each job. Only SpaceKeyScan asks for the
    // clean-up after each frame.
    if (g_pScanner)
        g_pScanner->m_nRunFrameCount = g_nRunFrameCount;
    const int result = s_runJob ? s_runJob(this, false) : RunProgressDialog(false);
    if (cleanup) {
        ScanCleanup();
        if (m_pViewer)
            m_pViewer->Refresh(false);
        RestoreProcessPriority();
    }
    return result;
}

void OrvikMain::RunSeries(const std::function<void()>& scanFrames)
{
    OrvikScanSeries series(this);
    // m_pSeries points at this local series only while scanFrames runs, so RunSeriesFrame reports
    // frame ends only inside a series and the pointer never outlives it.
    m_pSeries = &series;
    scanFrames();
    m_pSeries = nullptr;
    // The frame still being processed was scanned before any stop: it is written.
    series.Finish(false);
}

int OrvikMain::RunSeriesFrame()
{
    // A series frame never cleans up on its own; the clean-up is left to the series.
    const int result = RunScanJob(false);
    if (m_pSeries)
        m_pSeries->FrameEnded();
    return result;
}

// --- prescans

bool OrvikMain::PrescanStart()
{
    if (m_pUpdate)
        m_pUpdate->Hide();
    // The check uses the prescan estimate, and the frame and thumbnail windows are hidden only
    // after it passes.
    if (!CheckFreeSpace(false))
        return false;
    if (m_pActiveFrame)
        m_pActiveFrame->Hide();
    if (m_pThumbnail)
        m_pThumbnail->Hide();
    if (g_pScanner)
        g_pScanner->ApplyFilmBaseDefaults();
    return true;
}

void OrvikMain::PrescanCurrentFrame()
{
    if (!PrescanStart())
        return;
    RunPrescanJob();
    RefreshView(true);
    ShowFloatingWindows();
}

void OrvikMain::PrescanRange(int lastIndex)
{
    if (!PrescanStart())
        return;
    const bool all = lastIndex < 0;
    // A range always starts at frame 0: a stopped or failed move ends the command before any
    // prescan.
    if (FilmIndexNow() != 0) {
        if (MoveTo(0) == kDialogStopped || FilmIndexNow() != 0) {
            ShowFloatingWindows();
            return;
        }
    }
    for (;;) {
        // A range's size is known; how many frames "all" finds is not.
        PrescanSeriesStep() = OrvikSeriesStep{FilmIndexNow() + 1, all ? 0 : lastIndex + 1};
        if (RunPrescanJob() == kDialogStopped)
            break;
        const int index = FilmIndexNow();
        if (!all && index == lastIndex)
            break;
        // A range longer than the holder ends cleanly at its last frame.
        if (!all && PastLastFrame(index + 1))
            break;
        // For "all", the view is refreshed between frames, and the end comes when the scanner
        // reports the last frame.
        if (all) {
            RefreshView(true);
            wxMilliSleep(100);
            if (!g_pScanner || g_pScanner->GetStatusLastFrame())
                break;
        }
        if (MoveTo(index + 1) == kDialogStopped || FilmIndexNow() != index + 1)
            break;
    }
    // The step returns to its default however the loop ended.
    PrescanSeriesStep() = OrvikSeriesStep();
    if (all) {
        // After "all", the film returns to frame 0 and the first thumbnail becomes the current
        // frame.
        MoveTo(0);
        if (!g_lstFrames.empty()) {
            g_nCurrentFrame = 0;
            RefreshThumbnails();
        }
    }
    RefreshView(true);
    ShowFloatingWindows();
}

OrvikMain::ListEntry OrvikMain::ReachListFrame(int number, bool scan)
{
    // The free-space check comes first, so even a skipped entry above 99 is checked. A frame past
    // the holder's end, or a move that is stopped or misses its target, ends the whole list; a
    // frame above 99 only skips its entry.
    if (!CheckFreeSpace(scan))
        return ListEntry::End;
    if (number > 99)
        return ListEntry::Skip;
    if (PastLastFrame(number))
        return ListEntry::End;
    if (FilmIndexNow() != number && (MoveTo(number) == kDialogStopped || FilmIndexNow() != number))
        return ListEntry::End;
    return ListEntry::Reached;
}

void OrvikMain::ListPrescan(const std::vector<int>& frames)
{
    if (!PrescanStart())
        return;
    // Only entries up to 99 are counted, matching the entries ReachListFrame skips: for frames {3,
    // 120, 5} the steps show 1 of 2 and 2 of 2. A duplicate entry counts and prescans twice.
    const int32_t count = static_cast<int32_t>(std::count_if(frames.begin(), frames.end(), [](int n) { return n <= 99; }));
    int32_t step = 0;
    for (int number : frames) {
        const ListEntry entry = ReachListFrame(number, false);
        if (entry == ListEntry::Skip)
            continue;
        if (entry == ListEntry::End)
            break;
        PrescanSeriesStep() = OrvikSeriesStep{++step, count};
        if (RunPrescanJob() == kDialogStopped)
            break;
    }
    PrescanSeriesStep() = OrvikSeriesStep();
    RefreshView(true);
    ShowFloatingWindows();
}

// --- scans

bool OrvikMain::ScanCommonStart(bool freeSpaceForPrescan)
{
    if (m_pUpdate)
        m_pUpdate->Hide();
    // The scan setup dialog runs only when it was requested. With freeSpaceForPrescan, the prescan
    // estimate is checked before the windows are hidden. Otherwise the scan estimate is checked
    // after they are hidden, and they are shown again when the check fails.
    if (m_bScanSetupRequest && RunScanSetup() == kDialogStopped) {
        ShowFloatingWindows();
        return false;
    }
    if (freeSpaceForPrescan && !CheckFreeSpace(false))
        return false;
    if (m_pActiveFrame)
        m_pActiveFrame->Hide();
    if (m_pThumbnail)
        m_pThumbnail->Hide();
    if (!freeSpaceForPrescan && !CheckFreeSpace(true)) {
        ShowFloatingWindows();
        return false;
    }
    return true;
}

void OrvikMain::ScanCurrentFrame()
{
    // The success message is enabled only around this single-frame scan and is cleared whatever
    // the outcome.
    g_bScanSuccessMessage = 1;
    if (ScanCommonStart(false)) {
        RunScanJob(false);
        ShowFloatingWindows();
    }
    g_bScanSuccessMessage = 0;
}

void OrvikMain::ScanAllFrames()
{
    if (!ScanCommonStart(true))
        return;
    bool moved = true;
    // The series starts at frame 0 and ends on a stop, at the holder's last frame, or on a move
    // that is stopped or misses its target.
    if (FilmIndexNow() != 0)
        moved = MoveTo(0) != kDialogStopped && FilmIndexNow() == 0;
    if (moved) {
        RunSeries([this] {
            for (;;) {
                if (RunSeriesFrame() == kDialogStopped)
                    break;
                if (!g_pScanner || g_pScanner->GetStatusLastFrame())
                    break;
                const int next = FilmIndexNow() + 1;
                if (MoveTo(next) == kDialogStopped || FilmIndexNow() != next)
                    break;
            }
        });
        if (m_pViewer)
            m_pViewer->Refresh(false);
        ShowUploadMessages();
    }
    ShowFloatingWindows();
}

void OrvikMain::ScanSelectedFrames()
{
    ORVIK_LOG("FilmScanSelected", LOG_MESSAGE);
    if (!ScanCommonStart(false))
        return;
    // The run counts every listed frame, whether selected or not.
    g_nRunFrameCount = static_cast<int32_t>(g_lstFrames.size());
    ORVIK_LOG(wxString::Format("FilmScanSelected Image Count=%d", g_nRunFrameCount), LOG_MESSAGE);
    if (!g_lstFrames.empty())
        g_nCurrentFrame = 0;
    RunSeries([this] { ScanSelectedInSeries(); });
    ORVIK_LOG("Scan OK", LOG_MESSAGE);
    ShowUploadMessages();
    ShowFloatingWindows();
}

void OrvikMain::ScanSelectedInSeries()
{
    for (size_t i = 0; i < g_lstFrames.size(); ++i) {
        OrvikImage* frame = g_lstFrames[i].get();
        const int number = frame->m_nFrameNumber;
        ORVIK_LOG(wxString::Format("FilmScanSelected FileIndex=%d", number), LOG_MESSAGE);
        // Every entry is checked for free space, selected or not, and a failed check ends the
        // series.
        if (!CheckFreeSpace(true)) {
            ORVIK_LOG("CheckDiskFull", LOG_MESSAGE);
            break;
        }
        if (frame->m_bSelected) {
            if (FilmIndexNow() != number) {
                if (MoveTo(number) == kDialogStopped) {
                    ORVIK_LOG("OrvikDialogFilmMove return cancel", LOG_MESSAGE);
                    break;
                }
                PollPause(5);
                if (FilmIndexNow() != number)
                    ORVIK_LOG("don't go to target", LOG_MESSAGE);
                // After the wait, a frame that still has not been reached is only logged, and the
                // scan below still runs.
                for (int polls = 1; FilmIndexNow() != number; ++polls) {
                    PollPause(1);
                    if (polls == 20) {
                        ORVIK_LOG("don't go to target-2", LOG_MESSAGE);
                        break;
                    }
                }
            }
            if (RunSeriesFrame() == kDialogStopped) {
                ORVIK_LOG("Scan return Cancel", LOG_MESSAGE);
                break;
            }
        }
        if (i + 1 >= g_lstFrames.size())
            break;
        // Moves the current frame to the next entry so the thumbnails follow the series; after the
        // last entry it stays on that entry.
        g_nCurrentFrame = static_cast<int32_t>(i + 1);
        RefreshThumbnails();
    }
}

void OrvikMain::MultiScan()
{
    HideFloatingWindows();
    std::vector<int> frames;
    // The result of the choice is not used: a cancelled choice leaves the list empty, and the
    // command then scans nothing.
    ChooseFrames(frames);
    g_nRunFrameCount = static_cast<int32_t>(frames.size());
    // The upload messages follow a series only: a cancelled scan setup or a failed first
    // free-space check ends the command before it scanned anything.
    if (!frames.empty() && ListScan(frames))
        ShowUploadMessages();
    ShowFloatingWindows();
}

void OrvikMain::ScanRange(int count)
{
    // Frames 0 to N - 1, N counted as the run; the thumbnail panel ticks the frames of the range
    // it lists, so it shows what the series scans.
    g_nRunFrameCount = count;
    // Marks frames 0 to count - 1 for the scan, in step with the list built below.
    MarkRangeForScan(count);
    std::vector<int> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(i);
    ListScan(frames);
}

bool OrvikMain::ListScan(const std::vector<int>& frames)
{
    if (!ScanCommonStart(false))
        return false;
    // frames is captured by reference; this is sound because RunSeries calls the lambda before
    // ListScan returns.
    RunSeries([this, &frames] {
        for (int number : frames) {
            const ListEntry entry = ReachListFrame(number, true);
            if (entry == ListEntry::Skip)
                continue;
            if (entry == ListEntry::End)
                break;
            if (RunSeriesFrame() == kDialogStopped)
                break;
        }
    });
    if (m_pViewer)
        m_pViewer->Refresh(false);
    ShowFloatingWindows();
    // True once the series has run, even when it stopped at its first frame.
    return true;
}

void OrvikMain::SpaceKeyScan()
{
    HideFloatingWindows();
    std::vector<int> frames;
    ChooseFrames(frames);
    if (!frames.empty() && ScanCommonStart(false)) {
        // The list scan without its moves: each chosen entry scans the frame under the head once;
        // entries above 99 are skipped as the list scan skips them.
        for (int number : frames) {
            if (!CheckFreeSpace(true))
                break;
            if (number > 99)
                continue;
            // Each frame gets its own clean-up, since these scans run outside a series.
            if (RunScanJob(true) == kDialogStopped)
                break;
        }
        ShowUploadMessages();
    }
    ShowFloatingWindows();
}

void OrvikMain::SpaceKeyPressed(int& pressCounter)
{
    // Only every third press starts a scan: from a counter of 0, the first press starts one, the
    // next two are ignored and the fourth starts another. A press while a command runs still
    // advances the counter.
    const bool start = pressCounter % 3 == 0;
    ++pressCounter;
    if (!start || m_nCommandDepth > 0)
        return;
    // The request makes ScanCommonStart run the scan setup dialog first; it is not cleared here.
    m_bScanSetupRequest = 1;
    ++m_nCommandDepth;
    SpaceKeyScan();
    --m_nCommandDepth;
    ReportUnopenedOutputFolder();
}

bool OrvikMain::TakesSpaceKeyFrom(const wxWindow* from) const
{
    // Only a press in the main window itself counts (the viewer counts its own), never one typed
    // into a text field or meant for another window (a dialog, the floating windows).
    if (!from || wxGetTopLevelParent(const_cast<wxWindow*>(from)) != this)
        return false;
    if (from == m_pViewer)
        return false;
    // Any control that takes typed text, found through wxTextEntry, keeps its space key.
    return dynamic_cast<const wxTextEntry*>(from) == nullptr;
}

void OrvikMain::OnKey(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_SPACE && !event.HasAnyModifiers()) {
        // When the event has no window as its source, the window with the focus is tested instead.
        const wxWindow* from = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (!from)
            from = wxWindow::FindFocus();
        if (TakesSpaceKeyFrom(from)) {
            SpaceKeyPressed(m_nSpacePresses);
            return;
        }
    }
    event.Skip();
}

void OrvikMain::ShowUploadMessages()
{
    // Shown only in the sharing edition and outside host mode, with one message box for each
    // enabled service.
    if (!g_bSharingEdition || g_bHostMode)
        return;
    const wxString caption = DeviceText("Base_AppName");
    if (g_bSharing)
        OrvikMessageBox(DeviceText("Dialog_facebook_UploadOK"), caption, wxOK, this);
    if (g_bCloudStorage)
        OrvikMessageBox(DeviceText("Dialog_DropBox_UploadOK"), caption, wxOK, this);
}
