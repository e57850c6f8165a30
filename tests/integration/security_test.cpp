// Awkward values in the settings that reach file names and helper programs: names with blanks,
// quotes, ";", "$(...)", backquotes, newlines and leading "-" are plain names (nothing runs, every
// file lands in the chosen folder), a name with "/" is refused, helper programs get each value as one
// argument, and the files the program and its helpers create are not writable by others.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "pipeline/job_monitor.h"
#include "pipeline/scan.h"
#include "pipeline/upload.h"
#include "settings/orvik_xml.h"
#include "settings/settings.h"
#include "update/update_settings.h"
#include "test_util.h"
#include "tests/pipeline/output_test_util.h"

namespace fs = std::filesystem;

namespace {

// A command that would leave a file named "PWNED" in the folder it ran in if a shell ever saw it.
const std::vector<std::string> kAwkwardNames = {
    "two words",     "quo\"te's",        "a;touch PWNED;b", "$(touch PWNED)", "`touch PWNED`",
    "line\nbreak",   "-rf",              "..",              "--help",         "a|touch PWNED&",
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every path under `root` (files and folders) named `part`.
std::vector<std::string> FindNamed(const std::string& root, const std::string& part)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename().string() == part)
            found.push_back(it->path().string());
    return found;
}

class Security : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        setenv("QUORIN_SIM_CONFIG", (m_dir / "sim.ini").c_str(), 1);
        qtest::WriteFile(m_dir / "sim.ini", "instant=1\nscene_size=256\nholder=strip\nframes=6\nstate_file=" +
                                                (m_dir / "state.ini") + "\n");
    }
    void TearDown() override
    {
        unsetenv("QUORIN_SIM_CONFIG");
        ResetScanHooks();
    }
    // No "PWNED" file anywhere the program could have run a command: the test's root (home, working
    // folder, outputs) and the program folder.
    void ExpectNothingRan()
    {
        EXPECT_TRUE(FindNamed(qtest::TestRoot(), "PWNED").empty());
        EXPECT_TRUE(FindNamed(fs::current_path().string(), "PWNED").empty());
        EXPECT_TRUE(FindNamed(m_dir.path(), "PWNED").empty());
    }

    qtest::TempDir m_dir;
};

TEST_F(Security, AwkwardNamesAndFoldersAreWrittenAsPlainNamesInTheOutputFolder)
{
    for (size_t i = 0; i < kAwkwardNames.size(); ++i) {
        const std::string& name = kAwkwardNames[i];
        const std::string parent = m_dir / ("case" + std::to_string(i));
        // The output folder (the Directory of this run) carries the awkward name too.
        const std::string folder = "-" + name + " dir";
        const std::string out = parent + "/" + folder;
        fs::create_directories(out);
        const qtest::RunResult r =
            qtest::RunProgram({"quorin-cli", "scan", "--quiet", "--dpi", "300", "--format", "jpg", "--out", out, "--set",
                               "ImageName=" + name, "--set", "TrailingIndex=0"});
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        const std::vector<std::string> files = otest::FilesIn(out);
        ASSERT_FALSE(files.empty()) << name;
        for (const std::string& f : files)
            EXPECT_EQ(f.rfind(name, 0), 0u) << "'" << name << "' gave " << f;
        // Nothing beside the output folder.
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(parent))
            beside.push_back(e.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{folder}) << name;
    }
    ExpectNothingRan();
}

TEST_F(Security, ImageNamesWithAFolderPartAreRefused)
{
    const std::string out = m_dir / "deep/out";
    fs::create_directories(out);
    const std::string work = m_dir / "work";
    ASSERT_EQ(qtest::RunProgram({"quorin-cli", "settings", "set", "ImageName", "kept", "--work-dir", work}).exitCode, 0);
    for (const std::string name : {"../escape", "sub/name", "/tmp/quorin_abs", "a/../../b", "./x"}) {
        qtest::RunResult r = qtest::RunProgram(
            {"quorin-cli", "scan", "--quiet", "--dpi", "300", "--out", out, "--set", "ImageName=" + name});
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_TRUE(Has(r.err, "ImageName") && Has(r.err, "/")) << r.err;
        r = qtest::RunProgram({"quorin-cli", "settings", "set", "ImageName", name, "--work-dir", work});
        EXPECT_EQ(r.exitCode, 2) << name;
        r = qtest::RunProgram({"quorin-cli", "settings", "get", "ImageName", "--work-dir", work});
        EXPECT_EQ(r.out, "kept\n");
    }
    EXPECT_TRUE(otest::FilesIn(out).empty());
    for (const auto& e : fs::recursive_directory_iterator(m_dir.path()))
        EXPECT_FALSE(Has(e.path().filename().string(), "escape")) << e.path();
    EXPECT_FALSE(fs::exists("/tmp/quorin_abs.tif"));

    // A settings file edited by hand to lead out of the folder keeps the name held before.
    const std::string file = work + "/setup_1.00_77.xml";
    std::string xml = qtest::ReadFile(file);
    const std::string kept = EncodeXmlString("kept");
    const size_t at = xml.find("\"" + kept + "\"");
    ASSERT_NE(at, std::string::npos) << xml;
    xml.replace(at + 1, kept.size(), EncodeXmlString("../escape"));
    qtest::WriteFile(file, xml);
    const qtest::RunResult r = qtest::RunProgram({"quorin-cli", "settings", "get", "ImageName", "--work-dir", work});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "image\n");
}

