// A process killed outright (SIGKILL) in the middle of writing: the settings file is afterwards
// either the old or the new one, whole; an update killed while it installs leaves the installed
// program whole, old or new. The kill times come from a seeded generator so a failure repeats.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "pipeline/file_output.h"
#include "settings/settings.h"
#include "update/update_signature.h"
#include "test_util.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

void Pause(int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

// Every regular file under `dir` with its content, by relative name.
std::map<std::string, std::string> Tree(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file())
            out[fs::relative(it->path(), dir).string()] = qtest::ReadFile(it->path().string());
    return out;
}

void WriteTree(const fs::path& dir, const std::map<std::string, std::string>& files)
{
    fs::remove_all(dir);
    for (const auto& f : files) {
        fs::create_directories((dir / f.first).parent_path());
        qtest::WriteFile((dir / f.first).string(), f.second);
    }
}

// A plain (uncompressed) ustar archive of `files`, folders made implicitly by their names.
std::string Tar(const std::map<std::string, std::string>& files)
{
    std::string out;
    for (const auto& f : files) {
        char h[512] = {};
        std::snprintf(h, 100, "%s", f.first.c_str());
        std::snprintf(h + 100, 8, "%07o", 0644);
        std::snprintf(h + 108, 8, "%07o", 0);
        std::snprintf(h + 116, 8, "%07o", 0);
        std::snprintf(h + 124, 12, "%011lo", static_cast<unsigned long>(f.second.size()));
        std::snprintf(h + 136, 12, "%011lo", 1700000000UL);
        std::memset(h + 148, ' ', 8);
        h[156] = '0';
        std::memcpy(h + 257, "ustar", 6);
        std::memcpy(h + 263, "00", 2);
        unsigned sum = 0;
        for (unsigned char c : h)
            sum += c;
        std::snprintf(h + 148, 8, "%06o", sum);
        out.append(h, 512);
        out += f.second;
        out.append((512 - f.second.size() % 512) % 512, '\0');
    }
    out.append(1024, '\0');
    return out;
}

pid_t Spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return pid;
}

void KillAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A program killed in the middle of an output's final write (here by SIGXFSZ at a file size limit,
// at its default action) leaves "<name>.part" in the output folder; the next job removes it, and
// leaves a ".part" file that is not Quorin's alone.
TEST(FaultKill, PartFileOfAKilledWriteIsRemovedByTheNextJob)
{
    qtest::TempDir dir;
    qtest::FreshHome();
    PrepareFolders();
    const std::string out = dir / "Pictures";
    fs::create_directories(out);
    qtest::WriteFile(dir / "src.raw", std::vector<uint8_t>(400 * 300 * 3, 128));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit lim {64 * 1024, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &lim);
        WriteTif("d", 400, 300, 8, wxString::FromUTF8((dir / "src.raw").c_str()),
                 wxString::FromUTF8((out + "/pic.tif").c_str()), 300, false);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_TRUE(qtest::FileExists(out + "/pic.tif.part"));
    EXPECT_FALSE(qtest::FileExists(out + "/pic.tif"));
    qtest::WriteFile(out + "/download.part", "someone else's");

    const qtest::RunResult job = qtest::RunProgram({"quorin-cli", "device", "status"});
    EXPECT_EQ(job.exitCode, 0) << job.err;
    EXPECT_FALSE(qtest::FileExists(out + "/pic.tif.part"));
    EXPECT_TRUE(qtest::FileExists(out + "/download.part"));
    EXPECT_FALSE(qtest::FileExists(NarrowPath(g_strWorkDir) + "output_parts.txt"));
}

// A child that saves the model settings over and over, alternating two values, killed at seeded
// moments: the file is always exactly one of the two saved versions and loads.
TEST(FaultKill, SettingsSaveKilledLeavesOldOrNewFile)
{
    qtest::TempDir dir;
    qtest::FreshHome();
    ResetSettings();
    g_strWorkDir = wxString::FromUTF8((dir.path() + "/").c_str());
    g_nModelCode = 77;
    g_strImageName = wxString(std::string(600, 'n'));  // a file of a few kilobytes
    const std::string file = ModelSettingsPath(77).ToStdString();
    std::string versions[2];
    for (int v : {1, 0}) {
        g_nStartNumber = 1000 + v;
        ASSERT_TRUE(SaveModelSettings());
        versions[v] = qtest::ReadFile(file);
    }
    ASSERT_NE(versions[0], versions[1]);

    std::mt19937 random(13);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (long i = 0;; ++i) {
                g_nStartNumber = 1000 + static_cast<int>(i & 1);
                SaveModelSettings();
            }
        }
        Pause(1000 + delayUs(random));
        KillAndReap(pid);
        const std::string now = qtest::ReadFile(file);
        EXPECT_TRUE(now == versions[0] || now == versions[1]) << "a cut settings file (" << now.size() << " bytes)";
        g_nStartNumber = 0;
        EXPECT_TRUE(LoadModelSettings());
        EXPECT_TRUE(g_nStartNumber == 1000 || g_nStartNumber == 1001) << g_nStartNumber;
    }
    // A temporary file left by a kill does not stop the next save.
    g_nStartNumber = 1000;
    EXPECT_TRUE(SaveModelSettings());
    EXPECT_EQ(qtest::ReadFile(file), versions[0]);
}

