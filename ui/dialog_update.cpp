/*
 * Drives update downloads and firmware writing from the GUI. A modeless update window starts a
 * software or firmware download on its OrvikUpdateDownload object. A 100 ms timer then polls that
 * object to move the gauge and set the global finished or failed flag. A modal firmware dialog
 * checks one image file, starts a ThreadUpdateFW worker on it and polls the shared write state
 * every 200 ms. The free functions are the main window's steps: opening the window when something
 * is offered, running the firmware dialog, waiting modally for a download at close time, and
 * writing a pending downloaded image before deleting it and its signature.
 */
#include "ui/message_box.h"
#include "ui/dialog_update.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <filesystem>

#include "app/globals.h"
#include "app/log.h"
#include "device/orvik_scanner.h"
#include "settings/lang_format.h"
#include "settings/orvik_lang.h"
#include "ui/fit_texts.h"

OrvikDialogUpdate* OrvikDialogUpdate::g_pMain = nullptr;
OrvikDialogUpdateFW* OrvikDialogUpdateFW::g_pMain = nullptr;

namespace {
enum { ID_Software = wxID_HIGHEST + 1, ID_Firmware, ID_HideButton };

// Deletes a file and ignores any error, because the error_code overload does not throw; a file
// that is already gone is not a failure.
void RemovePath(const wxString& path)
{
    std::error_code ec;
    std::filesystem::remove(NarrowPath(path), ec);
}
}  // namespace

// --- the update window

OrvikDialogUpdate::OrvikDialogUpdate(wxWindow* parent, const UpdateOffer& offer)
    : wxDialog(parent, wxID_ANY, OrvikLang::Base_AppName(g_pLang), wxDefaultPosition, wxSize(450, 250),
               wxCAPTION | wxSTAY_ON_TOP),
      m_offer(offer),
      m_timer(this)
{
    g_pMain = this;
    new wxStaticText(this, wxID_ANY, OrvikLang::Dialog_Update_Msg(g_pLang), wxPoint(20, 15), wxSize(410, 40));
    new wxStaticText(this, wxID_ANY, "Software", wxPoint(40, 70));
    m_pSoftware = new wxButton(this, ID_Software, OrvikLang::Dialog_Update_DL(g_pLang), wxPoint(250, 64), wxSize(140, 28));
    // Installed by the package manager: the window tells that a newer version exists, and the
    // package manager installs it.
    m_bPackaged = ProgramFolderIsPackaged();
    // With a packaged install the software button is hidden. If software is offered, a
    // package-manager note is shown in its place.
    if (m_bPackaged) {
        m_pSoftware->Hide();
        if (offer.software)
            new wxStaticText(this, wxID_ANY, OrvikLang::Dialog_Update_PackageManager(g_pLang), wxPoint(130, 62),
                             wxSize(300, 36));
    }
    new wxStaticText(this, wxID_ANY, "Firmware", wxPoint(40, 110));
    m_pFirmware = new wxButton(this, ID_Firmware, OrvikLang::Dialog_Update_DL(g_pLang), wxPoint(250, 104), wxSize(140, 28));
    m_pGauge = new wxGauge(this, wxID_ANY, 100, wxPoint(20, 145), wxSize(410, 18));
    m_pHide = new wxButton(this, ID_HideButton, "Hide", wxPoint(110, 180), wxSize(100, 28));
    m_pOK = new wxButton(this, wxID_OK, OrvikLang::Base_OK(g_pLang), wxPoint(240, 180), wxSize(100, 28));
    EnableDownloadButtons();
    Bind(wxEVT_BUTTON, &OrvikDialogUpdate::OnSoftware, this, ID_Software);
    Bind(wxEVT_BUTTON, &OrvikDialogUpdate::OnFirmware, this, ID_Firmware);
    Bind(wxEVT_BUTTON, &OrvikDialogUpdate::OnHide, this, ID_HideButton);
    Bind(wxEVT_BUTTON, &OrvikDialogUpdate::OnOK, this, wxID_OK);
    Bind(wxEVT_TIMER, &OrvikDialogUpdate::OnTimer, this);
    FitTextsToControls(this);
    Centre();
}

