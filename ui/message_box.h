// Every message box of the windows goes through OrvikMessageBox, so window tests can answer them
// without a person (a hook replaces the box) and record what was shown.
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

#include <functional>

class wxWindow;

// Shows a modal message box like wxMessageBox (style wxOK, wxYES_NO, ... ; returns wxOK, wxYES,
// wxNO or wxCANCEL). GUI thread only.
int OrvikMessageBox(const wxString& text, const wxString& caption, long style = wxOK | wxCENTRE,
                    wxWindow* parent = nullptr);

// Replaces the box with `hook` (tests); an empty function restores the real box.
using OrvikMessageBoxHook = std::function<int(const wxString& text, const wxString& caption, long style)>;
void SetMessageBoxHook(OrvikMessageBoxHook hook);
