#include "ui/tool_commands.h"

#include <wx/event.h>
#include <wx/toplevel.h>

bool SendToolCommand(wxWindow* from, int id, int value)
{
    if (!from)
        return false;
    wxWindow* target = from->IsTopLevel() ? from->GetParent() : wxGetTopLevelParent(from);
    if (!target)
        return false;
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetInt(value);
    event.SetEventObject(from);
    return target->GetEventHandler()->ProcessEvent(event);
}