OrvikDialogUpdate::~OrvikDialogUpdate()
{
    m_timer.Stop();
    if (g_pMain == this)
        g_pMain = nullptr;
}

bool OrvikDialogUpdate::DownloadRunning()
{
    const int32_t state = m_download.State();
    // A requested cancel still counts as running, since the download has not stopped until its
    // state reaches kDownloadFinished.
    return state == kDownloadRunning || state == kDownloadCancel;
}

// WaitForUpdateDownload calls this before its modal loop. Disabling Hide keeps the window from
// being hidden while the close waits on it.
void OrvikDialogUpdate::SetClosePending()
{
    m_bClosePending = true;
    m_pHide->Disable();
}

void OrvikDialogUpdate::EnableDownloadButtons()
{
    // Each button is enabled only for what the offer contains, and Software stays disabled for a
    // packaged install even when offered.
    m_pSoftware->Enable(m_offer.software && !m_bPackaged);
    m_pFirmware->Enable(m_offer.firmware);
}

void OrvikDialogUpdate::HideOrEnd()
{
    // EndModal works only inside a modal loop, so outside the close-time wait the window just
    // hides.
    if (m_bClosePending && IsModal())
        EndModal(2);
    else
        Hide();
}

void OrvikDialogUpdate::OnSoftware(wxCommandEvent&) { StartDownload(true); }
void OrvikDialogUpdate::OnFirmware(wxCommandEvent&) { StartDownload(false); }

void OrvikDialogUpdate::StartDownload(bool software)
{
    // All three buttons are disabled while the start call runs. If the download starts, OK returns
    // relabelled as the Cancel button.
    m_pSoftware->Disable();
    m_pFirmware->Disable();
    m_pOK->Disable();
    const bool started = software ? m_download.StartSoftware(m_offer.info)
                                  : m_download.StartFirmware(g_nModelCode, m_offer.info.fwVersion);
    m_pOK->Enable();
    // A failed start restores the offer's buttons and sets the global failed flag for the main
    // window. A pending close-time modal loop then ends with 2 instead of waiting.
    if (!started) {
        EnableDownloadButtons();
        g_bUpdateDownloadFailed = 1;
        if (m_bClosePending && IsModal())
            EndModal(2);
        return;
    }
    m_bDownloading = true;
    m_pOK->SetLabel(OrvikLang::Base_Cancel(g_pLang));
    m_timer.Start(100);
}

void OrvikDialogUpdate::OnTimer(wxTimerEvent&)
{
    // The gauge follows the percent on every tick. The rest runs once, on the first tick that sees
    // kDownloadFinished, because the timer stops there.
    m_pGauge->SetValue(m_download.Percent());
    if (m_download.State() != kDownloadFinished)
        return;
    m_timer.Stop();
    m_bDownloading = false;
    // A finished download counts as a success only when the marker is present; otherwise the
    // global failed flag is set.
    if (m_download.MarkerPresent()) {
        g_bUpdateDownloadFinished = 1;
        HideOrEnd();
        return;
    }
    g_bUpdateDownloadFailed = 1;
    if (m_bClosePending && IsModal()) {
        EndModal(2);
        return;
    }
    // Outside the close-time wait the window resets for another try: download and gauge cleared,
    // buttons restored, OK relabelled, Hide disabled, window hidden.
    m_download.Reset();
    m_pGauge->SetValue(0);
    EnableDownloadButtons();
    m_pOK->Enable();
    m_pOK->SetLabel(OrvikLang::Base_OK(g_pLang));
    m_pHide->Disable();
    Hide();
}

void OrvikDialogUpdate::OnOK(wxCommandEvent&)
{
    // While downloading, OK acts as Cancel. An accepted cancel disables it until the timer sees
    // the end, and a refused cancel changes nothing. When idle, OK hides the window or ends the
    // close-time wait.
    if (m_bDownloading && m_download.Cancel()) {
        m_pOK->Disable();
        return;
    }
    if (!m_bDownloading)
        HideOrEnd();
}