// The upload copy lands in the working folder under the awkward name, and each uploader gets the
// copy and the language as single arguments.
TEST_F(Security, UploadersGetAwkwardValuesAsSingleArguments)
{
    const std::string work = m_dir / "work/";
    fs::create_directories(work);
    const std::string source = m_dir / "scan.jpg";
    qtest::WriteFile(source, "jpeg bytes");
    std::vector<std::vector<std::string>> started;
    ScanHooks().startProgram = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    };
    ScanHooks().internetTest = [] { return true; };
    const uint8_t edition = g_bSharingEdition;
    g_strWorkDir = wxString::FromUTF8(work.c_str());
    g_bSharingEdition = 1;
    g_bSharing = 1;
    g_bCloudStorage = 1;
    g_bInternetReachable = 1;
    g_nDigits = 3;
    g_nStartNumber = 7;
    for (const std::string& name : kAwkwardNames) {
        started.clear();
        g_strImageName = wxString::FromUTF8(name.c_str());
        g_strLang = wxString::FromUTF8(("-" + name).c_str());
        ASSERT_TRUE(UploadScannedFile(wxString::FromUTF8(source.c_str()), true, nullptr)) << name;
        ASSERT_EQ(started.size(), 2u);
        const std::string copy = work + name + "0007.jpg";
        for (const auto& argv : started) {
            ASSERT_EQ(argv.size(), 6u) << name;
            EXPECT_EQ(argv[3], copy);
            EXPECT_EQ(argv[5], "-" + name);
        }
        EXPECT_EQ(qtest::ReadFile(copy), "jpeg bytes") << name;
    }
    g_bSharingEdition = edition;
    g_bSharing = g_bCloudStorage = 0;
    ResetSettings();
    ExpectNothingRan();
}

// The real start of a helper program: an awkward argument reaches it as one argument vector element
// (touch makes exactly that one file, nothing else happens).
TEST_F(Security, HelperProgramsGetOneArgumentPerValue)
{
    for (size_t i = 0; i < kAwkwardNames.size(); ++i) {
        const std::string dir = m_dir / ("t" + std::to_string(i));
        fs::create_directories(dir);
        const std::string target = dir + "/" + kAwkwardNames[i] + ".x";
        ASSERT_TRUE(StartHelperProgram({"/usr/bin/touch", target}));
        ASSERT_TRUE(qtest::WaitFor([&] { return fs::exists(target); }, 10000)) << kAwkwardNames[i];
        EXPECT_EQ(otest::FilesIn(dir), std::vector<std::string>{kAwkwardNames[i] + ".x"});
    }
    ExpectNothingRan();
}

