// OrvikMain: the program's only top-level frame. It runs the language choice and the device start-up
// before it builds its children, lays out the tool panels, rulers and viewer, owns the menu bar and
// dispatches every menu command, watches the device through a timer, and saves the settings and
// starts pending updates when it closes.
//
// Its instance is OrvikMain::g_pMain (null while no main window exists). The other windows reach it
// and each other through the links it installs (ui/window_links.h, the viewer, progress and frame
// dialog hooks), never through each other's statics, and read the process-wide values of the scan
// commands below.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "image/screen_bitmap.h"

#include <wx/bitmap.h>

class wxMenuItem;
class wxButton;
class wxScrollBar;
class wxScrollWinEvent;
class OrvikImage;
class OrvikDialogUpdate;
class OrvikViewer;
class OrvikToolMain;
class OrvikToolStatus;
class OrvikDialogThumbnailPanel;
class OrvikDialogActiveFrameSetting;

// A screen bitmap of the image model made as a real bitmap (the main window installs the maker).
class OrvikGuiScreenBitmap : public OrvikScreenBitmap {
public:
    explicit OrvikGuiScreenBitmap(const OrvikPicture& picture);
    const wxBitmap& GetBitmap() const { return m_bitmap; }

private:
    wxBitmap m_bitmap;
};
// The bitmap to draw for a screen bitmap of the image model (made on the spot when it has none).
wxBitmap ScreenBitmapOf(const OrvikScreenBitmap* bitmap);

// Function-information byte `index` of the open scanner (0 without one).
uint8_t FunctionByte(int index);

// Command ids of the menu bar (the tool panels use the same ids for their drop-down menus).
enum OrvikMainCommand {
    IDM_PrescanCurrentFrame = 1101,
    IDM_PrescanAll = 1102,
    IDM_Prescan_1_36 = 1103,
    IDM_Prescan_1_50 = 1104,
    IDM_Prescan_1_80 = 1105,
    IDM_Prescan_1_100 = 1106,
    IDM_PrescanCustom = 1107,
    IDM_ScanCurrentFrame = 1201,
    IDM_ScanSelectedToFile = 1202,
    IDM_MultiScanToFile = 1203,
    IDM_ScanAll = 1204,
    IDM_DMin = 1300,
    IDM_Focus = 1301,
    IDM_Revert = 1302,
    IDM_Undo = 1307,  // the last edit of the current frame undone, and done again
    IDM_Redo = 1308,
    IDM_PreferencePositive = 1303,
    IDM_PreferenceNegative = 1304,
    IDM_PreferenceBW = 1305,
    IDM_Exit = 1306,
    IDM_ZoomIn = 1401,
    IDM_ZoomOut = 1402,
    IDM_Rotate90Left = 1403,
    IDM_Rotate90Right = 1404,
    IDM_FlipHorizontal = 1405,
    IDM_FlipVertical = 1406,
    IDM_ZoomFit = 1407,  // the picture fills the viewer
    IDM_AdjustVariations = 1500,
    IDM_AdjustColorBalance = 1501,
    IDM_AdjustCurveAndLevels = 1502,
    IDM_ExposureSetting = 1801,
    IDM_ScanRange36 = 1205,  // the main tool panel's range scans (the event's int: the count)
    IDM_ScanRange50 = 1206,
    IDM_ScanRange80 = 1207,
    IDM_ScanRange100 = 1208,
    IDM_ScanRangeMulti = 1209,
    IDM_ViewRefresh = 1601,  // requests of the tool panels (ui/tool_commands.h)
    IDM_FrameSettingsReload = 1602,
    IDM_SpeedModeRefresh = 1603,
    IDM_SetCurrentPosition = 1604,
    IDM_GoTo = 1605,
    IDM_AdjustSetting = 1802,
    IDM_UpdateFirmware = 1901,
    IDM_About = 1902,
    IDM_UserManual = 1903,
    IDM_UpdateCheck = 1904,  // Help > Check for updates at start (the UpdateCheck setting)
    IDM_SimulatorFirst = 1701,  // Scan > Simulated scanner: one item per entry of SimulatedModels()
};

