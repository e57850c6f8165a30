// The main window's calls into the preferences, scan-setup and image adjustment dialogs, kept in a
// translation unit of their own.
#pragma once

class wxWindow;

// Preferences on film-type page `filmType` (0 positive, 1 negative, 2 black and white).
void OpenPreferenceDialog(wxWindow* parent, int filmType);
// Scan setup before a scan; 5100 to go on, 5101 to end the scan command.
int OpenScanSetupDialog(wxWindow* parent);
// Image adjustment on page 0 (variations), 1 (colour balance) or 2 (curves and levels).
void OpenImageAdjustDialog(wxWindow* parent, int page);

// The image model's edit messages shown as message boxes (`on`), or back to the log.
void InstallEditMessageBox(bool on);
