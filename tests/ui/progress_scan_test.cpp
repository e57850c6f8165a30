// The scan progress dialog: the frame counter and information lines, the output-name check that
// runs before anything is scanned, the stop button, and the internet test of the sharing edition.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/button.h>

#include <filesystem>

#include "../update/local_server.h"
#include "image/orvik_image.h"
#include "image/selection.h"
#include "pipeline/file_output.h"
#include "progress_support.h"
#include "ui/dialog_prescan_stop.h"
#include "ui/dialog_scan.h"

using progtest::Label;
using progtest::Tick;
namespace fs = std::filesystem;

namespace {

class ScanDialogTest : public progtest::ProgressTest {
protected:
    // A frame record for device frame `number` with `selections` selections, made current.
    OrvikImage& AddFrame(int number, int selections, int scanDpi = 600)
    {
        auto frame = std::make_unique<OrvikImage>();
        frame->m_nFrameNumber = number;
        frame->m_nScanDPI = scanDpi;
        for (int i = 0; i < selections; ++i)
            frame->m_lstSelections.push_back(std::make_unique<OrvikSelection>(100, 100, 300));
        g_lstFrames.push_back(std::move(frame));
        g_nCurrentFrame = static_cast<int32_t>(g_lstFrames.size()) - 1;
        return *g_lstFrames.back();
    }
    std::string OutputName(int selection, int count)
    {
        return OutputFileName(CurrentOutputNameSettings(g_pScanner->m_nFilmIndex), selection, count).utf8_string();
    }
};

TEST_F(ScanDialogTest, FrameCounterAndInformationLines)
{
    OrvikScanner& scanner = OpenScanner();
    scanner.m_nFilmIndex = 0;
    g_nModelCode = 77;
    g_fDeviceVersion = 1.05f;
    ProgressHooks().runFrameCounter = [] { return 2; };
    ProgressHooks().runFrameCount = [] { return 5; };
    int holderKind = 0;
    ProgressHooks().holderKindSeen = [&] { return holderKind; };
    g_nFilmType = 1;
    g_nFilmIndex = 3;
    g_nDPI = 2400;
    {
        AddFrame(0, 1, 600);
        OrvikDialogScan dialog(nullptr, Job());
        EXPECT_EQ(dialog.GetTitle(), "Quorin - Frame 2 of 5");  // a series says it in words too
        EXPECT_EQ(dialog.GetClientSize(), wxSize(500, 190));
        EXPECT_EQ(Label(dialog.FrameCounter()), "2 / 5");
        EXPECT_EQ(Label(dialog.InfoText()), "Negative \nResolution: 600 dpi\n1.00.75  1.05  77");
        EXPECT_FALSE(dialog.StopButton()->IsEnabled());
        uitest::ShowModalAnd(&dialog, [&] {
            g_nProgress = 30;
            SetProgressText("Process...");
            Tick(&dialog);
            EXPECT_EQ(dialog.Gauge()->GetValue(), 30);
            EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_progress_scan.png"));
            m_log->end = true;
        });
    }

    // Line 1 by film type and the 120 holder; line 2 by the frame record the device position names.
    struct Case {
        const char* name;
        int filmType, holderKind, frameInfoByte, filmIndex, current;
        bool frames;
        const char* want;
    } cases[] = {
        {"positive, slide holder, current frame", 0, 0, 0, 1, 0, true,
         "Positive \nResolution: 600 dpi\n1.00.75  1.05  77"},
        {"black and white 120, device position", 2, 2, 1, 1, 0, true,
         "Black and white 120 6 x 6\nResolution: 1200 dpi\n1.00.75  1.05  77"},
        {"holder kind 3, position beyond the list", 0, 3, 1, 5, 0, true,
         "Positive 120 6 x 6\nResolution: 2400 dpi\n1.00.75  1.05  77"},
        {"no frame record", 0, 0, 0, 0, -1, false, "Positive \nResolution: 2400 dpi\n1.00.75  1.05  77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetImageState();
        if (c.frames) {
            AddFrame(0, 1, 600);
            AddFrame(1, 1, 1200);
        }
        g_nCurrentFrame = c.current;
        g_nFilmType = c.filmType;
        holderKind = c.holderKind;
        scanner.m_functionInfo.byFilmIndex = static_cast<uint8_t>(c.frameInfoByte);
        EXPECT_EQ(ScanInfoText(c.filmIndex).utf8_string(), c.want);
    }
}

// Existing output files are named in one question (a comma before each when the frame has several
// selections); no ends the dialog with 5100 before anything is scanned, yes goes on.
TEST_F(ScanDialogTest, ExistingOutputQuestionListsTheFilesAndNoScansNothing)
{
    OpenScanner();
    g_nFileType = 1;
    struct Case {
        const char* name;
        int selections;
        std::vector<int> existing;  // selection indexes whose files exist (-1: the single name)
        int answer;
        bool asked, started;
        bool hostMode = false;
    } cases[] = {
        {"three selections, second and third exist, no", 3, {1, 2}, wxNO, true, false},
        {"three selections, second exists, yes", 3, {1}, wxYES, true, true},
        {"one selection exists, no", 1, {-1}, wxNO, true, false},
        {"nothing exists", 3, {}, wxNO, false, true},
        {"host mode never asks", 1, {-1}, wxNO, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_bHostMode = c.hostMode;
        ResetImageState();
        for (const auto& entry : fs::directory_iterator(m_out))
            fs::remove(entry.path());
        AddFrame(0, c.selections);
        std::string list;
        for (int k : c.existing) {
            const std::string name = k < 0 ? OutputName(0, 1) : OutputName(k, c.selections);
            qtest::WriteFile(name, "kept");
            list += (k < 0 ? "" : ",") + name;
        }
        uitest::BoxRecorder boxes(c.answer);
        m_log = std::make_shared<progtest::JobLog>();
        m_log->end = true;
        int rc = 0;
        {
            OrvikDialogScan dialog(nullptr, Job());
            rc = uitest::ShowModalAnd(&dialog, [] {});
        }
        EXPECT_EQ(rc, kDialogDone);
        EXPECT_EQ(m_log->started, c.started ? 1 : 0);
        EXPECT_EQ(m_log->cleanups, 1);
        if (c.asked) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, "The file " + list + " already exists.\nDo you want to replace it?");
            EXPECT_EQ(boxes.boxes[0].caption, "Quorin");
            EXPECT_TRUE(boxes.boxes[0].style & wxYES_NO);
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
        for (int k : c.existing)
            EXPECT_EQ(qtest::ReadFile(k < 0 ? OutputName(0, 1) : OutputName(k, c.selections)), "kept");
    }
    g_bHostMode = 0;
}

// The output folder is tried before the scan: a folder that cannot be written ends the job with
// "Dialog_ScanSetup_PathNotExit"; in a writable one the test file is gone again and a file already
// under the tested name stays as it was.
TEST_F(ScanDialogTest, OutputFolderIsTriedBeforeTheScan)
{
    OpenScanner();
    g_nFileType = 0;
    {
        g_strSaveDir = wxString::FromUTF8(m_dir / "missing/folder/");
        uitest::BoxRecorder boxes;
        m_log = std::make_shared<progtest::JobLog>();
        int rc = 0;
        {
            OrvikDialogScan dialog(nullptr, Job());
            EXPECT_TRUE(dialog.EndedByNameCheck());
            rc = uitest::ShowModalAnd(&dialog, [] {});
        }
        EXPECT_EQ(rc, kDialogDone);
        EXPECT_EQ(m_log->started, 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "The folder for " + OutputName(0, 1) + " does not exist.");
        EXPECT_EQ(boxes.boxes[0].caption, "Quorin");
    }
    {
        g_strSaveDir = wxString::FromUTF8(m_out + "/");
        AddFrame(0, 2);
        const std::string single = OutputName(0, 1);
        qtest::WriteFile(single, "an earlier scan");
        uitest::BoxRecorder boxes;
        m_log = std::make_shared<progtest::JobLog>();
        m_log->end = true;
        int rc = 0;
        {
            OrvikDialogScan dialog(nullptr, Job());
            EXPECT_FALSE(dialog.EndedByNameCheck());
            rc = uitest::ShowModalAnd(&dialog, [] {});
        }
        EXPECT_EQ(rc, kDialogDone);
        EXPECT_EQ(m_log->started, 1);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(qtest::ReadFile(single), "an earlier scan");
        int files = 0;
        for (const auto& entry : fs::directory_iterator(m_out)) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 1);
    }
}

TEST_F(ScanDialogTest, StopAnsweredYesAbortsTheFileOperationsAndEndsWith5101)
{
    OrvikScanner& scanner = OpenScanner();
    int rc = 0;
    {
        OrvikDialogScan dialog(nullptr, Job());
        rc = uitest::ShowModalAnd(&dialog, [&] {
            g_nProgress = 50;
            Tick(&dialog);
            dialog.CallAfter([&] { EXPECT_TRUE(uitest::ClickButton(dialog.OpenStopDialog(), wxID_YES)); });
            EXPECT_TRUE(uitest::ClickButton(&dialog, OrvikDialogScan::kIdStop));
            EXPECT_TRUE(IP_AbortFlag);
            EXPECT_TRUE(scanner.m_bCancel);
        });
    }
    EXPECT_EQ(rc, kDialogStopped);
    EXPECT_EQ(m_log->cleanups, 1);

    // The next job starts unstopped although no device scan has cleared the flags in between.
    ASSERT_TRUE(IP_AbortFlag && scanner.m_bCancel && g_bStopConfirmed);
    m_log = std::make_shared<progtest::JobLog>();
    std::atomic<bool> stopSeen{true};
    {
        OrvikDialogScan dialog(nullptr, Job([&](OrvikJobMonitor&) {
            stopSeen = IP_AbortFlag || scanner.m_bCancel || g_bStopConfirmed;
        }));
        m_log->end = true;
        rc = uitest::ShowModalAnd(&dialog, [] {});
    }
    EXPECT_EQ(rc, kDialogDone);
    EXPECT_FALSE(stopSeen);
}

// The uploaders' auth test runs a program of the program folder with an argument vector and waits
// for it, but not for ever.
TEST(RunHelperAndWait, ExitStatusMissingProgramAndTimeLimit)
{
    qtest::TempDir dir;
    for (const char* name : {"true", "false", "sleep"})
        fs::create_symlink(fs::path("/bin") / name, dir / name);
    const wxString oldAppDir = g_strAppDir;
    g_strAppDir = wxString::FromUTF8(dir.path() + "/");
    g_nHelperWaitLimitMs = 200;
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int want;
    } cases[] = {
        {"true", {"Velmora", "auth", "test", "English"}, 0},
        {"false", {}, 1},
        {"missing", {}, -1},
        {"sleep", {"30"}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunHelperAndWait(c.program, c.args), c.want) << c.program;
    g_nHelperWaitLimitMs = 30000;
    g_strAppDir = oldAppDir;
}

// Sharing edition with cloud storage on: the internet test, then the uploader's auth test (run and
// waited for); without a connection the warning is shown and the scan goes on. The update file is
// fetched once per process, at the first tick of the first scan dialog.
TEST_F(ScanDialogTest, InternetTestAuthTestAndTheOneUpdateFileFetch)
{
    OpenScanner();
    updtest::LocalServer server;
    server.Set("Firmware/InternetTest.txt", "ok");
    server.Set("update.xml", "<update><model code=\"77\"/></update>");
    g_strUpdateURL = wxString::FromUTF8(server.Base());
    g_bSharingEdition = 1;
    g_bCloudStorage = 1;
    g_strDropboxFolder = wxString::FromUTF8(m_dir / "Dropbox");
    const std::string updateFile = m_dir / "update.xml";

    for (int run = 0; run < 2; ++run) {
        uitest::BoxRecorder boxes;
        m_log = std::make_shared<progtest::JobLog>();
        m_log->end = true;
        {
            OrvikDialogScan dialog(nullptr, Job());
            EXPECT_EQ(uitest::ShowModalAnd(&dialog, [] {}, 60000), kDialogDone);
        }
        EXPECT_TRUE(g_bInternetReachable);
        EXPECT_EQ(m_log->started, 1);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(server.Requests("Firmware/InternetTest.txt"), run + 1);
        ASSERT_TRUE(WaitForUpdateFileFetch(30000));
        EXPECT_EQ(server.Requests("update.xml"), 1);
        EXPECT_TRUE(qtest::FileExists(updateFile));
    }
    // The helper ran and was waited for (its answer depends on the Dropbox folder of the home).
    EXPECT_TRUE(LogHas("OrvikDropBox auth test: "));

    g_strUpdateURL = "http://127.0.0.1:1/";
    uitest::BoxRecorder boxes;
    m_log = std::make_shared<progtest::JobLog>();
    m_log->end = true;
    {
        OrvikDialogScan dialog(nullptr, Job());
        EXPECT_EQ(uitest::ShowModalAnd(&dialog, [] {}, 60000), kDialogDone);
    }
    EXPECT_FALSE(g_bInternetReachable);
    EXPECT_EQ(m_log->started, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "No internet connection is available.");
}

// A server on the loopback that takes connections and never answers; its address is the update
// server's base URL.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_fd, 4) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        g_strUpdateURL = wxString::Format("http://127.0.0.1:%d/", ntohs(addr.sin_port));
        m_ok = true;
    }
    ~SilentServer() { Close(); }
    bool Ok() const { return m_ok; }
    // The connections waiting on it fail now.
    void Close()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// The update server may take its time: the first tick hands the download to a worker and the