// The simulated scanner's models offered in the window, with their holder ("slide" or "strip").
struct SimulatedModelEntry {
    int code;
    const char* holder;
};
const std::vector<SimulatedModelEntry>& SimulatedModels();

class OrvikMain : public wxFrame {
public:
    // The live main window, or null.
    static OrvikMain* g_pMain;

    // --- process-wide values of the scan commands (set before every menu command) ---
    // Run frame count: frames the running scan command will scan (1 unless a multi-frame scan set
    // it); the scan dialog shows "%d / %d" with the run frame counter and this count. The run frame
    // counter and the success-message request are g_nRunFrameCounter and g_bScanSuccessMessage of
    // pipeline/scan.h (the scan job raises and reads them).
    static int32_t g_nRunFrameCount;
    // New-prescan flag: set by every prescan command before it starts. The first prescan dialog
    // of the command that ends well reads and clears it, and then refreshes the thumbnail panel
    // and the view before its hand-off (the controller's film-base values stay as measured).
    static uint8_t g_bNewPrescan;
    // Finished scan jobs of this run (scan dialogs that ended with 5100).
    static int32_t g_nJobCount;
    // GEM/ROC availability: set on the first timer tick from the model code.
    static uint8_t g_bGemRocAvailable;

    // Builds the frame: language choice, start-up wait dialog, settings fix-ups, children, title,
    // menu bar; the timer's first tick comes after 1000 ms.
    OrvikMain();
    ~OrvikMain() override;

    // --- what the other windows read ---
    // The current frame record (the current entry of the frame list), or null.
    static OrvikImage* GetCurrentImage();
    // The frame list's current index (-1 when empty) and size.
    static int32_t GetCurrentIndex();
    static int32_t GetFrameCount();
    // Holder state last seen by the timer (the copy the timer keeps).
    uint8_t GetHolderInserted() const { return m_bHolderInserted; }
    int32_t GetHolderKind() const { return m_nHolderKind; }
    // Scroll offsets of the viewer (positions of the two scroll bars, in screen pixels).
    int GetScrollOffsetX() const;
    int GetScrollOffsetY() const;
    wxScrollBar* GetScrollBarX() const { return m_pScrollX; }
    wxScrollBar* GetScrollBarY() const { return m_pScrollY; }

    // --- refreshes ---
    // View refresh: with `scrollBars` recomputes both scroll bars from the current frame's display
    // bitmap and the viewer's size; repaints the rulers, the viewer and the thumbnail panel.
    void RefreshView(bool scrollBars);
    // Frame redraw: ApplyExposure on the current frame with the current exposure, then RefreshView.
    void RedrawFrame(bool scrollBars);
    // Speed-mode refresh (model code 81); `on` = setting SpeedMode is not 0.
    void SpeedModeRefresh(bool on);
    // Enables the three image-adjustment menu items (the thumbnail panel calls it when the first
    // frame is added).
    void EnableImageAdjustItems(bool enable);

    // --- floating windows ---
    // Hides the update window (when one exists), the active-frame dialog and the thumbnail panel.
    void HideFloatingWindows();
    // Shows the active-frame dialog when the controls are enabled and the thumbnail panel when the
    // scanner reports frame positions (model code 81: when SpeedMode is not 0).
    void ShowFloatingWindows();
    // Widens the window where the status strip's texts need it and the screen has room, and puts
    // the frame-settings window to its right and the thumbnail panel below it, so neither covers
    // the main window (on a screen too small for that, the thumbnail panel stays clear of the
    // status strip).
    void PlaceFloatingWindows();

    // --- commands (also called by the tool panels and the viewer) ---
    // Dispatches command `id` as the menu does (run frame count and counter set to 1 first);
    // `value` is the event's int (the count of a range scan).
    void RunCommand(int id, int value = 0);
    // Prescan of the current frame (command 1101 without the flag reset).
    void PrescanCurrentFrame();
    // Range prescan from frame 0 up to `lastIndex` (35, 49, 79, 99), or all frames with -1.
    void PrescanRange(int lastIndex);
    // List prescan / list scan of frame numbers (0-based; numbers above 99 are skipped).
    void ListPrescan(const std::vector<int>& frames);
    bool ListScan(const std::vector<int>& frames);  // false when the series never started
    // Range scan of the main tool panel (1205 to 1208): frames 0 to count - 1 with the run frame
    // count set to `count`; the thumbnail panel ticks the listed frames of the range first.
    void ScanRange(int count);
    // Scan of the current frame (command 1201).
    void ScanCurrentFrame();
    // Every third press of the space key (1st, 4th, ...) sets the scan-setup request and starts
    // the space-key scan; the viewer forwards its own presses with its own counter.
    void SpaceKeyPressed(int& pressCounter);
    void SpaceKeyScan();
    // The scan-setup request (set by the space key, never cleared during the run).
    uint8_t m_bScanSetupRequest = 0;

