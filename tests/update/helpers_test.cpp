// The helper programs: the updater's unpack-and-swap (a good package goes in, every bad one leaves
// the old program intact), OrvikUpdate run as Quorin starts it, and OrvikDropBox's two forms with
// paths holding blanks, quotes and ";".
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/log.h"
#include "helpers/program_swap.h"
#include "update/http_client.h"
#include "update_fixture.h"

namespace fs = std::filesystem;
using namespace updtest;

namespace {

struct Entry {
    std::string name;
    std::string content;
    char kind = 'f';  // f file, d directory, l symlink (content = target), h hard link
    int mode = 0644;
};

// Writes a .tar.gz with libarchive, so the test can also make entries a good packer never would.
void MakeTarGz(const std::string& path, const std::vector<Entry>& entries)
{
    // The gzip filter and restricted pax format give the .tar.gz form the updater is handed.
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    // A failed open stops this helper with a fatal failure of the current test.
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.name.c_str());
        archive_entry_set_perm(en, e.mode);
        // Directory entries get no size and no data.
        if (e.kind == 'd') {
            archive_entry_set_filetype(en, AE_IFDIR);
        } else if (e.kind == 'l') {
            // For a symbolic link the content field holds the link target.
            archive_entry_set_filetype(en, AE_IFLNK);
            archive_entry_set_symlink(en, e.content.c_str());
        } else if (e.kind == 'h') {
            // A hard link is written as a regular entry naming an earlier entry, given in content,
            // as its target.
            archive_entry_set_filetype(en, AE_IFREG);
            archive_entry_set_hardlink(en, e.content.c_str());
        } else {
            archive_entry_set_filetype(en, AE_IFREG);
            // Regular files are sized to their content; the data written below must match this
            // size.
            archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(a, en);
        // Only plain files carry data after the header.
        if (e.kind == 'f')
            archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(en);
    }
    // Closing writes the gzip trailer; without it the file is incomplete.
    archive_write_close(a);
    archive_write_free(a);
}

// An installed program folder at 1.00 build 75.
void MakeProgram(const std::string& dir)
{
    // create_directories also makes the program folder itself.
    fs::create_directories(dir + "/data");
    qtest::WriteFile(dir + "/quorin", "old program");
    qtest::WriteFile(dir + "/data/x.ini", "old data");
    // 1.00.75 reads as hundredths 100, build 75, one build below GoodPackage's default.
    qtest::WriteFile(dir + "/VERSION", "1.00.75\n");
}

bool ProgramIsOld(const std::string& dir)
{
    // The old program counts as intact only if both files exist with their original contents.
    return qtest::FileExists(dir + "/quorin") && qtest::ReadFile(dir + "/quorin") == "old program" &&
           qtest::ReadFile(dir + "/data/x.ini") == "old data";
}

