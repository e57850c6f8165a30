#pragma once

#include <memory>

#include <wx/defs.h>
#include <wx/snglinst.h>

// Single instance of the window: returns a checker that must be kept for the life of the program,
// or null when another instance runs. It lives with the windows because wxSingleInstanceChecker's
// inline helpers reach the GUI application object, which the core does not link.
std::unique_ptr<wxSingleInstanceChecker> AcquireSingleInstance();
