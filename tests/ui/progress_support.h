// Shared fixture of the progress dialog tests: the simulated scanner opened as g_pScanner, English
// texts, a fresh working and output folder, and a job whose worker the test steers.
#pragma once

#include <gtest/gtest.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../device/sim_fixture.h"
#include "app/globals.h"
#include "image/image_state.h"
#include "pipeline/job_monitor.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "update/update_settings.h"
#include "ui/gui_monitor.h"
#include "ui_support.h"

namespace progtest {

// What the fake job saw.
struct JobLog {
    std::atomic<int> prepared{0}, started{0}, handOffs{0}, cleanups{0};
    std::atomic<int> handOffIndex{-1};
    // Steering of the worker: it runs `body` and then waits until `end` is set or the job was
    // cancelled (a cancelled job ends as failed, as the pipelines do).
    std::atomic<bool> end{false};
    std::atomic<bool> failAtEnd{false};
    // Cleared to keep a cancelled worker running until `end` (to look at the dialog meanwhile).
    std::atomic<bool> endOnCancel{true};
};

// A job whose worker publishes nothing by itself: the test sets g_nProgress and the progress text,
// and tells the worker when to end.
class FakeJob : public OrvikProgressJob {
public:
    FakeJob(std::shared_ptr<JobLog> log, std::function<void(OrvikJobMonitor&)> body = {})
        : m_log(std::move(log)), m_body(std::move(body))
    {
    }
    void Prepare(OrvikJobMonitor&) override { ++m_log->prepared; }
    void Start(OrvikJobMonitor& monitor) override
    {
        ++m_log->started;
        std::shared_ptr<JobLog> log = m_log;
        std::function<void(OrvikJobMonitor&)> body = m_body;
        OrvikJobMonitor* m = &monitor;
        std::thread([log, body, m] {
            if (body)
                body(*m);
            while (!log->end && !(log->endOnCancel && m->m_bCancelled))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m->m_bCancelled || log->failAtEnd)
                m->m_bFailed = 1;
            m->m_bFinished = 1;
            m->JobEnded();
        }).detach();
    }
    void HandOff(int32_t filmIndex, bool) override
    {
        ++m_log->handOffs;
        m_log->handOffIndex = filmIndex;
    }
    void Cleanup() override { ++m_log->cleanups; }

private:
    std::shared_ptr<JobLog> m_log;
    std::function<void(OrvikJobMonitor&)> m_body;
};

// One timer tick delivered by hand (the dialog's own timer only fires while events are pumped).
inline void Tick(wxEvtHandler* dialog)
{
    wxTimer timer;
    wxTimerEvent tick(timer);
    dialog->ProcessEvent(tick);
}

inline std::string Label(wxStaticText* text) { return text->GetLabel().utf8_string(); }

class ProgressTest : public devtest::SimTest {
protected:
    void SetUp() override
    {
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        SimTest::SetUp();
        // Language tables belong to the table list (ClearLangTables deletes them between tests).
        auto* english = new OrvikLang;
        english->LoadFile("lang/Quorin/English.inf");
        g_pLang = english;
        ResetJobFlags();
        ResetProgressDialogState();
        ProgressHooks() = OrvikProgressHooks();
        ResetUpdateSettings();
        g_strUpdateURL = "http://127.0.0.1:1/";  // refused at once: no test reaches a network
        g_strInternetTestURL = "";
        IPResetState();
        ResetImageState();
        g_nSimulatedTickSleepMs = 0;
        m_out = m_dir / "out";
        std::filesystem::create_directories(m_out);
        g_strSaveDir = wxString::FromUTF8(m_out + "/");
        m_log = std::make_shared<JobLog>();
        // A box nobody expected is answered (and recorded) instead of waiting for a person.
        m_boxes = std::make_unique<uitest::BoxRecorder>(wxOK);
    }
    void TearDown() override
    {
        if (!uitest::HaveDisplay())
            return;
        if (m_log)
            m_log->end = true;
        g_pScanner = nullptr;
        m_boxes.reset();
        ProgressHooks() = OrvikProgressHooks();
        ResetImageState();
        SimTest::TearDown();
    }
    // Opens the simulated scanner and makes it the program's controller.
    OrvikScanner& OpenScanner(const std::string& extra = std::string())
    {
        OrvikScanner& s = Open(extra);
        g_pScanner = &s;
        return s;
    }
    std::unique_ptr<OrvikProgressJob> Job(std::function<void(OrvikJobMonitor&)> body = {})
    {
        return std::make_unique<FakeJob>(m_log, std::move(body));
    }

    std::shared_ptr<JobLog> m_log;
    std::string m_out;
    std::unique_ptr<uitest::BoxRecorder> m_boxes;
};

}  // namespace progtest