class UpdateKill : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_updater = std::string(QUORIN_TEST_BIN_DIR) + "/OrvikUpdate";
        if (!fs::exists(m_updater))
            GTEST_SKIP() << "OrvikUpdate is not built";
        std::string pub, secret;
        ASSERT_TRUE(GenerateSigningKeys(pub, secret));
        m_key = m_dir / "maker.pub";
        qtest::WriteFile(m_key, pub);
        m_program = m_dir / "Quorin";
        m_package = m_dir / "work/sw.tar.gz";
        fs::create_directories(m_dir / "work");
        m_old = {{"VERSION", "1.00.76\n"}, {"quorin", "old program"}, {"lang/English.inf", "old texts"}};
        // The new program carries a large data file, so most of an update is spent unpacking.
        std::mt19937 random(5);
        std::string data(6 << 20, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        m_new = {{"VERSION", "1.00.77\n"}, {"quorin", "new program"}, {"lang/English.inf", "new texts"},
                 {"data/big.bin", data}};
        m_archive = Tar(m_new);
        ASSERT_TRUE(SignData(reinterpret_cast<const uint8_t*>(m_archive.data()), m_archive.size(), secret, m_signature));
    }

    // The package and its signature as the download leaves them (the updater removes them after a
    // successful install).
    void PlacePackage()
    {
        qtest::WriteFile(m_package, m_archive);
        qtest::WriteFile(m_package + ".sig", m_signature);
    }
    pid_t StartUpdater()
    {
        return Spawn({m_updater, "--wait-pid", "0", "--program-dir", m_program, "--key", m_key, "--package", m_package});
    }

    qtest::TempDir m_dir;
    std::string m_updater, m_key, m_program, m_package, m_archive, m_signature;
    std::map<std::string, std::string> m_old, m_new;
};

// The updater killed at seeded moments of its run: the program folder is always the old program or
// the new one, whole, and a later run installs the new one.
TEST_F(UpdateKill, KilledUpdaterLeavesAWholeProgram)
{
    std::mt19937 random(29);
    std::uniform_int_distribution<int> delayUs(0, 150000);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteTree(m_program, m_old);
        PlacePackage();
        const pid_t pid = StartUpdater();
        ASSERT_GT(pid, 0);
        Pause(delayUs(random));
        KillAndReap(pid);
        const auto now = Tree(m_program);
        ASSERT_TRUE(now == m_old || now == m_new) << "the installed program is damaged (" << now.size() << " files)";
        (now == m_old ? sawOld : sawNew)++;
    }
    // A run that is not killed still installs.
    WriteTree(m_program, m_old);
    PlacePackage();
    const pid_t pid = StartUpdater();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(Tree(m_program) == m_new);
    EXPECT_GT(sawOld, 0) << "no kill landed before the install";
}

// An updater killed between the two renames of the fallback swap left no program folder, only
// "<folder>.old-<pid>" and "<folder>.new-<pid>" (built here by hand, with a pid above any the
// kernel hands out): the next run puts the old program back, installs, and removes the leftovers.
TEST_F(UpdateKill, KillBetweenTheTwoRenamesIsRecovered)
{
    WriteTree(m_program + ".old-99999999", m_old);
    WriteTree(m_program + ".new-99999999", m_new);
    ASSERT_FALSE(fs::exists(m_program));
    PlacePackage();
    const pid_t pid = StartUpdater();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const auto now = Tree(m_program);
    EXPECT_TRUE(now == m_old || now == m_new) << "no whole program after the next update run";
    EXPECT_FALSE(fs::exists(m_program + ".old-99999999"));
    EXPECT_FALSE(fs::exists(m_program + ".new-99999999"));
}

}  // namespace