    // Free-space check for a prescan (`scan` false) or a scan; shows the message and fails.
    bool CheckFreeSpace(bool scan);
    // The estimate of the check in MiB (exposed for tests).
    static double EstimateMiB(bool scan);

    // --- seams for tests ---
    // Free space of a folder in whole MiB (default: the file system's figure).
    static std::function<int64_t(const wxString& folder)> s_freeSpaceMiB;
    // Runs a modal progress dialog: `prescan` true for the prescan dialog. Returns 5100 or 5101.
    // Default: the progress dialogs when they exist, else the pipeline run directly.
    static std::function<int(wxWindow* parent, bool prescan)> s_runJob;
    // Film move to `target` with the film-move dialog; returns 5100 or 5101.
    static std::function<int(wxWindow* parent, int target)> s_runFilmMove;
    // The frames chosen in the multi-prescan setup dialog (false when it was cancelled).
    static std::function<bool(std::vector<int>& frames)> s_chooseFrames;
    // The scan-setup dialog shown before a scan when the scan-setup request is set; 5100 or 5101.
    static std::function<int(wxWindow* parent)> s_runScanSetup;
    // Opens a document in its desktop program (default wxLaunchDefaultApplication); false when no
    // program could be started.
    static std::function<bool(const wxString& path)> s_launchDocument;
    // Pause of the GUI thread between polls (ms); tests shorten it.
    static int s_nPollStepMs;

    // The menu items kept for later enabling (null when the model has none).
    wxMenuItem* m_pRevertItem = nullptr;
    wxMenuItem* m_pUndoItem = nullptr;
    wxMenuItem* m_pRedoItem = nullptr;
    wxMenuItem* m_apAdjustItems[3] = {nullptr, nullptr, nullptr};
    wxMenuItem* m_pScanSubItem = nullptr;
    wxMenuItem* m_pPrescanSubItem = nullptr;
    wxMenuItem* m_pDMinItem = nullptr;
    wxMenuItem* m_pFocusItem = nullptr;
    wxMenuItem* m_pPrescanAllItem = nullptr;
    wxMenuItem* m_pScanAllItem = nullptr;

    // The update window while one is open.
    OrvikDialogUpdate* m_pUpdate = nullptr;

    // The timer; public so tests can drive ticks (OnTimerTick) without waiting.
    wxTimer m_timer;
    void OnTimerTick();

    // Builds the menu bar from the capability bytes and the model code (once at construction;
    // tests build it again for other capabilities).
    void BuildMenuBar();

private:
    void BuildChildren();
    void LayoutChildren();
    void FirstTick();
    void LaterTick();
    void CloseProtocol();
    void DeviceLost();
    wxString DeviceErrorText() const;
    void RepaintViewParts();
    void DestroyFloatingWindows();
    void RefreshStatusPanel();
    void ResetThumbnails();
    void UpdateHolderEnableStates();
    void HolderKindChanged();
    void EnableSharingButtons(bool sharing, bool cloud);
    void EnableToolMainHolderControls(bool inserted);
    void SpeedModeToolMain(bool on);
    void ReloadActiveFrame();
    void RefreshThumbnails();
    void ZoomChanged();
    void InstallHooks();
    void InstallWindowLinks();
    // A tool panel's request (ID_Req_*) carried out here; false for one the main window leaves to
    // the menu command path.
    bool TakeToolRequest(int id, int value);
    OrvikViewer* ViewerWindow() const;
    OrvikToolMain* ToolMainWindow() const;
    OrvikToolStatus* ToolStatusWindow() const;
    OrvikDialogThumbnailPanel* ThumbnailWindow() const;
    OrvikDialogActiveFrameSetting* ActiveFrameWindow() const;
    void AfterPrescanHandOff();
    // Whether a press of the space key in window `from` belongs to the main window's shortcut.
    bool TakesSpaceKeyFrom(const wxWindow* from) const;
    // Sets the scan flag of the frames numbered below `count` and refreshes the thumbnail panel.
    void MarkRangeForScan(int count);
    bool PrescanStart();
    void OpenUserManual();
    void OpenExposureSetting();
    void OpenAdjustSetting();
    void OpenAbout();
    void OpenFilmIndex();
    void OpenFilmMove();
    int RunScanSetup();
    int RunFilmMoveDialog(int target);
    int RunProgressDialog(bool prescan);

