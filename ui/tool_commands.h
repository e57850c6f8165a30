// How the tool panels reach the main window. The panels hold no scanner logic: a button or menu
// entry that starts a main-window command sends that command's menu id as a wxEVT_MENU event to
// the main window (the panel's top-level parent) and waits until it has been handled. Requests
// that are not menu entries (the ID_Req_ ids below) go through ToolRequest: through the main
// window's request link (ui/window_links.h) when the main window takes them, otherwise as
// wxEVT_MENU events with these ids to the top-level parent (a host that is not the main window,
// such as a test, sees them there).
#pragma once

#include <wx/window.h>

// Menu command ids the panels send (the main window dispatches them like its menu entries).
enum OrvikMenuCommand {
    ID_Cmd_PrescanCurrentFrame = 1101,
    ID_Cmd_PrescanAll = 1102,
    ID_Cmd_Prescan1_36 = 1103,
    ID_Cmd_Prescan1_50 = 1104,
    ID_Cmd_Prescan1_80 = 1105,
    ID_Cmd_Prescan1_100 = 1106,
    ID_Cmd_PrescanCustom = 1107,
    ID_Cmd_ScanCurrentFrame = 1201,
    ID_Cmd_ScanSelectedToFile = 1202,
    ID_Cmd_MultiScanToFile = 1203,
    ID_Cmd_ScanAll = 1204,
    ID_Cmd_Revert = 1302,
    ID_Cmd_Preference = 1303,
    ID_Cmd_Rotate90Left = 1403,
    ID_Cmd_Rotate90Right = 1404,
    ID_Cmd_FlipHorizontal = 1405,
    ID_Cmd_FlipVertical = 1406,
    ID_Cmd_Variations = 1500,
    ID_Cmd_ColorBalance = 1501,
    ID_Cmd_CurveAndLevels = 1502,
};

// Requests of the panels that are not entries of the main window's menu bar.
enum OrvikToolRequest {
    // Range scan of frames 1 to N (the main tool panel's scan menu in its speed-mode form, ids
    // 1205 to 1208 for N = 36, 50, 80, 100). The event's GetInt() is N. The main window stores N
    // as the run frame count and runs its list scan with frame numbers 0 to N - 1.
    ID_Req_ScanRange36 = 1205,
    ID_Req_ScanRange50 = 1206,
    ID_Req_ScanRange80 = 1207,
    ID_Req_ScanRange100 = 1208,
    // The main window's view refresh with the scroll bars (after a zoom change, a revert, a
    // reload of the magazine).
    ID_Req_ViewRefresh = 1601,
    // The frame settings dialog loads the current frame again (after the current frame changed).
    ID_Req_FrameSettingsReload = 1602,
    // Model code 81: the main window's speed-mode refresh (when the first frame is added, the
    // speed-mode rule decides the image adjustment controls).
    ID_Req_SpeedModeRefresh = 1603,
};

// Sends `id` (with `value` as the event's int) as a wxEVT_MENU event to the top-level window that
// holds `from` (for a top-level `from`: its parent) and handles it at once. False when there is
// no such window or nobody handled the event.
bool SendToolCommand(wxWindow* from, int id, int value = 0);

// Carries out request `id` (ID_Req_*, with `value` as for the event) as described above.
void ToolRequest(wxWindow* from, int id, int value = 0);

// The film index dialog (set current position) and the film move dialog (go to), modal, with the
// main window's floating windows hidden around them when the main window exists.
void OpenFilmIndexDialog(wxWindow* from);
void OpenFilmMoveDialog(wxWindow* from);