void OrvikDialogUpdate::OnHide(wxCommandEvent&)
{
    // The hidden window keeps its timer and download running; Hide stays disabled afterwards.
    m_pHide->Disable();
    Hide();
}

// --- the firmware-update dialog

OrvikDialogUpdateFW::OrvikDialogUpdateFW(wxWindow* parent, const wxString& path, bool downloaded)
    : wxDialog(parent, wxID_ANY, "Upgrading firmware", wxDefaultPosition, wxSize(500, 150), wxCAPTION),
      m_strPath(path),
      m_bDownloaded(downloaded),
      m_timer(this)
{
    g_pMain = this;
    new wxStaticText(this, wxID_ANY,
                     "Upgrading the histology slide scanner's firmware.  This will take\n"
                     "approximately 20 seconds.  Please wait...",
                     wxPoint(10, 10));
    m_pGauge = new wxGauge(this, wxID_ANY, 100, wxPoint(10, 70), wxSize(480, 18));
    Bind(wxEVT_TIMER, &OrvikDialogUpdateFW::OnTimer, this);
    FitTextsToControls(this);
    Centre();
    // The first tick comes once the modal loop runs. FirstTick does the checks there, so the
    // chooser and message boxes open over a shown dialog.
    m_timer.Start(200);
}

OrvikDialogUpdateFW::~OrvikDialogUpdateFW()
{
    m_timer.Stop();
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogUpdateFW::OnTimer(wxTimerEvent&)
{
    // Each tick before the write goes to FirstTick. After that, a tick ends the dialog when the
    // worker reports finished, or else advances the gauge by one percent up to 100. At 200 ms per
    // tick, the gauge reaches 100 after about 20 seconds, whatever the real progress.
    if (!m_bStarted) {
        FirstTick();
        return;
    }
    if (m_state.bFinished) {
        m_timer.Stop();
        m_pGauge->SetValue(100);
        const bool ok = m_state.bSucceeded != 0;
        const wxString text = g_pLang ? (ok ? g_pLang->TextUpdateFWSuccess() : g_pLang->TextUpdateFWFail()) : wxString();
        OrvikMessageBox(text, OrvikLang::Base_AppName(g_pLang), wxOK | wxCENTRE, this);
        // On failure the device error code is read under the scanner lock, which is released
        // before logging.
        if (!ok && g_pScanner && g_pScanner->m_pFunc) {
            int32_t code = 0;
            OrvikScannerAutoLock lock(g_pScanner->m_lock);
            g_pScanner->m_pFunc(ID_GetErrorCode, &code);
            lock.Release();
            ORVIK_LOG(wxString::Format("Error Code = %d", code), LOG_ERROR);
        }
        // 5100 means a write was attempted, whether it succeeded or not.
        EndModal(5100);
        return;
    }
    m_nProgress = std::min(100, m_nProgress + 1);
    m_pGauge->SetValue(m_nProgress);
}

void OrvikDialogUpdateFW::FirstTick()
{
    // Stopping the timer keeps the modal chooser and message boxes below from delivering a second
    // tick. The timer restarts only once the worker runs.
    m_timer.Stop();
    m_bStarted = true;
    // An empty path lets the user choose a file; cancelling the chooser ends with 5101, and
    // nothing is written.
    if (m_strPath.empty()) {
        wxFileDialog chooser(this, "Select a file", wxEmptyString, wxEmptyString, "*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (chooser.ShowModal() != wxID_OK) {
            EndModal(5101);
            return;
        }
        m_strPath = chooser.GetPath();
    }
    if (!g_pScanner) {
        EndModal(5101);
        return;
    }
    std::vector<uint8_t> image;
    size_t size = 0;
    // Loads the image into `image` and classifies the file as unopenable, for the wrong model,
    // older than the device, or acceptable.
    const FirmwareCheck check = CheckFirmwareFile(m_strPath, *g_pScanner, image, &size);
    if (check == FirmwareCheck::OpenFailed || check == FirmwareCheck::WrongModel) {
        const wxString literal = check == FirmwareCheck::OpenFailed ? "Open File Error :\n" : "Model Code Error :\n";
        // With plain labels the path is placed before the language text; otherwise it is
        // substituted into the language text.
        const wxString text = LangUsesPlainLabels()
                                  ? literal + m_strPath + " " + OrvikLang::Dialog_UpdateFW_NotFile(g_pLang)
                                  : literal + FormatLangText(g_pLang, "Dialog_UpdateFW_NotFile", {m_strPath});
        OrvikMessageBox(text, "Message", wxOK | wxCENTRE, this);
        EndModal(5101);
        return;
    }
    // A downloaded image is written only as the maker signed it, and never an older one.
    if (m_bDownloaded && (check == FirmwareCheck::Older || !VerifyFirmwareBytes(m_strPath, image, size))) {
        OrvikMessageBox("Error connect to server", "Message", wxOK | wxCENTRE, this);
        EndModal(5101);
        return;
    }
    // Only a file chosen by hand gets here as older. The user sees both version texts, and any
    // answer but Yes ends with 5101.
    if (check == FirmwareCheck::Older) {
        const wxString question = FormatLangText(g_pLang, "Dialog_UpdateFW_OldFile",
                                                 {g_pScanner->m_strVersion, FirmwareImageVersionText(image)});
        if (OrvikMessageBox(question, OrvikLang::Base_AppName(g_pLang), wxYES_NO, this) != wxYES) {
            EndModal(5101);
            return;
        }
    }
    // The image moves into the worker, which reports through m_state for OnTimer to read. The
    // dialog keeps no pointer to the thread.
    auto* thread = new ThreadUpdateFW(g_pScanner, std::move(image), NarrowPath(m_strPath), &m_state);
    thread->Start();
    m_timer.Start(200);
}

// --- the main window's steps

OrvikDialogUpdate* CheckForUpdate(wxWindow* parent)
{
    // Returns null, creating nothing, when the offer holds nothing. Otherwise the window is shown
    // modelessly and the caller keeps the pointer.
    const UpdateOffer offer = EvaluateUpdateCheck(g_nModelCode, g_fDeviceVersion);
    if (!offer.Any())
        return nullptr;
    auto* window = new OrvikDialogUpdate(parent, offer);
    window->Show();
    return window;
}

int RunFirmwareUpdateDialog(wxWindow* parent, const wxString& path, bool downloaded)
{
    const int code = g_nModelCode;
    // For the listed model codes, a holder still inserted brings a warning first. The box only
    // informs, and the update goes on after OK.
    if ((code == 60 || code == 61 || code == 64 || code == 66 || code == 67) && g_pScanner &&
        g_pScanner->m_bHolderInserted)
        OrvikMessageBox(OrvikLang::Dialog_RemoveHolder_WarningMsg(g_pLang), OrvikLang::Base_AppName(g_pLang), wxOK, parent);
    OrvikDialogUpdateFW dialog(parent, path, downloaded);
    return dialog.ShowModal();
}

void WaitForUpdateDownload(OrvikDialogUpdate* window)
{
    // Returns at once unless a download is running or being cancelled. Otherwise the close waits
    // in a modal loop until the download's end or failure calls EndModal(2).
    if (!window || !window->DownloadRunning())
        return;
    window->SetClosePending();
    window->Hide();
    window->ShowModal();
    // exchange reads the failed flag and clears it, so this failure is reported once here and the
    // main window does not see it again.
    if (g_bUpdateDownloadFailed.exchange(0))
        OrvikMessageBox("Error connect to server", "Message", wxOK);
}

bool RunPendingFirmware(wxWindow* parent)
{
    wxString path;
    // Nothing is written without a scanner, or when TakePendingFirmware finds no pending image for
    // this model and version; when it does, it fills `path`.
    if (!g_pScanner || !TakePendingFirmware(g_nModelCode, g_pScanner->m_strVersion, path))
        return false;
    const int result = RunFirmwareUpdateDialog(parent, path, true);
    // The image and its signature file are deleted whatever the dialog returned.
    RemovePath(path);
    RemovePath(SignatureFileOf(path));
    return result == 5100;
}