// window goes on while the server has not answered.
TEST_F(ScanDialogTest, UpdateFileDownloadDoesNotHoldTheWindow)
{
    OpenScanner();
    SilentServer server;
    ASSERT_TRUE(server.Ok());
    {
        OrvikDialogScan dialog(nullptr, Job());
        Tick(&dialog);
        EXPECT_TRUE(UpdateFileFetchRunning());
        Tick(&dialog);  // once per run
        server.Close();
        EXPECT_TRUE(WaitForUpdateFileFetch(30000));
        m_log->end = true;
    }
    EXPECT_FALSE(qtest::FileExists(m_dir / "update.xml"));
}

}  // namespace

namespace {

// The internet test of the sharing edition runs beside the window: while the server holds the
// connection the dialog is up and its ticks animate the "checking" label, nothing is prepared or
// started and the stop button stays disabled; the answer then comes in the same order as before
// (warning, preparation, output-name check, scan).
TEST_F(ScanDialogTest, InternetTestDoesNotHoldTheWindow)
{
    OpenScanner();
    SilentServer server;
    ASSERT_TRUE(server.Ok());
    g_bSharingEdition = 1;
    g_bCloudStorage = 1;
    g_bInternetReachable = 1;
    uitest::BoxRecorder boxes;
    m_log->end = true;
    std::atomic<size_t> boxesAtScan{99};
    int rc = 0;
    {
        OrvikDialogScan dialog(nullptr, Job([&](OrvikJobMonitor&) { boxesAtScan = boxes.boxes.size(); }));
        EXPECT_TRUE(dialog.CheckingConnection());
        EXPECT_EQ(Label(dialog.ProgressLabel()), "Checking the internet connection");
        rc = uitest::ShowModalAnd(
            &dialog,
            [&] {
                for (int tick = 0; tick < 3; ++tick) {
                    const std::string before = Label(dialog.ProgressLabel());
                    Tick(&dialog);
                    const std::string after = Label(dialog.ProgressLabel());
                    EXPECT_EQ(after.rfind("Checking the internet connection", 0), 0u) << after;
                    EXPECT_EQ(after.size(), before.size() + 1) << "one more dot each tick";
                }
                EXPECT_TRUE(dialog.CheckingConnection());
                EXPECT_EQ(m_log->prepared, 0);
                EXPECT_EQ(m_log->started, 0);
                EXPECT_FALSE(dialog.StopButton()->IsEnabled());
                EXPECT_TRUE(boxes.boxes.empty());
                EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_progress_scan_checking.png"));
                server.Close();  // no connection after all
            },
            60000);
        EXPECT_FALSE(dialog.CheckingConnection());
    }
    EXPECT_EQ(rc, kDialogDone);
    EXPECT_FALSE(g_bInternetReachable);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "No internet connection is available.");
    EXPECT_EQ(m_log->prepared, 1);
    EXPECT_EQ(m_log->started, 1);
    EXPECT_EQ(boxesAtScan, 1u) << "the warning comes before the scan";
    EXPECT_TRUE(WaitForUpdateFileFetch(30000));
    g_bSharingEdition = 0;
}

}  // namespace
