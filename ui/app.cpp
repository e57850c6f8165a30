// OrvikApp: the application object. Prepares the folders, keeps one instance, reserves the shared
// work buffer, shows the main window and tidies up at exit.
#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "app/command_help.h"
#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "ui/single_instance.h"
#include "app/version.h"
#include "app/work_lock.h"
#include "device/device_choice.h"
#include "imageproc/image_process.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "update/update.h"
#include "ui/main_frame.h"

class OrvikApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
    void OnInitCmdLine(wxCmdLineParser&) override {}
    bool OnCmdLineParsed(wxCmdLineParser&) override { return true; }

private:
    std::unique_ptr<wxSingleInstanceChecker> m_checker;
    std::unique_ptr<OrvikFileLock> m_jobLock;
};

wxIMPLEMENT_APP_NO_MAIN(OrvikApp);

// --help and --version answer before the toolkit starts, so they work without a display.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program-dir") {
            ++i;
            continue;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(ProgramHelpText("quorin").c_str(), stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("Quorin %s\n", kProgramVersionFull);
            return 0;
        }
    }
    return wxEntry(argc, argv);
}

bool OrvikApp::OnInit()
{
    // A file size limit makes writes fail with EFBIG, reported like a full disk, instead of killing
    // the program half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    // --program-dir DIR (development runs and tests), --device CHOICE (which scanner opens) and
    // --simulate MODEL[:HOLDER] (the simulated scanner's model) do not count as host arguments.
    wxString programDir;
    int args = 0;
    for (int i = 1; i < argc; ++i) {
        const wxString a = argv[i];
        if (a == "--program-dir" && i + 1 < argc) {
            programDir = argv[++i];
            continue;
        }
        if (a.StartsWith("--program-dir=")) {
            programDir = a.AfterFirst('=');
            continue;
        }
        if ((a == "--simulate" && i + 1 < argc) || a.StartsWith("--simulate=")) {
            const wxString value = a == "--simulate" ? wxString(argv[++i]) : a.AfterFirst('=');
            std::string error;
            if (!SetSimulateOption(value.utf8_string(), error)) {
                std::fprintf(stderr, "quorin: --simulate: %s\n", error.c_str());
                return false;
            }
            continue;
        }
        if ((a == "--device" && i + 1 < argc) || a.StartsWith("--device=")) {
            const wxString value = a == "--device" ? wxString(argv[++i]) : a.AfterFirst('=');
            std::string error;
            if (!SetDeviceOption(value.utf8_string(), error)) {
                std::fprintf(stderr, "quorin: --device: %s\n", error.c_str());
                return false;
            }
            continue;
        }
        ++args;
    }
    if (!EnterProgramDir(programDir, argv[0]))
        return false;

    g_bAnnounceUpdateCheck = PrepareFolders() != kVersionMarkerValue;
    LoadGlobalSettings();  // the language name (Lang) and the simulated scanner picked in the window
    ApplySavedSimulation(g_strSimulatedScanner.utf8_string());
    g_bHostMode = IsHostModeCommandLine(args + 1) ? 1 : 0;
    g_strAppDir = "./";
    g_strAppDirA = NarrowPath(g_strAppDir);

    m_checker = AcquireSingleInstance();
    if (!m_checker) {
        if (g_bHostMode)
            CreateHostOkFile();
        return false;
    }
    // The working folder's job lock, held while the window runs: a quorin-cli job on the same folder
    // is refused while it is held, and this start is refused while such a job runs.
    std::string busy;
    m_jobLock = TakeJobLock(busy);
    if (!m_jobLock) {
        ORVIK_LOG(wxString::FromUTF8(busy.c_str()), LOG_ERROR);
        std::fprintf(stderr, "quorin: %s\n", busy.c_str());
        if (g_bHostMode)
            CreateHostOkFile();
        return false;
    }
    RemoveLeftoverOutputParts();

    wxInitAllImageHandlers();

    if (!AllocateWorkBuffer()) {
        wxMessageBox("Not enough memory to launch", "Message", wxOK);
        if (g_bHostMode)
            CreateHostOkFile();
        return false;
    }

    OrvikMain* frame = new OrvikMain();
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}

int OrvikApp::OnExit()
{
    // Engineer-mode clean-up and the host's "image_ok.tmp" come after the checker is gone.
    m_checker.reset();
    IPAnalysis().ClearFilmTerms();
    // Released before the host's "image_ok.tmp" appears, so a job the host starts next is not refused.
    m_jobLock.reset();
    RunExitSteps([](const wxString& folder) { wxLaunchDefaultApplication(folder); });
    ClearLangTables();
    g_pLang = nullptr;
    return wxApp::OnExit();
}
