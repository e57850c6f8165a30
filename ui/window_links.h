// OrvikWindowLinks: what the panels, rulers and dialogs ask of the other windows of the main
// window (the frame-settings window, the tool strip, the status strip, the viewer, the rulers and
// the main window itself). The main window fills the table in when it builds its children and
// empties it when they go; a window never reaches another through that window's static instance.
// An empty link is skipped, or the caller's own default (named at each link) runs; the tests of a
// single panel fill in only the links their stand-in main window has.
#pragma once

#include <functional>

class wxWindow;
class OrvikDialogActiveFrameSetting;
class OrvikToolStatus;

struct OrvikWindowLinks {
    // --- the frame-settings window
    // Its automatic-contrast box takes `on` (the box's event writes the setting). False when there
    // is no such window: the caller writes the setting itself.
    std::function<bool(bool on)> setAutoContrast;
    // Its automatic-contrast box's state into `on`; false when there is no such window.
    std::function<bool(bool& on)> getAutoContrast;
    // Its exposure reset (exposure 100, the preview redrawn); false when there is no such window.
    std::function<bool()> resetExposure;
    // The settings were saved by the preference dialog: the window reloads them.
    std::function<void()> reloadFrameSettings;
    // The selection's information lines again (the ruler unit changed).
    std::function<void()> refreshFrameInformation;

    // --- the other children of the main window
    // Repaints the viewer (erasing it) after a ruler's alignment mark moved.
    std::function<void()> repaintViewer;
    // Repaints both rulers after the ruler unit changed.
    std::function<void()> repaintRulers;
    // The status strip's zoom field after the zoom level changed.
    std::function<void()> showZoom;
    // The tool strip's image adjustment buttons follow whether there are frames.
    std::function<void(bool on)> enableImageAdjustTools;
    // The main window's image adjustment menu entries follow whether there are frames. Empty: the
    // thumbnail panel's parent frame's menu bar is changed directly.
    std::function<void(bool on)> enableImageAdjustMenu;
    // The thumbnail panel empties the frame list (reload magazine). False when there is no panel:
    // the caller clears the frame list itself.
    std::function<bool()> clearThumbnails;

    // --- the main window
    // Carries out a tool request (ID_Req_* of ui/tool_commands.h) directly; false when the main
    // window does not take it (the request then goes up as a menu command).
    std::function<bool(int id, int value)> request;
    // Runs `run` with the main window as the parent of the dialogs it opens, the floating windows
    // hidden meanwhile, and the timer resting meanwhile when `restTimer` is set. Empty: `run` gets
    // the caller's top-level window.
    std::function<void(const std::function<void(wxWindow* parent)>& run, bool restTimer)> aroundModal;
};

// The links every window uses (process-wide, set by the main window).
OrvikWindowLinks& WindowLinks();
// Fills the frame-settings links of `links` with calls into the window `window` gives (null when
// there is none at the time of the call).
void LinkFrameSettingsWindow(OrvikWindowLinks& links, std::function<OrvikDialogActiveFrameSetting*()> window);
// Sends the viewer's read-out (colour and position under the mouse) to the status strip `strip`
// gives (null: nowhere), through the viewer hooks.
void LinkStatusReadout(std::function<OrvikToolStatus*()> strip);
// Empties every link (the main window's children are gone).
void ClearWindowLinks();