// With the usual umask, the working folder, the settings files and the logs are not writable by
// others; a signing key is readable by its owner only, even when it replaces a readable file.
TEST_F(Security, CreatedFilesAreNotWritableByOthers)
{
    const mode_t old = umask(022);
    const std::string out = m_dir / "out";
    fs::create_directories(out);
    const qtest::RunResult scan = qtest::RunProgram({"quorin-cli", "scan", "--quiet", "--dpi", "300", "--out", out});
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_EQ(qtest::RunProgram({"quorin-cli", "settings", "set", "ImageName", "roll"}).exitCode, 0);
    EXPECT_EQ(qtest::RunProgram({"quorin-cli", "settings", "set", "Lang", "German", "--global"}).exitCode, 0);
    EXPECT_EQ(qtest::RunProgram({"quorin-cli", "update", "set", "UpdateURL", "https://example.invalid/q/"}).exitCode, 0);
    int settingsFiles = 0;
    for (const auto& e : fs::recursive_directory_iterator(qtest::TestRoot()))
        settingsFiles += e.path().filename().string().rfind("setup_", 0) == 0;
    EXPECT_GE(settingsFiles, 3);
    for (const std::string& root : {qtest::TestRoot(), out}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            struct stat st {};
            ASSERT_EQ(lstat(it->path().c_str(), &st), 0);
            if (!S_ISLNK(st.st_mode))
                EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << it->path();
        }
    }

    const std::string pub = m_dir / "key.pub", sec = m_dir / "key.sec";
    qtest::WriteFile(sec, "old");
    fs::permissions(sec, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const qtest::RunResult keygen = qtest::RunProgram({"orvik-sign", "keygen", pub, sec});
    ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
    EXPECT_EQ(fs::status(sec).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    umask(old);
}

// Credentials in the update address and a signing key's secret half never reach a log, a settings
// file other than the one that holds them, or the programs' output.
TEST_F(Security, SecretsStayOutOfLogsAndOutputs)
{
    const std::string password = "S3cretPW4q";
    ASSERT_EQ(qtest::RunProgram({"quorin-cli", "update", "set", "UpdateURL",
                                 "http://quorin:" + password + "@127.0.0.1:1/q/"})
                  .exitCode,
              0);
    std::string printed;
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"quorin-cli", "update", "fetch"}, {"quorin-cli", "update", "internet"}}) {
        const qtest::RunResult r = qtest::RunProgram(verb);
        EXPECT_NE(r.exitCode, 0) << verb[2];
        printed += r.out + r.err;
    }
    // The address is shown without its user information wherever it is printed.
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"quorin-cli", "update", "list"}, {"quorin-cli", "update", "get", "UpdateURL"}}) {
        const qtest::RunResult r = qtest::RunProgram(verb);
        EXPECT_EQ(r.exitCode, 0) << verb[2];
        EXPECT_TRUE(Has(r.out, "http://127.0.0.1:1/q/")) << r.out;
        printed += r.out + r.err;
    }
    EXPECT_FALSE(Has(printed, password)) << printed;
    // The one file that holds it is the user's alone.
    const std::string updateFile = std::string(std::getenv("XDG_DATA_HOME")) + "/Quorin/setup_update.xml";
    ASSERT_TRUE(qtest::FileExists(updateFile));
    EXPECT_EQ(fs::status(updateFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string pub = m_dir / "key.pub", sec = m_dir / "key.sec", signedFile = m_dir / "package.bin";
    qtest::WriteFile(signedFile, "package bytes");
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"orvik-sign", "keygen", pub, sec}, {"orvik-sign", "sign", sec, signedFile},
          {"orvik-sign", "verify", pub, signedFile}}) {
        const qtest::RunResult r = qtest::RunProgram(run);
        EXPECT_EQ(r.exitCode, 0) << run[1] << ": " << r.err;
        printed += r.out + r.err;
    }
    std::string secretKey = qtest::ReadFile(sec);
    while (!secretKey.empty() && (secretKey.back() == '\n' || secretKey.back() == '\r'))
        secretKey.pop_back();
    ASSERT_GE(secretKey.size(), 32u);
    EXPECT_FALSE(Has(printed, secretKey));
    EXPECT_FALSE(Has(qtest::ReadFile(signedFile + ".sig"), secretKey));

    int logs = 0;
    for (const auto& e : fs::recursive_directory_iterator(qtest::TestRoot())) {
        if (!e.is_regular_file())
            continue;
        const std::string name = e.path().filename().string();
        if (name == "setup_update.xml" || e.path() == fs::path(sec))
            continue;
        logs += name == "Debug.log" || name == "SaveLog.txt";
        const std::string text = qtest::ReadFile(e.path().string());
        EXPECT_FALSE(Has(text, password)) << e.path();
        EXPECT_FALSE(Has(text, secretKey)) << e.path();
    }
    EXPECT_GE(logs, 1);
}

// The sharing token enters only through standard input into the keyring: a keyring that cannot be
// reached, an endpoint that is not https:// or a token given as an argument is refused, and in no
// case does the token come back in the output or land in a file under the home or working folder.
TEST_F(Security, SharingTokenNeverLeavesStandardInput)
{
    const std::string token = "tok3n-Zq81xV";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedBus = bus ? bus : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorin-test-bus", 1);
    const struct {
        const char* what;
        std::string endpoint;
        std::vector<std::string> args;
        std::string input;
        int exitCode;
    } cases[] = {
        {"no keyring", "https://share.example/up", {"store", "token"}, token + "\n", 1},
        {"plain http to another host", "http://share.example/up", {"store", "token"}, token + "\n", 1},
        {"token as an argument", "https://share.example/up", {"store", "token", token}, "", 2},
        {"empty input", "https://share.example/up", {"store", "token"}, "", 1},
        {"two lines", "https://share.example/up", {"store", "token"}, "\n" + token + "\n", 1},
        {"forget without a keyring", "https://share.example/up", {"forget", "token"}, token + "\n", 1},
        {"auth test", "https://share.example/up", {"auth", "test", "English"}, token + "\n", 1},
    };
    std::string printed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_strSharingURL = wxString::FromUTF8(c.endpoint);
        ASSERT_TRUE(SaveUpdateSettings());
        std::vector<std::string> argv = {"OrvikFacebook", "Velmora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const qtest::RunResult r = qtest::RunProgram(argv, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        printed += r.out + r.err;
    }
    g_strSharingURL.clear();
    if (savedBus.empty())
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
    EXPECT_FALSE(Has(printed, token)) << printed;
    for (const auto& e : fs::recursive_directory_iterator(qtest::TestRoot()))
        if (e.is_regular_file()) {
            EXPECT_FALSE(Has(qtest::ReadFile(e.path().string()), token)) << e.path();
        }
}

}  // namespace
