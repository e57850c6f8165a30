// quorin-cli prescan and scan against a failing simulated scanner: each device fault ends the
// command with exit code 1 and the device's message (English under the C locale), within a bounded
// time, leaving no working raw file, no output file, the settings file and an earlier output as
// they were.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/startup.h"
#include "app/work_lock.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

class FaultCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        setenv("LC_ALL", "C", 1);
        setenv("QUORIN_SIM_CONFIG", (m_dir / "sim.ini").c_str(), 1);
        m_out = m_dir / "out";
        fs::create_directories(m_out);
    }
    void TearDown() override
    {
        unsetenv("QUORIN_SIM_CONFIG");
        unsetenv("LC_ALL");
    }

    qtest::TempDir m_dir;
    std::string m_out;
};

TEST_F(FaultCli, DeviceFaultsEndBothCommandsCleanly)
{
    const std::string holder = "No film holder is inserted.", stuck = "The film is stuck.",
                      cover = "The tray cover is open.";
    const struct {
        const char* name;
        std::string config, control, message;
    } faults[] = {
        {"holder not inserted before the data", "", "scan_error=0x92001", holder},
        {"film stuck before the data", "", "scan_error=0x98084", stuck},
        {"tray cover open", "", "tray_open=1", cover},
        {"holder gone part-way", "", "scan_fail_after=10\nscan_fail_code=0x93001", holder},
        // A device that breaks off is a failure of the scan, not a stop: no one pressed a button.
        {"device stops answering part-way", "", "scan_fail_after=10\nscan_fail_code=0x9A001",
         "failed: the scanner broke off the scan"},
        {"hardware error at start", "hardware_error=1\n", "", "the scanner reports a hardware error (Hardware Error : 77-1)"},
        {"no holder from the start", "holder_state=removed\n", "", ""},
        {"device never ready", "never_ready=1\n", "", ""},
    };
    // The settings file and an earlier output that every failure must leave alone. The first
    // device command on a machine empties the working folder (first start): it runs before the
    // settings are written.
    qtest::WriteFile(m_dir / "sim.ini", "instant=1\nstate_file=" + (m_dir / "state.ini") + "\n");
    ASSERT_EQ(qtest::RunProgram({"quorin-cli", "device", "status"}).exitCode, 0);
    ASSERT_EQ(qtest::RunProgram({"quorin-cli", "settings", "set", "ImageName", "roll"}).exitCode, 0);
    const std::string home = std::getenv("XDG_DATA_HOME");
    const std::string work = home + "/Quorin/";
    const std::string settingsFile = work + "setup_1.00_77.xml";
    ASSERT_TRUE(qtest::FileExists(settingsFile));
    const std::string settings = qtest::ReadFile(settingsFile);
    qtest::WriteFile(m_out + "/earlier.tif", "earlier output");

    for (const char* verb : {"prescan", "scan"})
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(verb) + ": " + f.name);
            qtest::WriteFile(m_dir / "sim.ini", "instant=1\nscene_size=384\ndust=0\ncontrol=" + (m_dir / "control.ini") +
                                                    "\nstate_file=" + (m_dir / "state.ini") + "\n" + f.config);
            qtest::WriteFile(m_dir / "control.ini", f.control + "\n");
            std::vector<std::string> args = {"quorin-cli", verb, "--quiet", "--timeout-ms", "1500"};
            if (std::string(verb) == "scan")
                args.insert(args.end(), {"--dpi", "150", "--out", m_out});
            else
                args.insert(args.end(), {"--set", "PrescanDPI_0=150"});
            const qtest::RunResult r = qtest::RunProgram(args);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_FALSE(r.err.empty());
            if (!f.message.empty()) {
                EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
            }
            for (const std::string& other : {holder, stuck, cover})
                if (other != f.message) {
                    EXPECT_EQ(r.err.find(other), std::string::npos) << r.err;
                }
            EXPECT_EQ(qtest::ReadFile(settingsFile), settings);
            std::vector<std::string> outputs;
            for (const auto& e : fs::directory_iterator(m_out))
                outputs.push_back(e.path().filename().string());
            EXPECT_EQ(outputs, std::vector<std::string>{"earlier.tif"});
            EXPECT_EQ(qtest::ReadFile(m_out + "/earlier.tif"), "earlier output");
            for (const auto& e : fs::directory_iterator(work))
                EXPECT_NE(e.path().extension(), ".raw") << e.path();
        }
}

