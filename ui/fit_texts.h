// FitTextsToControls: the windows place their controls at fixed positions and sizes made for the
// English texts. After a window is built this widens every label, button and check box whose text
// needs more room than it was given (its best size in the current font and language), moves what
// stands to its right on the same row along, widens the group boxes and panels around them and
// grows the window so everything stays inside. Where the texts fit, the layout stays as it is.
#pragma once

class wxWindow;

void FitTextsToControls(wxWindow* window);
