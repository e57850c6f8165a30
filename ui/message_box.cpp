/*
 * Sends each box to the stored hook when one is set and returns its answer; otherwise wxMessageBox
 * shows with the given parent.
 */
#include "ui/message_box.h"

#include <wx/msgdlg.h>

namespace {
OrvikMessageBoxHook& Hook()
{
    static OrvikMessageBoxHook hook;
    return hook;
}
}  // namespace

int OrvikMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent)
{
    if (Hook())
        return Hook()(text, caption, style);
    return wxMessageBox(text, caption, style, parent);
}

void SetMessageBoxHook(OrvikMessageBoxHook hook) { Hook() = std::move(hook); }
