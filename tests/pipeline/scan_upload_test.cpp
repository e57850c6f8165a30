// The upload step after a saved file: when it runs, the copy it hands over, the uploaders' argument
// vectors (the path stays one argument whatever it holds), and the internet test's message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "pipeline/job_monitor.h"
#include "pipeline/scan.h"
#include "pipeline/upload.h"
#include "settings/settings.h"
#include "test_util.h"

namespace {

// Answers every question OK and keeps only its text; the caption is dropped.
class Recorder : public OrvikJobMonitor {
public:
    Answer AskUser(const wxString& text, const wxString&, Buttons) override
    {
        asked.push_back(text.ToStdString());
        return AnswerOk;
    }
    std::vector<std::string> asked;
};

class ScanUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        ResetSettings();
        ResetScanState();
        ResetJobFlags();
        g_strWorkDir = wxString::FromUTF8((m_dir.path() + "/").c_str());
        // Replaces the real program start so nothing is launched: each argument vector is recorded
        // and reported as started.
        ScanHooks().startProgram = [this](const std::vector<std::string>& argv) {
            m_started.push_back(argv);
            return true;
        };
        // Tests switch m_online to make the internet test fail.
        ScanHooks().internetTest = [this] { return m_online; };
        g_bSharingEdition = 1;
        g_bInternetReachable = 1;
        g_strImageName = "pic";
        g_nDigits = 2;
        g_nStartNumber = 4;
        g_strLang = "English";
        // A name with spaces and double quotes shows that the path still reaches the uploader as
        // one argument.
        m_file = m_dir / "out dir \"quoted\" name.tif";
        qtest::WriteFile(m_file, "picture");
    }
    // Globals changed by the tests are put back so later tests do not see them.
    void TearDown() override
    {
        g_bSharingEdition = 0;
        g_bHostMode = 0;
        ResetScanState();
        ResetJobFlags();
    }

    qtest::TempDir m_dir;
    std::string m_file;
    bool m_online = true;
    std::vector<std::vector<std::string>> m_started;
    Recorder m_monitor;
};

TEST_F(ScanUpload, StartsTheChosenUploadersOnACopy)
{
    struct Case {
        const char* name;
        bool sharing, cloud, successRequest, last;
        std::vector<std::string> programs;
        const char* successWord;
    } cases[] = {
        {"facebook, last, asked", true, false, true, true, {"OrvikFacebook"}, "ShowSuccessMsg"},
        {"dropbox, not last", false, true, true, false, {"OrvikDropBox"}, "NoShowSuccessMsg"},
        {"both, not asked", true, true, false, true, {"OrvikFacebook", "OrvikDropBox"}, "NoShowSuccessMsg"},
        {"neither", false, false, true, true, {}, ""},
    };
    const std::string copy = m_dir / "pic004.tif";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_started.clear();
        // Removing the copy first means each case checks a copy made by its own call.
        std::filesystem::remove(copy);
        g_bSharing = c.sharing;
        g_bCloudStorage = c.cloud;
        g_bScanSuccessMessage = c.successRequest;
        // The call returns true only when at least one uploader was started.
        EXPECT_EQ(UploadScannedFile(wxString::FromUTF8(m_file.c_str()), c.last, &m_monitor), !c.programs.empty());
        ASSERT_EQ(m_started.size(), c.programs.size());
        for (size_t i = 0; i < c.programs.size(); ++i) {
            // "ShowSuccessMsg" appears only when a success message was requested and the file is
            // the last; either one missing gives "NoShowSuccessMsg".
            const std::vector<std::string> want = {c.programs[i], "Velmora", "uploader", copy, c.successWord,
                                                   "English"};
            EXPECT_EQ(m_started[i], want);
        }
        if (!c.programs.empty()) {
            // The copy holds the original file's content.
            EXPECT_EQ(qtest::ReadFile(copy), "picture");
        }
    }
    EXPECT_TRUE(m_monitor.asked.empty());
}

TEST_F(ScanUpload, RunsOnlyWhenEveryConditionHolds)
{
    g_bSharing = 1;
    struct Case {
        const char* name;
        void (*set)();
    } cases[] = {
        {"not the sharing edition", [] { g_bSharingEdition = 0; }},
        {"host mode", [] { g_bHostMode = 1; }},
        {"the scan dialog found no internet", [] { g_bInternetReachable = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three conditions are restored before each case, so only the one named by the case
        // fails.
        g_bSharingEdition = 1;
        g_bHostMode = 0;
        g_bInternetReachable = 1;
        c.set();
        EXPECT_FALSE(UploadScannedFile(wxString::FromUTF8(m_file.c_str()), true, &m_monitor));
    }
    EXPECT_TRUE(m_started.empty());
    // When a condition fails, not even the copy is made.
    EXPECT_FALSE(qtest::FileExists(m_dir / "pic004.tif"));

    // A failed internet test shows its message and skips only the upload.
    g_bSharingEdition = 1;
    g_bHostMode = 0;
    g_bInternetReachable = 1;
    m_online = false;
    EXPECT_FALSE(UploadScannedFile(wxString::FromUTF8(m_file.c_str()), true, &m_monitor));
    EXPECT_TRUE(m_started.empty());
    ASSERT_EQ(m_monitor.asked.size(), 1u);
    // The monitor receives the message key as it is, not translated text.
    EXPECT_EQ(m_monitor.asked[0], "Dialog_Internet_WarningMsg");
    // A file that is not there is not uploaded.
    m_online = true;
    EXPECT_FALSE(UploadScannedFile(wxString::FromUTF8((m_dir / "missing.tif").c_str()), true, &m_monitor));
    EXPECT_TRUE(m_started.empty());
}

TEST_F(ScanUpload, HelperProgramsStartWithoutAShell)
{
    // Restores the real program start that the fixture replaced.
    ResetScanHooks();
    // A program that is not there is reported, not run through a shell.
    EXPECT_FALSE(StartHelperProgram({"quorin-no-such-helper", "a b; touch x"}));
    // A real program gets its arguments as they are: touch creates the one file named by the
    // argument, spaces and semicolons included.
    const std::string odd = m_dir / "a b; c";
    // An odd but legal file name containing a space and a semicolon.
    ASSERT_TRUE(StartHelperProgram({"/usr/bin/touch", odd}));
    // The file can appear after the call returns, so the test polls for it.
    EXPECT_TRUE(qtest::WaitFor([&] { return qtest::FileExists(odd); }, 5000));
    // No file "c" shows that the semicolon did not start a second command.
    EXPECT_FALSE(qtest::FileExists(m_dir / "c"));
}

}  // namespace
