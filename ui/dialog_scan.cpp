#include "ui/dialog_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/globals.h"
#include "app/log.h"
#include "app/version.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "app/orvik_thread.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "pipeline/file_output.h"
#include "pipeline/scan.h"
#include "settings/settings.h"
#include "update/update.h"
#include "ui/message_box.h"
#include "ui/tool_tables.h"
#include "ui/fit_texts.h"

namespace fs = std::filesystem;

OrvikDialogScan* OrvikDialogScan::g_pMain = nullptr;
const int OrvikDialogScan::kIdStop = wxID_HIGHEST + 2402;

namespace {

// The frame record whose scan resolution the information text shows: with device frame positions
// the record at list position `filmIndex`, otherwise the current one.
const OrvikImage* InfoFrame(int32_t filmIndex)
{
    if (g_pScanner && g_pScanner->m_functionInfo.byFilmIndex) {
        if (filmIndex >= 0 && filmIndex < static_cast<int32_t>(g_lstFrames.size()))
            return g_lstFrames[static_cast<size_t>(filmIndex)].get();
        return nullptr;
    }
    return CurrentFrame();
}

// "%4g" without the locale's decimal comma.
wxString FormatG4(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%4g", value);
    for (char* p = buffer; *p; ++p)
        if (*p == ',')
            *p = '.';
    return wxString::FromUTF8(buffer);
}

bool PathExists(const wxString& path)
{
    std::error_code ec;
    return fs::exists(fs::path(NarrowPath(path)), ec);
}

// Tries to create `path` for writing without ever touching a file that is already there. 1 when
// it was created (and removed again), 0 when it could not be created, -1 when it already exists.
int ProbeCreate(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? -1 : 0;
    ::close(fd);
    std::error_code ec;
    fs::remove(path, ec);
    return 1;
}

// Whether the output file `name` can be created: the name itself when it is free, else (it exists,
// for instance the unsuffixed name while several selections are scanned) a probe file beside it.
bool CanCreateOutput(const wxString& name)
{
    const std::string path = NarrowPath(name);
    const int rc = ProbeCreate(path);
    if (rc >= 0)
        return rc == 1;
    const fs::path folder = fs::path(path).parent_path();
    for (int i = 0; i < 100; ++i) {
        const fs::path probe = folder / (".quorin_write_test_" + std::to_string(getpid()) + "_" + std::to_string(i));
        const int r = ProbeCreate(probe.string());
        if (r >= 0)
            return r == 1;
    }
    return false;
}

}  // namespace

wxString ScanInfoText(int32_t filmIndex)
{
    static const char* const kFilmKeys[] = {"Base_Positive", "Base_Negative", "Base_BW"};
    wxString text = DeviceText(kFilmKeys[FilmTypeIndex()]);
    const int32_t holderKind = ProgressHooks().holderKindSeen ? ProgressHooks().holderKindSeen()
                               : g_pScanner                   ? g_pScanner->m_nHolderKind.load()
                                                              : 0;
    if (Is120Holder(holderKind))
        text += " 120 " + Film120FormatName(g_nFilmIndex);
    else
        text += " ";
    const OrvikImage* frame = InfoFrame(filmIndex);
    const int32_t dpi = frame ? frame->m_nScanDPI : g_nDPI;
    text += "\n" + DeviceText("Base_Resolution") + wxString::Format(": %d dpi", dpi);
    text += "\n" + wxString(kProgramVersionFull) + "  " + FormatG4(g_fDeviceVersion) +
            wxString::Format("  %d", g_nModelCode);
    return text;
}

wxString ExistingOutputNames(int32_t filmIndex, wxString* single)
{
    const OutputNameSettings settings = CurrentOutputNameSettings(filmIndex);
    const OrvikImage* frame = CurrentFrame();
    if (frame && frame->m_nFrameNumber != filmIndex)
        frame = nullptr;
    const int count = frame ? static_cast<int>(frame->m_lstSelections.size()) : 0;
    const wxString one = OutputFileName(settings, 0, 1);
    if (single)
        *single = one;
    wxString existing;
    if (count >= 2) {
        for (int k = 0; k < count; ++k) {
            const wxString name = OutputFileName(settings, k, count);
            if (PathExists(name))
                existing += "," + name;
        }
    } else if (PathExists(one)) {
        existing = one;
    }
    return existing;
}

