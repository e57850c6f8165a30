/*
 * Keeps one process-wide link table and fills parts of it with lambdas that look up their target
 * window at every call, so a window that appears or goes away later is found or skipped without
 * linking again.
 */
#include "ui/window_links.h"

#include <utility>

#include "ui/dialog_active_frame.h"
#include "ui/tool_status.h"
#include "ui/viewer.h"

OrvikWindowLinks& WindowLinks()
{
    static OrvikWindowLinks links;
    return links;
}

// Assigning a fresh table drops every stored lambda together with the getter it captured.
void ClearWindowLinks() { WindowLinks() = OrvikWindowLinks(); }

void LinkFrameSettingsWindow(OrvikWindowLinks& links, std::function<OrvikDialogActiveFrameSetting*()> window)
{
    // Each lambda holds its own copy of the getter; the links that return bool report false when
    // it yields null, so the caller falls back to its own default.
    links.setAutoContrast = [window](bool on) {
        OrvikDialogActiveFrameSetting* w = window();
        if (w)
            w->SetAutoContrast(on);
        return w != nullptr;
    };
    links.getAutoContrast = [window](bool& on) {
        OrvikDialogActiveFrameSetting* w = window();
        // With no window, `on` is left as the caller set it.
        if (w)
            on = w->GetAutoContrast();
        return w != nullptr;
    };
    links.resetExposure = [window] {
        OrvikDialogActiveFrameSetting* w = window();
        if (w)
            w->ResetExposure();
        return w != nullptr;
    };
    links.reloadFrameSettings = [window] {
        if (OrvikDialogActiveFrameSetting* w = window())
            w->ReloadSettings();
    };
    links.refreshFrameInformation = [window] {
        if (OrvikDialogActiveFrameSetting* w = window())
            w->RefreshInformation();
    };
}

void LinkStatusReadout(std::function<OrvikToolStatus*()> strip)
{
    // These go into the viewer hooks, not the window links, so ClearWindowLinks leaves them in
    // place.
    ViewerHooks().showColour = [strip](int r, int g, int b) {
        if (OrvikToolStatus* s = strip())
            s->UpdateColor(r, g, b);
    };
    ViewerHooks().showMouse = [strip](int x, int y) {
        if (OrvikToolStatus* s = strip())
            s->UpdateMouse(x, y);
    };
}
