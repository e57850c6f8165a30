// The update window OrvikDialogUpdate (offers the newer software or firmware and downloads it in
// the background) and the firmware-update dialog OrvikDialogUpdateFW (writes one image to the
// scanner), with the steps the main window runs around them. The work itself is in
// update/update.h; these windows only drive it.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <vector>

#include "update/update.h"

class wxButton;
class wxGauge;

// Used modelessly; the main window owns one pointer to it. Hidden, it keeps downloading.
class OrvikDialogUpdate : public wxDialog {
public:
    static OrvikDialogUpdate* g_pMain;

    OrvikDialogUpdate(wxWindow* parent, const UpdateOffer& offer);
    // Waits while a download runs (the download object's destructor).
    ~OrvikDialogUpdate() override;

    // Download state: 3 idle, 1 downloading, 0 cancel requested, 2 finished.
    int32_t DownloadState() { return m_download.State(); }
    bool DownloadRunning();
    // Close-time: end the modal loop (result 2) instead of hiding when the download ends.
    void SetClosePending();

private:
    void OnSoftware(wxCommandEvent& event);
    void OnFirmware(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnHide(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void StartDownload(bool software);
    void EnableDownloadButtons();
    void HideOrEnd();

    UpdateOffer m_offer;
    OrvikUpdateDownload m_download;
    wxTimer m_timer;
    wxButton* m_pSoftware = nullptr;
    wxButton* m_pFirmware = nullptr;
    wxButton* m_pOK = nullptr;
    wxButton* m_pHide = nullptr;
    wxGauge* m_pGauge = nullptr;
    bool m_bClosePending = false;
    bool m_bPackaged = false;  // the program folder was installed by a package manager
    bool m_bDownloading = false;
};

// Modal; results 5100 (a write was attempted) and 5101 (nothing was written).
class OrvikDialogUpdateFW : public wxDialog {
public:
    static OrvikDialogUpdateFW* g_pMain;

    // `path` empty: the user chooses a file. `downloaded`: the image came from the update server,
    // so its signature is checked on the bytes about to be written and an older image is refused.
    OrvikDialogUpdateFW(wxWindow* parent, const wxString& path, bool downloaded = false);
    ~OrvikDialogUpdateFW() override;

private:
    void OnTimer(wxTimerEvent& event);
    void FirstTick();

    wxString m_strPath;
    bool m_bDownloaded;
    wxTimer m_timer;
    wxGauge* m_pGauge = nullptr;
    int m_nProgress = 0;
    bool m_bStarted = false;
    FirmwareWriteState m_state;
};

// --- the steps the main window runs (OrvikMain keeps the window pointer and the floating windows)

// CheckForUpdate steps 2 to 5: creates and shows the update window when something newer is
// published for the open scanner; null otherwise. The caller hides its floating windows before
// and shows them again after.
OrvikDialogUpdate* CheckForUpdate(wxWindow* parent);

// RunFirmwareUpdate steps 2 and 3 (the caller hides and shows the floating windows and the update
// window, and closes the main window on 5100): the remove-holder warning, then the dialog.
int RunFirmwareUpdateDialog(wxWindow* parent, const wxString& path, bool downloaded = false);

// Close-time step 1: waits modally for a running download and reports a failure.
void WaitForUpdateDownload(OrvikDialogUpdate* window);
// Close-time step 2 (device ready only): a pending, checked firmware image is written; true when
// a write was attempted (the main window then closes). The image file is deleted afterwards.
bool RunPendingFirmware(wxWindow* parent);
// Close-time step 3 is StartPendingSoftwareUpdate() (update/update.h). The messages after a
// download are the main window's, from g_bUpdateDownloadFinished and g_bUpdateDownloadFailed.