OrvikDialogScan::OrvikDialogScan(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job)
    : OrvikDialogScanBase(parent, std::move(job))
{
    g_pMain = this;
    ClearStopFlags();

    if (g_bSharingEdition && !g_bHostMode && (g_bSharing || g_bCloudStorage)) {
        // The preparation waits for the answer; the frame index is the controller's meanwhile.
        StartInternetTest();
        m_nFilmIndex = g_pScanner ? g_pScanner->m_nFilmIndex.load() : 0;
    } else {
        PrepareJob();
    }

    const OrvikProgressHooks& hooks = ProgressHooks();
    const int32_t counter = hooks.runFrameCounter ? hooks.runFrameCounter() : g_nRunFrameCounter.load();
    const int32_t count = hooks.runFrameCount ? hooks.runFrameCount()
                          : g_pScanner        ? g_pScanner->m_nRunFrameCount
                                              : 1;
    m_pLabel = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(10, 10), wxSize(420, -1), wxST_NO_AUTORESIZE);
    m_pCounter = new wxStaticText(this, wxID_ANY, wxString::Format("%d / %d", counter, count), wxPoint(440, 10));
    // In a series the title says it in words too.
    const wxString step = SeriesStepText(counter, count);
    if (!step.empty())
        SetTitle(GetTitle() + " - " + step);
    m_pGauge = new wxGauge(this, wxID_ANY, 100, wxPoint(10, 35), wxSize(480, -1), wxGA_HORIZONTAL);
    m_pGauge->Centre(wxHORIZONTAL);
    m_pInfo = new wxStaticText(this, wxID_ANY, ScanInfoText(m_nFilmIndex), wxPoint(10, 70));
    m_pStop = new wxButton(this, kIdStop, DeviceText("Base_Cancel"), wxPoint(210, 130));
    m_pStop->Disable();
    m_pStop->Centre(wxHORIZONTAL);
    FitTextsToControls(this);
    CentreOnScreen();

    StartTicking(kIdStop);

    if (m_stage == Stage::Checking) {
        m_pLabel->SetLabel(DeviceText("Dialog_Internet_Checking"));
        return;
    }
    CheckNamesAndStartJob();
}

OrvikDialogScan::~OrvikDialogScan()
{
    // A dialog that goes before the internet test has answered (it was never shown) waits for it:
    // the test writes its answer into this dialog.
    if (m_internetTest.joinable())
        m_internetTest.join();
    EndJob();
    RunJobStep("scan cleanup", [this] { Job().Cleanup(); });
    if (ProgressHooks().refreshViewer)
        ProgressHooks().refreshViewer();
    RestoreProcessPriority();
    if (g_pMain == this)
        g_pMain = nullptr;
}

bool OrvikDialogScan::OnTickStart()
{
    // Once per run, on a worker: the window goes on while the server answers (or times out).
    StartUpdateFileFetch();
    switch (m_stage) {
    case Stage::Running:
        return true;
    case Stage::Continuing:
        // A message of the start is open (its box runs the event loop); that tick goes on.
        return false;
    case Stage::Checking:
        break;
    }
    if (m_nInternetAnswer == kAnswerPending) {
        m_nCheckDots = NextCalibrationDots(m_nCheckDots);
        m_pLabel->SetLabel(DeviceText("Dialog_Internet_Checking") + wxString('.', static_cast<size_t>(m_nCheckDots)));
        return false;
    }
    FinishStartAfterInternetTest();
    return true;
}

void OrvikDialogScan::StartInternetTest()
{
    m_stage = Stage::Checking;
    m_nInternetAnswer = kAnswerPending;
    const bool sharing = g_bSharing != 0;
    const bool cloud = g_bCloudStorage != 0;
    const std::vector<std::string> args = {"Velmora", "auth", "test", g_strLang.utf8_string()};
    auto test = [this, sharing, cloud, args] {
        bool reachable = false;
        RunJobStep("internet test", [&] {
            reachable = InternetReachable();
            g_bInternetReachable = reachable ? 1 : 0;
            if (!reachable)
                return;
            // With a connection the uploaders check their sign-in, each waited for.
            if (sharing)
                RunHelperAndWait("OrvikFacebook", args);
            if (cloud)
                RunHelperAndWait("OrvikDropBox", args);
        });
        m_nInternetAnswer = reachable ? kAnswerReachable : kAnswerUnreachable;
    };
    try {
        m_internetTest = std::thread(test);
    } catch (const std::system_error& e) {
        // No worker to be had: the test runs here, since the scan must not start before its answer.
        ORVIK_LOG(wxString::Format("internet test worker: %s", e.what()), LOG_ERROR);
        test();
    }
}

void OrvikDialogScan::FinishStartAfterInternetTest()
{
    m_stage = Stage::Continuing;
    if (m_internetTest.joinable())
        m_internetTest.join();
    m_pLabel->SetLabel(wxString());
    if (m_nInternetAnswer != kAnswerReachable)
        OrvikMessageBox(DeviceText("Dialog_Internet_WarningMsg"), DeviceText("Base_AppName"), wxOK | wxCENTRE, this);
    PrepareJob();
    m_pInfo->SetLabel(ScanInfoText(m_nFilmIndex));
    CheckNamesAndStartJob();
    m_stage = Stage::Running;
}

void OrvikDialogScan::CheckNamesAndStartJob()
{
    if (!g_bHostMode && !CheckOutputNames()) {
        // Nothing is scanned; a tick ends the dialog.
        m_bNameCheckEnded = true;
        m_bFinished = 1;
        return;
    }
    StartJob();
}

bool OrvikDialogScan::CheckOutputNames()
{
    wxString single;
    const wxString existing = ExistingOutputNames(m_nFilmIndex, &single);
    const wxString caption = DeviceText("Base_AppName");
    if (!existing.empty()) {
        const wxString text = ProgressText("Dialog_ScanSetup_FileExist", existing);
        return OrvikMessageBox(text, caption, wxYES_NO | wxCENTRE, this) == wxYES;
    }
    if (!CanCreateOutput(single)) {
        const wxString text = ProgressText("Dialog_ScanSetup_PathNotExit", single);
        OrvikMessageBox(text, caption, wxOK | wxCENTRE, this);
        return false;
    }
    return true;
}