// A disk that fills during the scan: the command runs under a file size limit (inherited by the
// program, with SIGXFSZ at its default action, so the program must ignore it itself) that its working
// files exceed, before any output is written. It ends with exit code 1 and a message, leaves no file
// or part file in the output folder and the settings file as it was.
TEST_F(FaultCli, FileSizeLimitEndsTheScanCleanly)
{
    qtest::WriteFile(m_dir / "sim.ini", "instant=1\nscene_size=384\ndust=0\nstate_file=" + (m_dir / "state.ini") + "\n");
    // The first device command empties the working folder (first start); the settings come after.
    ASSERT_EQ(qtest::RunProgram({"quorin-cli", "device", "status"}).exitCode, 0);
    ASSERT_EQ(qtest::RunProgram({"quorin-cli", "settings", "set", "ImageName", "roll"}).exitCode, 0);
    const std::string work = std::string(std::getenv("XDG_DATA_HOME")) + "/Quorin/";
    const std::string settingsFile = work + "setup_1.00_77.xml";
    const std::string settings = qtest::ReadFile(settingsFile);
    qtest::WriteFile(m_out + "/earlier.tif", "earlier output");

    struct rlimit oldLimit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    struct rlimit lim = oldLimit;
    lim.rlim_cur = 64 * 1024;
    const auto oldHandler = signal(SIGXFSZ, SIG_DFL);
    setrlimit(RLIMIT_FSIZE, &lim);
    const qtest::RunResult r = qtest::RunProgram(
        {"quorin-cli", "scan", "--quiet", "--timeout-ms", "5000", "--dpi", "300", "--out", m_out});
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_FALSE(r.err.empty());
    std::vector<std::string> outputs;
    for (const auto& e : fs::directory_iterator(m_out))
        outputs.push_back(e.path().filename().string());
    EXPECT_EQ(outputs, std::vector<std::string>{"earlier.tif"});
    EXPECT_EQ(qtest::ReadFile(m_out + "/earlier.tif"), "earlier output");
    EXPECT_EQ(qtest::ReadFile(settingsFile), settings);
    for (const auto& e : fs::directory_iterator(work))
        EXPECT_NE(e.path().extension(), ".raw") << e.path();
}

// One job per working folder: while another program holds the folder (here this test, as the
// window program or a running scan would), every command that drives the scanner is refused at once
// with a message that names the folder and the holder, and touches nothing; the settings verbs still
// work. Once the folder is free the same commands run.
TEST_F(FaultCli, ASecondJobOnOneWorkingFolderIsRefusedClearly)
{
    qtest::WriteFile(m_dir / "sim.ini", "instant=1\nscene_size=384\ndust=0\nstate_file=" + (m_dir / "state.ini") + "\n");
    PrepareFolders();
    std::string busy;
    auto held = TakeJobLock(busy);
    ASSERT_TRUE(held) << busy;
    const std::string pid = std::to_string(static_cast<long>(getpid()));
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"quorin-cli", "prescan", "--quiet"},
          {"quorin-cli", "scan", "--quiet", "--dpi", "300", "--out", m_out},
          {"quorin-cli", "device", "status"}}) {
        const qtest::RunResult r = qtest::RunProgram(verb);
        EXPECT_EQ(r.exitCode, 1) << verb[1];
        EXPECT_NE(r.err.find("is in use by another Quorin program (process " + pid + ")"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(m_out));
    EXPECT_EQ(qtest::RunProgram({"quorin-cli", "settings", "set", "ImageName", "roll"}).exitCode, 0);
    held.reset();
    const qtest::RunResult r = qtest::RunProgram({"quorin-cli", "device", "status"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
