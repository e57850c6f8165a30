#include "ui/tool_commands.h"

#include <wx/event.h>
#include <wx/toplevel.h>

#include <functional>

#include "ui/dialog_film_index.h"
#include "ui/dialog_film_move.h"
#include "ui/window_links.h"

namespace {
wxWindow* TopOf(wxWindow* from)
{
    if (!from)
        return nullptr;
    return from->IsTopLevel() ? from->GetParent() : wxGetTopLevelParent(from);
}

// The main window's floating windows stay hidden while a dialog of the panels is up; the dialog's
// parent is the main window (without one: the panel's top-level window).
void AroundModal(wxWindow* from, const std::function<void(wxWindow* parent)>& run)
{
    if (WindowLinks().aroundModal)
        WindowLinks().aroundModal(run, false);
    else
        run(wxGetTopLevelParent(from));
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
    if (WindowLinks().request && WindowLinks().request(id, value))
        return;
    SendToolCommand(from, id, value);
}

void OpenFilmIndexDialog(wxWindow* from)
{
    AroundModal(from, [](wxWindow* parent) {
        OrvikDialogFilmIndex dialog(parent);
        dialog.ShowModal();
    });
}

void OpenFilmMoveDialog(wxWindow* from)
{
    AroundModal(from, [](wxWindow* parent) {
        OrvikDialogFilmMove dialog(parent);
        dialog.ShowModal();
    });
}
