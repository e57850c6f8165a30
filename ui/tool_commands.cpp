#include "ui/tool_commands.h"

#include <wx/event.h>
#include <wx/toplevel.h>

#include <vector>

#include "pipeline/scan.h"
#include "settings/settings.h"
#include "ui/dialog_active_frame.h"
#include "ui/dialog_film_index.h"
#include "ui/dialog_film_move.h"
#include "ui/main_frame.h"

namespace {
wxWindow* TopOf(wxWindow* from)
{
    if (!from)
        return nullptr;
    return from->IsTopLevel() ? from->GetParent() : wxGetTopLevelParent(from);
}

// The main window's floating windows stay hidden while a dialog of the panels is up.
template <typename Run>
void AroundModal(Run run)
{
    OrvikMain* main = OrvikMain::g_pMain;
    if (main)
        main->HideFloatingWindows();
    run(main);
    if (main)
        main->ShowFloatingWindows();
}
}  // namespace

bool SendToolCommand(wxWindow* from, int id, int value)
{
    wxWindow* target = TopOf(from);
    if (!target)
        return false;
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetInt(value);
    event.SetEventObject(from);
    return target->GetEventHandler()->ProcessEvent(event);
}

void ToolRequest(wxWindow* from, int id, int value)
{
    OrvikMain* main = OrvikMain::g_pMain;
    switch (id) {
    case ID_Req_ScanRange36:
    case ID_Req_ScanRange50:
    case ID_Req_ScanRange80:
    case ID_Req_ScanRange100:
        if (main) {
            // The main window's range scan: frames 0 .. N-1, the run frame count N, the thumbnail
            // panel told the range.
            main->RunCommand(id, value);
            return;
        }
        break;
    case ID_Req_ViewRefresh:
        if (main) {
            main->RefreshView(true);
            return;
        }
        break;
    case ID_Req_FrameSettingsReload:
        if (OrvikDialogActiveFrameSetting::g_pMain) {
            OrvikDialogActiveFrameSetting::g_pMain->LoadCurrentFrame();
            return;
        }
        break;
    case ID_Req_SpeedModeRefresh:
        if (main) {
            main->SpeedModeRefresh(g_nSpeedMode != 0);
            return;
        }
        break;
    default: break;
    }
    SendToolCommand(from, id, value);
}

void OpenFilmIndexDialog(wxWindow* from)
{
    AroundModal([from](OrvikMain* main) {
        OrvikDialogFilmIndex dialog(main ? static_cast<wxWindow*>(main) : wxGetTopLevelParent(from));
        dialog.ShowModal();
    });
}

void OpenFilmMoveDialog(wxWindow* from)
{
    AroundModal([from](OrvikMain* main) {
        OrvikDialogFilmMove dialog(main ? static_cast<wxWindow*>(main) : wxGetTopLevelParent(from));
        dialog.ShowModal();
    });
}