    void OnSize(wxSizeEvent& event);
    void OnScroll(wxScrollEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnTimer(wxTimerEvent& event);

    void DoCommand(int id);
    void ScanSelectedFrames();
    void ScanSelectedInSeries();
    void ScanAllFrames();
    void MultiScan();
    // The common start of the scan commands; false when the command ends there.
    bool ScanCommonStart(bool freeSpaceForPrescan);
    // One scan job, with the clean-up when `cleanup` is set; returns the dialog result.
    int RunScanJob(bool cleanup);
    // Runs `scanFrames` as one series: each frame's scan (RunSeriesFrame) hands its processing to
    // the series, which processes it while the device moves to and scans the next frame. At the
    // end the frame still in work is finished (it was scanned before any stop) and the working
    // files go.
    void RunSeries(const std::function<void()>& scanFrames);
    // The scan job of one frame of the running series; returns the dialog result.
    int RunSeriesFrame();
    int RunPrescanJob();
    // Tells the user where the scanned files are when a scan of the last command could not open
    // the output folder (once per command).
    void ReportUnopenedOutputFolder();
    // True when the 0-based frame `number` lies beyond the frame under the head and the device
    // reports that frame as the holder's last (a series ends there without a move).
    bool PastLastFrame(int number);
    // Before each entry of a prescan or scan list: the free-space test (`scan`: a scan's), then the
    // move to the 0-based frame `number`. Skip: an entry above 99; End: too little space, a frame
    // past the holder's last, or a move that was stopped or landed elsewhere.
    enum class ListEntry { Reached, Skip, End };
    ListEntry ReachListFrame(int number, bool scan);
    int MoveTo(int target);
    void ShowUploadMessages();
    void OpenPreference(int filmType);
    void OpenImageAdjust(int page);
    bool ChooseFrames(std::vector<int>& frames);

    bool m_bFirstTick = true;
    bool m_bClosing = false;
    uint8_t m_bHolderInserted = 0;
    int32_t m_nHolderKind = 0;
    int m_nSpacePresses = 0;
    int m_nCommandDepth = 0;      // commands running (their modal dialogs pump events)
    // The series running, whose scan dialogs hand each frame's processing over to it.
    class OrvikScanSeries* m_pSeries = nullptr;
    int32_t m_nPrescanFrame = 0;  // device frame of the last prescan hand-off

    // Children, built by BuildChildren: the tool panels, the floating thumbnail panel and frame
    // settings window, the unit and corner buttons, the viewer, its scroll bars and the rulers.
    wxWindow* m_pToolFunc = nullptr;
    wxWindow* m_pToolMain = nullptr;
    wxWindow* m_pToolStatus = nullptr;
    wxWindow* m_pThumbnail = nullptr;
    // Where the floating windows stood when they were last hidden: showing them again puts them
    // back there (a window the user moved stays where they put it).
    wxPoint m_activeFramePos = wxDefaultPosition, m_thumbnailPos = wxDefaultPosition;
    wxWindow* m_pActiveFrame = nullptr;
    wxWindow* m_pUnit = nullptr;
    wxButton* m_pCorner = nullptr;
    wxWindow* m_pViewer = nullptr;
    wxScrollBar* m_pScrollX = nullptr;
    wxScrollBar* m_pScrollY = nullptr;
    wxWindow* m_pMeterX = nullptr;
    wxWindow* m_pMeterY = nullptr;
};
