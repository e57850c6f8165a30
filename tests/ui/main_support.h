// Fixture of the main-window tests: a fresh home and working folder, the simulated scanner in its
// instant mode configured by a small INI file with a control file, and the main window built
// inside the test process with the first timer tick driven by hand.
#pragma once

#include <gtest/gtest.h>
#include <wx/menu.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/startup.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "pipeline/job_monitor.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/scan.h"
#include "settings/settings.h"
#include "test_util.h"
#include "ui/main_frame.h"
#include "ui_support.h"

namespace maintest {

class MainFrameTest : public testing::Test {
protected:
    // Lines added to the simulator's INI file (model, holder, frames, ...).
    virtual std::string SimConfig() const { return "model = 77\n"; }

    void SetUp() override
    {
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        home = qtest::FreshHome();
        ResetSettings();
        ResetImageState();
        ResetPipelineState();
        ResetScanState();
        ResetJobFlags();
        control = home + "/sim_control.ini";
        qtest::WriteFile(control, "");
        const std::string ini = home + "/sim.ini";
        qtest::WriteFile(ini, "instant = 1\nscene = landscape\nscene_size = 96\ndust = 0\nstate_file = " + home +
                                  "/sim_state.ini\ncontrol = " + control + "\n" + SimConfig());
        setenv("QUORIN_SIM_CONFIG", ini.c_str(), 1);
        PrepareFolders();
        g_strLang = "English";
        OrvikMain::s_runJob = [this](wxWindow*, bool prescan) {
            jobs.push_back({prescan, g_pScanner ? static_cast<int>(g_pScanner->m_nFilmIndex) : -1});
            return jobResult(prescan, static_cast<int>(jobs.size()));
        };
        OrvikMain::s_runFilmMove = [this](wxWindow*, int target) {
            moves.push_back(target);
            if (!moveWorks)
                return 5100;
            g_pScanner->SetFilmIndex(target);
            g_pScanner->m_nFilmIndex = target;
            return 5100;
        };
        OrvikMain::s_chooseFrames = [this](std::vector<int>& frames) {
            frames = chosenFrames;
            return true;
        };
        OrvikMain::s_runScanSetup = [this](wxWindow*) {
            ++scanSetups;
            return scanSetupResult;
        };
        OrvikMain::s_freeSpaceMiB = [this](const wxString& folder) {
            return folder == g_strWorkDir ? workFreeMiB : saveFreeMiB;
        };
        OrvikMain::s_nPollStepMs = 1;
    }

    void TearDown() override
    {
        CloseMain();
        OrvikMain::s_runJob = nullptr;
        OrvikMain::s_runFilmMove = nullptr;
        OrvikMain::s_chooseFrames = nullptr;
        OrvikMain::s_runScanSetup = nullptr;
        OrvikMain::s_nPollStepMs = 100;
        unsetenv("QUORIN_SIM_CONFIG");
    }

    // Builds the main window and runs its first tick (the timer itself is kept stopped).
    OrvikMain* OpenMain(bool firstTick = true)
    {
        main = new OrvikMain();
        main->m_timer.Stop();
        main->Show();
        uitest::Pump(20);
        if (firstTick) {
            main->OnTimerTick();
            main->m_timer.Stop();
        }
        return main;
    }

    void CloseMain()
    {
        if (!main)
            return;
        if (OrvikMain::g_pMain == main) {
            main->Close(true);
            uitest::Pump(30);
        }
        main = nullptr;
    }

    // A later tick once the status thread has seen what `ready` waits for.
    void TickWhen(const std::function<bool()>& ready)
    {
        ASSERT_TRUE(qtest::WaitFor(ready, 10000));
        main->OnTimerTick();
        main->m_timer.Stop();
    }

    void Control(const std::string& text) { qtest::WriteFile(control, text); }

    wxMenuItem* Item(int id) const { return main->GetMenuBar() ? main->GetMenuBar()->FindItem(id) : nullptr; }

    struct Job {
        bool prescan;
        int filmIndex;
    };
    std::string home, control;
    OrvikMain* main = nullptr;
    std::vector<Job> jobs;
    std::vector<int> moves;
    std::vector<int> chosenFrames;
    std::function<int(bool prescan, int count)> jobResult = [](bool, int) { return 5100; };
    bool moveWorks = true;
    int scanSetups = 0;
    int scanSetupResult = 5100;
    int64_t workFreeMiB = 1 << 20;
    int64_t saveFreeMiB = 1 << 20;
};

}  // namespace maintest