// Nothing left beside the program folder but the folder itself (and the package's folder).
std::vector<std::string> Siblings(const std::string& dir)
{
    // Every entry in the parent folder is listed, so any staging or backup folder left beside the
    // program folder shows up.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(dir).parent_path()))
        names.push_back(e.path().filename().string());
    // Sorted so the comparison does not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Entry> GoodPackage(const std::string& version = "1.00.76")
{
    // lang/Quorin has no directory entries of its own, so extraction must create the parent
    // folders; quorin is 0755 so the executable bit can be checked.
    return {{"VERSION", version + "\n"},
            {"quorin", "new program", 'f', 0755},
            {"data", "", 'd', 0755},
            {"data/x.ini", "new data"},
            {"lang/Quorin/English.inf", "texts"}};
}

TEST(ProgramSwap, GoodPackageReplacesTheFolder)
{
    qtest::TempDir root;
    const std::string program = root / "Quorin program";
    MakeProgram(program);
    const std::string package = root / "sw.tar.gz";
    MakeTarGz(package, GoodPackage());
    std::string error;
    // On failure the error text explains the refusal.
    ASSERT_TRUE(ReplaceProgramFolder(package, program, error)) << error;
    EXPECT_EQ(qtest::ReadFile(program + "/quorin"), "new program");
    EXPECT_EQ(qtest::ReadFile(program + "/lang/Quorin/English.inf"), "texts");
    // The 0755 mode of the packed program survives the swap.
    EXPECT_TRUE((fs::status(program + "/quorin").permissions() & fs::perms::owner_exec) != fs::perms::none);
    // Only the program folder and the package remain: no staging or backup folder is left behind.
    EXPECT_EQ(Siblings(program), (std::vector<std::string>{"Quorin program", "sw.tar.gz"}));
    // The same version again is allowed (a repair), an older one is not.
    ASSERT_TRUE(ReplaceProgramFolder(package, program, error)) << error;
}

TEST(ProgramSwap, BadPackagesLeaveTheOldProgram)
{
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        // When set, the package is cut to half its bytes after being written.
        bool truncate = false;
    };
    // Each case breaks one rule: a version not newer, a missing or malformed VERSION, a name
    // leaving the folder, a link, a duplicate, an empty archive or a cut-off stream.
    std::vector<Case> cases = {
        {"older version", GoodPackage("1.00.74")},
        {"older major", GoodPackage("0.99.99")},
        {"no VERSION", {{"quorin", "new program"}}},
        {"VERSION malformed", {{"VERSION", "1.0.76"}, {"quorin", "x"}}},
        {"parent escape", {{"VERSION", "1.00.76"}, {"../escaped", "evil"}}},
        {"inner parent escape", {{"VERSION", "1.00.76"}, {"data/../../escaped", "evil"}}},
        {"absolute name", {{"VERSION", "1.00.76"}, {"/tmp/quorin-test-absolute-entry", "evil"}}},
        {"symbolic link", {{"VERSION", "1.00.76"}, {"link", "/etc", 'l'}}},
        {"hard link", {{"VERSION", "1.00.76"}, {"quorin", "a"}, {"copy", "quorin", 'h'}}},
        {"duplicate name", {{"VERSION", "1.00.76"}, {"quorin", "a"}, {"quorin", "b"}}},
        {"empty", {}},
        {"broken off", GoodPackage(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh root so a leftover from one case cannot hide a fault in the next.
        qtest::TempDir root;
        const std::string program = root / "prog";
        MakeProgram(program);
        const std::string package = root / "sw.tar.gz";
        MakeTarGz(package, c.entries);
        if (c.truncate) {
            std::string bytes = qtest::ReadFile(package);
            // Half of the gzip bytes leaves a stream that ends mid-archive.
            qtest::WriteFile(package, bytes.substr(0, bytes.size() / 2));
        }
        std::string error;
        EXPECT_FALSE(ReplaceProgramFolder(package, program, error));
        // A refusal always carries a reason.
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(ProgramIsOld(program));
        EXPECT_EQ(Siblings(program), (std::vector<std::string>{"prog", "sw.tar.gz"}));
        // The absolute entry must not have been written at its absolute path.
        EXPECT_FALSE(qtest::FileExists("/tmp/quorin-test-absolute-entry"));
    }
    std::string error;
    // A package and program folder that do not exist also fail.
    EXPECT_FALSE(ReplaceProgramFolder("/nonexistent/sw.tar.gz", "/nonexistent/prog", error));
}

TEST(ProgramSwap, VersionText)
{
    ProgramVersion v;
    // Blanks and a trailing newline around the text are accepted; 1.00 becomes 100 hundredths and
    // the build 76.
    EXPECT_TRUE(ParseProgramVersion(" 1.00.76\n", v));
    EXPECT_EQ(v.hundredths, 100);
    EXPECT_EQ(v.build, 76);
    // Rejected: empty text, a missing build, a one-digit fraction, letters, trailing characters, a
    // sign and a build too large to parse.
    for (const char* bad : {"", "1.00", "1.0.76", "a.bc.d", "1.00.76x", "-1.00.76", "1.00.99999999999"})
        EXPECT_FALSE(ParseProgramVersion(bad, v)) << bad;
    // Versions order by hundredths first, then by build.
    EXPECT_TRUE((ProgramVersion{100, 75} < ProgramVersion{100, 76}));
    EXPECT_TRUE((ProgramVersion{100, 99} < ProgramVersion{101, 0}));
}

// OrvikUpdate as Quorin starts it: from the working folder, after the given process has ended.
TEST_F(UpdateTest, UpdaterWaitsChecksAndSwaps)
{
    qtest::TempDir root;
    const std::string program = root / "prog dir";
    // The package lives in the fixture's working folder, where the updater log is also expected.
    const std::string package = Work("sw.tar.gz");
    const std::string key = m_keys / "maker.pub";
    struct Case {
        const char* name;
        std::function<void()> damage;
        bool installed;
    } cases[] = {
        {"changed after signing", [&] { qtest::WriteFile(package, qtest::ReadFile(package) + "x"); }, false},
        {"signature missing", [&] { fs::remove(package + ".sig"); }, false},
        {"signed and intact", [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the program, the package and its signature, then applies its damage
        // after signing.
        fs::remove_all(program);
        MakeProgram(program);
        MakeTarGz(package, GoodPackage());
        qtest::WriteFile(package + ".sig", Sign(qtest::ReadFile(package), m_secret));
        c.damage();
        // A short-lived process stands in for Quorin; it is collected only after the updater ran.
        const pid_t quorin = fork();
        if (quorin == 0) {
            // The child sleeps 300 ms so the updater has to wait for it, then leaves with _exit so
            // the test framework's cleanup does not run in the child.
            usleep(300 * 1000);
            _exit(0);
        }
        // The updater is run with the child's pid to wait on, the program folder, the public key
        // and the package path.
        const qtest::RunResult r = qtest::RunProgram({"OrvikUpdate", "--wait-pid", std::to_string(quorin),
                                                      "--program-dir", program, "--key", key, "--package", package});
        int status = 0;
        waitpid(quorin, &status, 0);
        // Exit code 0 means installed, 1 means refused; the updater's error output is shown on
        // mismatch.
        EXPECT_EQ(r.exitCode, c.installed ? 0 : 1) << r.err;
        EXPECT_EQ(!ProgramIsOld(program), c.installed);
        EXPECT_TRUE(qtest::FileExists(Work("OrvikUpdate.log")));
        // The package is removed after a successful install and kept when refused.
        EXPECT_EQ(qtest::FileExists(package), !c.installed);
    }
}

// The close-time hand-off starts the updater from a copy in the working folder.
TEST_F(UpdateTest, CloseStartsTheUpdaterForASignedPackage)
{
    qtest::TempDir root;
    const std::string program = root / "program";
    MakeProgram(program);
    // The updater binary is placed in the program folder; the hand-off is then expected to copy it
    // into the working folder.
    fs::copy_file(std::string(QUORIN_TEST_BIN_DIR) + "/OrvikUpdate", program + "/OrvikUpdate");
    const std::string package = Work("sw.tar.gz");
    MakeTarGz(package, GoodPackage());
    qtest::WriteFile(package + ".sig", Sign(qtest::ReadFile(package), m_secret));
    // The current folder is saved so it can be restored before any assertion.
    const fs::path before = fs::current_path();
    fs::current_path(program);  // the program folder is the current folder, as in Quorin

    // Without the sw.ok marker nothing is started and the program stays as it was.
    EXPECT_FALSE(StartPendingSoftwareUpdate(0));  // no marker: never installed
    EXPECT_TRUE(ProgramIsOld(program));

    qtest::WriteFile(Work("sw.ok"), "");
    const pid_t quorin = fork();
    if (quorin == 0) {
        usleep(200 * 1000);
        _exit(0);
    }
    const bool started = StartPendingSoftwareUpdate(0, quorin);
    // Restored before the checks so a failed assertion does not leave the test inside the
    // temporary folder.
    fs::current_path(before);
    EXPECT_TRUE(started);
    // The marker is consumed by the hand-off.
    EXPECT_FALSE(qtest::FileExists(Work("sw.ok")));
    EXPECT_TRUE(qtest::FileExists(Work("OrvikUpdate")));
    // The updater runs as a separate process, so its result is awaited rather than checked at
    // once.
    EXPECT_TRUE(WaitUntil([&] { return qtest::FileExists(program + "/quorin") && !ProgramIsOld(program); }));
    int status = 0;
    waitpid(quorin, &status, 0);
    EXPECT_TRUE(WaitUntil([&] { return !qtest::FileExists(package); }));
    // Reaps any finished child, such as the started updater, without blocking.
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }

    // A package whose signature fails is deleted, and the updater is not started.
    MakeTarGz(package, GoodPackage("1.00.77"));
    // A signature over other bytes does not match the package.
    qtest::WriteFile(package + ".sig", Sign("other bytes", m_secret));
    qtest::WriteFile(Work("sw.ok"), "");
    fs::current_path(program);
    EXPECT_FALSE(StartPendingSoftwareUpdate(0, quorin));
    fs::current_path(before);
    EXPECT_FALSE(qtest::FileExists(package));
}

class DropBoxTest : public UpdateTest {
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        // DISPLAY is kept so TearDown can put it back.
        const char* d = std::getenv("DISPLAY");
        m_display = d ? d : "";
        unsetenv("DISPLAY");  // the success message goes to standard output
        unsetenv("WAYLAND_DISPLAY");
        // The helper reads its settings from the usual working folder.
        g_strWorkDir = wxString::FromUTF8(std::string(std::getenv("XDG_DATA_HOME")) + "/Quorin/");
        fs::create_directories(NarrowPath(g_strWorkDir));
    }
    void TearDown() override
    {
        // DISPLAY is restored only when it was set before.
        if (!m_display.empty())
            setenv("DISPLAY", m_display.c_str(), 1);
        UpdateTest::TearDown();
    }
    std::string m_display;
};

TEST_F(DropBoxTest, AuthTestAndUploads)
{
    const std::string home = std::getenv("HOME");
    // The auth test fails with exit 1 until a Dropbox folder exists in the home folder, then
    // succeeds.
    EXPECT_EQ(qtest::RunProgram({"OrvikDropBox", "Velmora", "auth", "test", "English"}).exitCode, 1);
    fs::create_directories(home + "/Dropbox");
    EXPECT_EQ(qtest::RunProgram({"OrvikDropBox", "Velmora", "auth", "test", "English"}).exitCode, 0);

    qtest::TempDir src;
    // Blanks, quotes, ';', $( ) and backquotes: any shell expansion of the name would change it or
    // run a command, so the copy would not appear under this exact name.
    const std::string name = "scan 001; \"quoted\" 'single' $(echo x) `y`.tif";
    const std::string file = src / name;
    qtest::WriteFile(file, "image bytes");
    qtest::RunResult r = qtest::RunProgram({"OrvikDropBox", "Velmora", "uploader", file, "NoShowSuccessMsg", "English"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The file lands in Dropbox/Quorin under its own name, and NoShowSuccessMsg keeps standard
    // output empty.
    EXPECT_EQ(qtest::ReadFile(home + "/Dropbox/Quorin/" + name), "image bytes");
    EXPECT_TRUE(r.out.empty());
    // A second upload of the same name never overwrites; the success text is shown when asked.
    qtest::WriteFile(file, "second");
    r = qtest::RunProgram({"OrvikDropBox", "Velmora", "uploader", file, "ShowSuccessMsg", "English"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qtest::ReadFile(home + "/Dropbox/Quorin/" + name), "image bytes");
    // The second copy gets " (2)" before the extension, and the first keeps its contents.
    EXPECT_EQ(qtest::ReadFile(home + "/Dropbox/Quorin/scan 001; \"quoted\" 'single' $(echo x) `y` (2).tif"), "second");
    EXPECT_FALSE(r.out.empty());

    // The folder is a setting; bad command lines and missing files fail without a copy.
    g_strDropboxFolder = wxString::FromUTF8(home + "/Cloud; \"box\"");
    ASSERT_TRUE(SaveUpdateSettings());
    r = qtest::RunProgram({"OrvikDropBox", "Velmora", "uploader", file, "NoShowSuccessMsg", "English"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qtest::ReadFile(home + "/Cloud; \"box\"/" + name), "second");
    // Failing command lines: a missing file, a folder instead of a file, an unknown message flag,
    // another first word, and no arguments.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"OrvikDropBox", "Velmora", "uploader", src / "absent.tif", "NoShowSuccessMsg", "English"},
             {"OrvikDropBox", "Velmora", "uploader", src.path(), "NoShowSuccessMsg", "English"},
             {"OrvikDropBox", "Velmora", "uploader", file, "Maybe", "English"},
             {"OrvikDropBox", "Other", "auth", "test", "English"},
             {"OrvikDropBox"}}) {
        // The argument count tells which command line failed.
        EXPECT_NE(qtest::RunProgram(argv).exitCode, 0) << argv.size();
    }
}

}  // namespace

namespace {

TEST(SignTool, KeysSignAndVerify)
{
    qtest::TempDir dir;
    const std::string pub = dir / "test key.pub", sec = dir / "test key.sec", file = dir / "pkg; \"x\".tar.gz";
    qtest::WriteFile(file, "package bytes");
    ASSERT_EQ(qtest::RunProgram({"orvik-sign", "keygen", pub, sec}).exitCode, 0);
    // The secret key file must grant nothing to group or others.
    EXPECT_EQ(fs::status(sec).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    ASSERT_EQ(qtest::RunProgram({"orvik-sign", "sign", sec, file}).exitCode, 0);
    EXPECT_EQ(qtest::RunProgram({"orvik-sign", "verify", pub, file}).exitCode, 0);
    std::string error;
    // sign writes the signature beside the file with ".sig" appended, and the library check
    // accepts it.
    EXPECT_TRUE(VerifyFileSignature(file, file + ".sig", pub, error)) << error;
    qtest::WriteFile(file, "package bytez");
    // One changed byte makes verification fail with exit 1.
    EXPECT_EQ(qtest::RunProgram({"orvik-sign", "verify", pub, file}).exitCode, 1);
    EXPECT_EQ(qtest::RunProgram({"orvik-sign", "sign", pub, file}).exitCode, 1);  // not a secret key
    // No arguments is a usage error with exit 2.
    EXPECT_EQ(qtest::RunProgram({"orvik-sign"}).exitCode, 2);
}

}  // namespace

namespace {

// The sharing uploader's transport: a form POST with the token header, the file under its own name.
TEST(SharingUpload, PostCarriesFileAndToken)
{
    LocalServer server;
    // The local server answers the share path with this JSON body.
    server.Set("share", "{\"ok\":true}");
    qtest::TempDir dir;
    const std::string name = "scan 7; \"q\" 'x'.jpg";
    qtest::WriteFile(dir / name, "JPEG bytes");
    std::string answer;
    HttpResponse r = OrvikHttpPostFile(server.Base() + "share", dir / name, {"Authorization: Bearer t0ken"}, answer);
    ASSERT_EQ(r.result, HttpResult::Ok) << r.error;
    EXPECT_EQ(answer, "{\"ok\":true}");
    const std::string request = server.LastRequest("share");
    // The request must start with the POST line for the share path.
    EXPECT_EQ(request.rfind("POST /share ", 0), 0u);
    EXPECT_NE(request.find("Authorization: Bearer t0ken"), std::string::npos);
    EXPECT_NE(request.find("JPEG bytes"), std::string::npos);
    EXPECT_NE(request.find("name=\"file\""), std::string::npos);
    // The file name appears in the request up to its first quote.
    EXPECT_NE(request.find("scan 7; "), std::string::npos);
    // A missing file or an error status fails.
    EXPECT_NE(OrvikHttpPostFile(server.Base() + "share", dir / "absent.jpg", {}, answer).result, HttpResult::Ok);
    // The nothing path has no answer set, so the server's error status makes the call fail.
    EXPECT_NE(OrvikHttpPostFile(server.Base() + "nothing", dir / name, {}, answer).result, HttpResult::Ok);
}

// Without a keyring or without a safe endpoint the uploader says "not set up" and sends nothing.
TEST_F(DropBoxTest, SharingNeedsEndpointAndKeyringToken)
{
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedBus = bus ? bus : "";
    // The session bus points at a socket that does not exist, so no keyring can be reached.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorin-test-bus", 1);
    qtest::TempDir src;
    const std::string file = src / "a b; \"c\".tif";
    qtest::WriteFile(file, "bytes");
    // The empty endpoint, a remote one and the local server's are each tried, and all must give
    // "not set up" without a keyring.
    for (const std::string& endpoint : {std::string(), std::string("http://example.com/share"), m_server.Base() + "share"}) {
        SCOPED_TRACE(endpoint);
        g_strSharingURL = wxString::FromUTF8(endpoint);
        ASSERT_TRUE(SaveUpdateSettings());
        qtest::RunResult r = qtest::RunProgram({"OrvikFacebook", "Velmora", "auth", "test", "English"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "not set up\n");
        r = qtest::RunProgram({"OrvikFacebook", "Velmora", "uploader", file, "ShowSuccessMsg", "English"});
        EXPECT_EQ(r.exitCode, 1);
        // No upload text is printed even when success messages are asked for.
        EXPECT_EQ(r.out.find("Upload"), std::string::npos);
    }
    // Not one request reached the local server in any case.
    EXPECT_EQ(m_server.Requests("share"), 0);
    // An uploader command line without its last two arguments is a usage error with exit 2.
    EXPECT_EQ(qtest::RunProgram({"OrvikFacebook", "Velmora", "uploader", file}).exitCode, 2);
    // The bus address is put back as it was, or removed if it was not set.
    if (savedBus.empty())
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
}

}  // namespace

namespace {

// Seeded damage to a good package (plain tar, so header bytes reach the reader): each run is either
// refused with the old program intact or installs a whole new one, and nothing lands beside it.
TEST(ProgramSwap, DamagedPackagesNeverEscapeOrHalfInstall)
{
    qtest::TempDir root;
    const std::string good = root / "good.tar";
    {
        // No gzip filter: the tar bytes are written raw, so damaged bytes reach the tar reader
        // directly instead of breaking the compressed stream.
        archive* a = archive_write_new();
        archive_write_set_format_pax_restricted(a);
        ASSERT_EQ(archive_write_open_filename(a, good.c_str()), ARCHIVE_OK);
        for (const Entry& e : GoodPackage()) {
            archive_entry* en = archive_entry_new();
            archive_entry_set_pathname(en, e.name.c_str());
            archive_entry_set_perm(en, e.mode);
            archive_entry_set_filetype(en, e.kind == 'd' ? AE_IFDIR : AE_IFREG);
            // Directories are written with size 0 and no data.
            archive_entry_set_size(en, e.kind == 'd' ? 0 : static_cast<la_int64_t>(e.content.size()));
            archive_write_header(a, en);
            if (e.kind != 'd')
                archive_write_data(a, e.content.data(), e.content.size());
            archive_entry_free(en);
        }
        archive_write_close(a);
        archive_write_free(a);
    }
    const std::string bytes = qtest::ReadFile(good);
    uint32_t seed = 20261213u;
    // A fixed-seed linear congruential generator, so every run of the test sees the same damage;
    // the low 8 bits are dropped because they vary least.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const std::string program = root / "prog";
    const std::string package = root / "sw.tar";
    int installed = 0;
    for (int run = 0; run < 150; ++run) {
        SCOPED_TRACE(run);
        fs::remove_all(program);
        MakeProgram(program);
        std::string damaged = bytes;
        // Between 1 and 8 bytes are changed per run.
        const int flips = 1 + static_cast<int>(next() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly inside the headers (names, sizes, types), sometimes anywhere.
            const size_t block = (next() % (damaged.size() / 512)) * 512;
            // One time in four the byte is picked anywhere in the file instead.
            const size_t at = next() % 4 == 0 ? next() % damaged.size() : block + next() % 160;
            // The new byte is '/' a third of the time, '.' in 2 of 9 cases, and otherwise an
            // arbitrary byte, to make path escapes and odd names likely.
            damaged[at] = static_cast<char>(next() % 3 == 0 ? '/' : next() % 3 == 0 ? '.' : next());
        }
        // One run in five is also cut to a random shorter length, possibly empty.
        if (next() % 5 == 0)
            damaged.resize(next() % damaged.size());
        qtest::WriteFile(package, damaged);
        std::string error;
        const bool ok = ReplaceProgramFolder(package, program, error);
        installed += ok ? 1 : 0;
        // A run that installs must have brought a non-empty VERSION.
        if (ok)
            EXPECT_FALSE(qtest::ReadFile(program + "/VERSION").empty());
        else
            EXPECT_TRUE(ProgramIsOld(program)) << error;
        // good.tar also lives in root, so it is part of the expected listing; nothing else may
        // appear there.
        EXPECT_EQ(Siblings(program), (std::vector<std::string>{"good.tar", "prog", "sw.tar"}));
    }
    // Some runs only hit file contents, which the swap accepts, so at least one run must install.
    EXPECT_GT(installed, 0);  // damage in file contents alone still installs
}

}  // namespace
