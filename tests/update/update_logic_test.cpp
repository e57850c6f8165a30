// Update logic without windows: "update.xml" and the offer rules, the server and working-folder
// names, the download state machine with its signature check, and the firmware checks.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "update_fixture.h"

using namespace updtest;

namespace {

// Wraps the given model elements in the root element that ParseUpdateInfo reads, with an XML
// declaration and no root attributes.
std::string ModelXml(const std::string& models) { return "<?xml version=\"1.0\"?><update>" + models + "</update>"; }

// Each case parses a one- or two-element file and asks FindUpdateOffer for model 64 against the
// running program and device firmware 1.23. The running program reads as 1.0075 (see ServerPaths),
// so build 76 gives 1.0076 and is newer, while build 75 is equal and offers nothing.
TEST(UpdateInfo, OffersByTheVersionRules)
{
    // Program 1.00 build 75; device firmware "1.23".
    struct Case {
        const char* name;
        std::string xml;
        bool software, firmware;
        // Checked only when an offer is made, so the 0 in cases that offer nothing is never
        // compared.
        int32_t subversion;  // of the element that made the offer
    } cases[] = {
        {"build 76 is newer", "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"76\" fw_version=\"1.23\"/>", true, false, 76},
        {"build 75 is the same", "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"75\" fw_version=\"1.23\"/>", false, false, 0},
        {"firmware 1.24", "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"75\" fw_version=\"1.24\"/>", false, true, 75},
        {"firmware 1.2305 is within the margin", "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"75\" fw_version=\"1.2305\"/>", false, false, 0},
        {"older software", "<model code=\"64\" sw_version=\"0.99\" sw_subversion=\"99\" fw_version=\"1.0\"/>", false, false, 0},
        {"other model", "<model code=\"65\" sw_version=\"2.00\" sw_subversion=\"1\" fw_version=\"9\"/>", false, false, 0},
        {"first offers nothing, second is tried",
         "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"75\" fw_version=\"1.23\"/>"
         "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"80\"/>", true, false, 80},
        {"first that offers wins",
         "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"77\"/>"
         "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"90\"/>", true, false, 77},
        {"missing attributes read as 0", "<model code=\"64\"/>", false, false, 0},
        {"sub-version truncated, extra attributes ignored",
         "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"76.9\" fw_version=\"1.23\" sha=\"x\"><note/></model>", true, false, 76},
        {"unreadable numbers read as 0", "<model code=\"64\" sw_version=\"abc\" sw_subversion=\"\" fw_version=\"-\"/>", false, false, 0},
        {"other elements ignored", "<item code=\"64\" sw_version=\"5\"/>", false, false, 0},
    };
    // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UpdateModelInfo> models;
        ASSERT_TRUE(ParseUpdateInfo(ModelXml(c.xml), models));
        // Device code 64 and firmware 1.23f are the same for every case; only the parsed file
        // changes.
        const UpdateOffer offer = FindUpdateOffer(models, 64, CurrentSoftwareVersion(), 1.23f);
        EXPECT_EQ(offer.software, c.software);
        EXPECT_EQ(offer.firmware, c.firmware);
        // With no offer, info holds nothing meaningful, so the sub-version is compared only when
        // software or firmware was offered.
        if (offer.Any()) {
            EXPECT_EQ(offer.info.swSubversion, c.subversion);
        }
    }
    // Refused inputs are empty text, an element cut off before its end, and text that is not XML
    // at all.
    std::vector<UpdateModelInfo> models;
    EXPECT_FALSE(ParseUpdateInfo("", models));
    EXPECT_FALSE(ParseUpdateInfo("<update><model code=\"64\"", models));
    EXPECT_FALSE(ParseUpdateInfo("not xml", models));
    // Numbers do not depend on the user's locale.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer setlocale returns may be overwritten by the next setlocale call, so the name is
    // copied before the locale is switched.
    const std::string saved = old ? old : "C";
    // The German locale writes decimals with a comma, so a locale-aware number reader would
    // misread "1.00" and the package path would change. If that locale is not installed, setlocale
    // returns null and the check is skipped.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        ASSERT_TRUE(ParseUpdateInfo(ModelXml("<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"76\"/>"), models));
        EXPECT_EQ(SoftwarePackagePath(models[0]), "Software/Quorin/Quorin_Linux_1.00.76.tar.gz");
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
}

// Versions are printed with two decimals (0.5 becomes "0.50"), and the model code appears in both
// the folder and the file name.
TEST(UpdateInfo, ServerPaths)
{
    UpdateModelInfo info;
    info.swVersion = 1.00f;
    info.swSubversion = 76;
    EXPECT_EQ(SoftwarePackagePath(info), "Software/Quorin/Quorin_Linux_1.00.76.tar.gz");
    info.swVersion = 2.10f;
    info.swSubversion = 60;
    EXPECT_EQ(SoftwarePackagePath(info), "Software/Quorin/Quorin_Linux_2.10.60.tar.gz");
    EXPECT_EQ(FirmwareImagePath(64, 1.24f), "Firmware/Model64/MC64_V1.24.bin");
    EXPECT_EQ(FirmwareImagePath(81, 0.5f), "Firmware/Model81/MC81_V0.50.bin");
    // The running program's version is 1.00 plus build 75 as a fraction, 1.0075; the tolerance
    // allows for float rounding.
    EXPECT_NEAR(CurrentSoftwareVersion(), 1.0075f, 1e-6);
}

// Leftovers of an earlier run are seeded as "old" in the working folder. The evaluation after a
// fetch must remove the software files and model 64's firmware files, and keep other models'
// files.
TEST_F(UpdateTest, CheckReadsTheFetchedFileAndClearsTheLastRun)
{
    m_server.Set("update.xml", ModelXml("<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"76\" file_size=\"123\"/>"));
    for (const char* f : {"sw.tar.gz", "sw.ok", "sw.tar.gz.sig", "fw_64.bin", "fw_64.ok", "OrvikUpdate", "fw_65.bin"})
        qtest::WriteFile(Work(f), "old");
    EXPECT_FALSE(EvaluateUpdateCheck(64, 1.23f).Any());  // nothing fetched yet
    ASSERT_TRUE(FetchUpdateInfo());
    const UpdateOffer offer = EvaluateUpdateCheck(64, 1.23f);
    EXPECT_TRUE(offer.software);
    // The file_size attribute of the offering element reaches the offer unchanged.
    EXPECT_EQ(offer.info.fileSize, 123);
    for (const char* f : {"sw.tar.gz", "sw.ok", "sw.tar.gz.sig", "fw_64.bin", "fw_64.ok", "OrvikUpdate"})
        EXPECT_FALSE(qtest::FileExists(Work(f))) << f;
    EXPECT_TRUE(qtest::FileExists(Work("fw_65.bin")));  // another model's download is not ours

    // A failed fetch keeps the last good file; a damaged one offers nothing.
    m_server.Remove("update.xml");
    // A fetch that fails because the server lacks update.xml returns false and does not disturb
    // the copy already in the working folder.
    EXPECT_FALSE(FetchUpdateInfo());
    EXPECT_TRUE(EvaluateUpdateCheck(64, 1.23f).software);
    // The evaluation reads the copy in the working folder, so overwriting it with a cut-off file
    // turns every offer off.
    qtest::WriteFile(Work("update.xml"), "<update><model code=\"64\" sw_version=\"9\"");
    EXPECT_FALSE(EvaluateUpdateCheck(64, 1.23f).Any());
}

TEST_F(UpdateTest, InternetTestTriesTheSecondAddress)
{
    // The configured address names a path the server does not serve yet, and the fallback path is
    // not published either, so the first check fails.
    g_strInternetTestURL = wxString::FromUTF8(m_server.Base() + "second");
    EXPECT_FALSE(InternetReachable());
    m_server.Set("second", "hello");
    EXPECT_TRUE(InternetReachable());
    // With the configured address cleared, reachability depends on kInternetTestPath on the update
    // server, which answers only after it is published.
    g_strInternetTestURL.clear();
    EXPECT_FALSE(InternetReachable());
    m_server.Set(kInternetTestPath, "ok");
    EXPECT_TRUE(InternetReachable());
}

// One download through the state machine; returns the final state and whether the marker came.
bool RunDownload(OrvikUpdateDownload& d, const std::function<bool()>& start)
{
    // A new or reset download must start idle; a start in any other state is not exercised here.
    EXPECT_EQ(d.State(), kDownloadIdle);
    EXPECT_TRUE(start());
    // Polls every 5 ms for up to 20 s; a download that never finishes fails this expectation
    // instead of hanging the test.
    EXPECT_TRUE(WaitUntil([&] { return d.State() == kDownloadFinished; }));
    // The marker is read before Reset, which returns the object to idle for the next start.
    const bool marker = d.MarkerPresent();
    d.Reset();
    return marker;
}

TEST_F(UpdateTest, SoftwareDownloadNeedsTheWholeSignedPackage)
{
    UpdateModelInfo info;
    info.code = 64;
    info.swVersion = 1.00f;
    info.swSubversion = 76;
    const std::string path = "Software/Quorin/Quorin_Linux_1.00.76.tar.gz";
    // The announced size equals the 30000 published bytes, so only the mismatch cases exceed it.
    const std::string package(30000, 'p');
    info.fileSize = static_cast<int64_t>(package.size());

    // The "tampered package" case drops the first byte and appends "x", keeping the length at
    // 30000, so only the signature can reject it.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool marker;
    } cases[] = {
        {"signed and whole", [&] { Publish(path, package); }, true},
        {"no signature on the server", [&] { m_server.Set(path, package); m_server.Remove(path + ".sig"); }, false},
        {"tampered package", [&] { Publish(path, package); m_server.Set(path, package.substr(1) + "x"); }, false},
        {"signed by another key",
         [&] {
             std::string pub, sec;
             GenerateSigningKeys(pub, sec);
             m_server.Set(path, package);
             m_server.Set(path + ".sig", Sign(package, sec));
         },
         false},
        {"signature text damaged", [&] { m_server.Set(path, package); m_server.Set(path + ".sig", "zz"); }, false},
        {"broken off", [&] { Publish(path, package); m_server.Set(path, Reply{package, 200, -1, 10000}); }, false},
        {"larger than announced", [&] { Publish(path, package + "extra"); }, false},
        {"larger, without a length", [&] { Publish(path, package + "extra", -2); }, false},
        {"missing", [&] { m_server.Remove(path); }, false},
        {"no public key installed",
         [&] {
             Publish(path, package);
             g_strUpdateKeyFile = wxString::FromUTF8(m_keys / "absent.pub");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored before each case, so the case that points the key file at an absent file
        // affects only itself.
        g_strUpdateKeyFile = wxString::FromUTF8(m_keys / "maker.pub");
        c.arrange();
        OrvikUpdateDownload d;
        const bool marker = RunDownload(d, [&] { return d.StartSoftware(info); });
        EXPECT_EQ(marker, c.marker);
        // The marker and the package must appear together: a rejected download leaves neither in
        // the working folder.
        EXPECT_EQ(qtest::FileExists(Work("sw.ok")), c.marker);
        EXPECT_EQ(qtest::FileExists(Work("sw.tar.gz")), c.marker);
        if (c.marker) {
            EXPECT_EQ(qtest::ReadFile(Work("sw.tar.gz")), package);
            // After Reset the byte counter is back to 0 even though a whole package came down.
            EXPECT_EQ(d.Downloaded(), 0);  // reset
        }
    }
    // Without an announced size the package still comes down under the fixed ceiling (the progress
    // bar stays at 0) and the signature still decides.
    info.fileSize = 0;
    // The tampered body again keeps the 30000-byte length, so with no size to compare, only the
    // signature can reject it.
    for (const bool tampered : {false, true}) {
        SCOPED_TRACE(tampered ? "tampered, no size" : "signed, no size");
        g_strUpdateKeyFile = wxString::FromUTF8(m_keys / "maker.pub");
        Publish(path, package);
        if (tampered)
            m_server.Set(path, package.substr(1) + "x");
        OrvikUpdateDownload d;
        int32_t percent = -1;
        const bool marker = RunDownload(d, [&] {
            const bool started = d.StartSoftware(info);
            // Percent is read right after the start; with fileSize 0 there is no total to divide
            // by.
            percent = d.Percent();
            return started;
        });
        EXPECT_EQ(marker, !tampered);
        EXPECT_EQ(percent, 0);
        EXPECT_EQ(qtest::FileExists(Work("sw.tar.gz")), !tampered);
    }
}

TEST_F(UpdateTest, CancelLeavesNoPackage)
{
    const std::string image = FirmwareImage(64, "1.24", 60000);
    const std::string path = FirmwareImagePath(64, 1.24f);
    Publish(path, image);
    // The 60000-byte image is served slowly, so the download is still running while it is
    // cancelled.
    m_server.Set(path, Reply{image, 200, -1, std::string::npos, 30});  // about 2 s in all
    OrvikUpdateDownload d;
    ASSERT_TRUE(d.StartFirmware(64, 1.24f));
    // A second start is refused while the first download runs.
    EXPECT_FALSE(d.StartFirmware(64, 1.24f));  // one download at a time
    // Waiting for at least 4096 of 60000 bytes (about 7 %) ensures the percentage lies strictly
    // between 0 and 100.
    ASSERT_TRUE(WaitUntil([&] { return d.Downloaded() >= 4096; }));
    EXPECT_GT(d.Percent(), 0);
    EXPECT_LT(d.Percent(), 100);
    EXPECT_TRUE(d.Cancel());
    // Right after Cancel the worker may still be stopping (cancel state) or may already be done
    // (finished); either is accepted.
    const int32_t state = d.State();
    EXPECT_TRUE(state == kDownloadCancel || state == kDownloadFinished);
    ASSERT_TRUE(WaitUntil([&] { return d.State() == kDownloadFinished; }));
    // Once the download has finished there is nothing left to cancel, so Cancel reports false.
    EXPECT_FALSE(d.Cancel());
    EXPECT_FALSE(d.MarkerPresent());
    EXPECT_FALSE(qtest::FileExists(Work("fw_64.bin")));
    EXPECT_FALSE(qtest::FileExists(Work("fw_64.ok")));

    // A new download may start after the reset, and the destructor waits for a running one.
    d.Reset();
    // The full image is served again at normal speed for the second download.
    m_server.Set(path, image);
    {
        OrvikUpdateDownload d2;
        // d2 leaves scope while its download runs; since the destructor waits, both files exist
        // right after the block.
        ASSERT_TRUE(d2.StartFirmware(64, 1.24f));
    }
    EXPECT_TRUE(qtest::FileExists(Work("fw_64.ok")));
    EXPECT_EQ(qtest::ReadFile(Work("fw_64.bin")), image);
}

// Columns are image code, device code and the eeprom value. Several pairs are run with 0 and with
// 27 (46 on 48 is refused with 0 and accepted with 27), and the rule is not symmetric: 61 on 86
// passes with 27, while 86 on 61 does not.
TEST(FirmwareImage, ModelRule)
{
    struct Case {
        int image, device, eeprom;
        bool accepted;
    } cases[] = {
        {64, 64, 0, true},  {61, 64, 0, true},  {70, 64, 0, false}, {70, 71, 0, true},  {12, 81, 0, true},
        {46, 48, 0, false}, {46, 48, 27, true}, {54, 65, 27, true}, {65, 54, 0, false}, {61, 86, 27, true},
        {61, 86, 0, false}, {86, 61, 27, false}, {71, 70, 27, true}, {64, 70, 27, false}, {48, 46, 27, true},
        // codes without a family take only their own images; an unknown code belongs to no family
        {67, 60, 0, true},  {44, 47, 27, false}, {0, 44, 27, false}, {200, 200, 0, true}, {200, 61, 27, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirmwareModelAccepted(c.image, c.device, c.eeprom), c.accepted)
            << "image " << c.image << " device " << c.device << " eeprom " << c.eeprom;
}

// The 200-byte image is read into a buffer of kFirmwareImageSize, and size reports the bytes
// actually read. The 70000-byte file is capped at kFirmwareImageSize.
TEST(FirmwareImage, ReadAndVersionCompare)
{
    qtest::TempDir dir;
    const std::string image = FirmwareImage(64, "1.24", 200);
    qtest::WriteFile(dir / "small.bin", image);
    qtest::WriteFile(dir / "big.bin", std::string(70000, 'x'));
    std::vector<uint8_t> buf;
    size_t size = 0;
    ASSERT_TRUE(ReadFirmwareImage(wxString::FromUTF8(dir / "small.bin"), buf, &size));
    EXPECT_EQ(buf.size(), kFirmwareImageSize);
    EXPECT_EQ(size, 200u);
    EXPECT_EQ(buf[112], 64);
    EXPECT_EQ(buf[5000], 0);  // zero-filled past the file
    EXPECT_EQ(FirmwareImageVersionText(buf), "1.24");
    // The version comparison uses the image's text at 96..99 but skips the point, so "1x24" equals
    // "1.24", and an empty string sorts below every image.
    EXPECT_LT(CompareFirmwareVersion(buf, "1.25"), 0);
    EXPECT_EQ(CompareFirmwareVersion(buf, "1.24"), 0);
    EXPECT_EQ(CompareFirmwareVersion(buf, "1x24"), 0);  // the point is not compared
    EXPECT_GT(CompareFirmwareVersion(buf, "1.23"), 0);
    EXPECT_GT(CompareFirmwareVersion(buf, "0.99"), 0);
    EXPECT_GT(CompareFirmwareVersion(buf, ""), 0);
    ASSERT_TRUE(ReadFirmwareImage(wxString::FromUTF8(dir / "big.bin"), buf, &size));
    EXPECT_EQ(size, kFirmwareImageSize);
    EXPECT_FALSE(ReadFirmwareImage(wxString::FromUTF8(dir / "none.bin"), buf, &size));
}

// Each case writes an image, a signature over signedBytes and optionally the marker; the device
// runs 1.23. An image is taken only with a marker, a matching signature, and a version not older
// than the device's.
TEST_F(UpdateTest, PendingFirmwareIsCheckedAgainAtClose)
{
    const std::string newer = FirmwareImage(64, "1.24");
    struct Case {
        const char* name;
        std::string onDisk;       // the image in the working folder
        std::string signedBytes;  // what the signature covers
        bool marker;
        bool taken;
    } cases[] = {
        {"signed, newer", newer, newer, true, true},
        {"signed, same version", FirmwareImage(64, "1.23"), FirmwareImage(64, "1.23"), true, true},
        {"no marker", newer, newer, false, false},
        {"changed after the download", newer.substr(0, 100) + "X" + newer.substr(101), newer, true, false},
        {"signed but older", FirmwareImage(64, "1.22"), FirmwareImage(64, "1.22"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qtest::WriteFile(Work("fw_64.bin"), c.onDisk);
        qtest::WriteFile(Work("fw_64.bin.sig"), Sign(c.signedBytes, m_secret));
        if (c.marker)
            qtest::WriteFile(Work("fw_64.ok"), "");
        wxString path;
        EXPECT_EQ(TakePendingFirmware(64, "1.23", path), c.taken);
        // The marker is removed in every case, whether or not the image is taken.
        EXPECT_FALSE(qtest::FileExists(Work("fw_64.ok")));
        if (c.taken) {
            EXPECT_EQ(path.ToStdString(), Work("fw_64.bin"));
        } else if (c.marker) {
            EXPECT_FALSE(qtest::FileExists(Work("fw_64.bin")));
        }
    }
}

}  // namespace

namespace {

TEST_F(UpdateTest, SettingsFileOfItsOwn)
{
    // Reset first, so the fixture's server and key file give way to defaults before the round
    // trip.
    ResetUpdateSettings();
    EXPECT_EQ(g_strUpdateURL, kDefaultUpdateURL);
    EXPECT_FALSE(LoadUpdateSettings());  // no file yet: defaults stay
    // The doubled trailing slash is collapsed to one by UpdateBaseURL after the reload.
    g_strUpdateURL = "http://127.0.0.1:9/base//";
    // A leading "~" and a trailing slash in the folder setting become HOME-based and are dropped;
    // the quote and semicolon must survive saving.
    g_strDropboxFolder = wxString::FromUTF8("~/Drop box/Qu\"o;rin/");
    ASSERT_TRUE(SaveUpdateSettings());
    ResetUpdateSettings();
    ASSERT_TRUE(LoadUpdateSettings());
    EXPECT_EQ(UpdateBaseURL(), "http://127.0.0.1:9/base/");
    EXPECT_EQ(DropboxFolderPath(), std::string(getenv("HOME")) + "/Drop box/Qu\"o;rin");
    // The reset put the default key file name back, and saving and reloading keep it.
    EXPECT_EQ(g_strUpdateKeyFile, "update_key.pub");
    // The global file keeps only the language.
    EXPECT_FALSE(qtest::FileExists(Work("setup_1.00.xml")));
    g_strDropboxFolder.clear();
    // An empty folder setting falls back to Dropbox/Quorin under HOME.
    EXPECT_EQ(DropboxFolderPath(), std::string(getenv("HOME")) + "/Dropbox/Quorin");
    // A settings file cut off inside an attribute makes the load fail.
    qtest::WriteFile(Work("setup_update.xml"), "<root><UpdateURL Value=\"12");
    EXPECT_FALSE(LoadUpdateSettings());
}

}  // namespace

namespace {

TEST_F(UpdateTest, CommandLineSettingsFetchAndCheck)
{
    const std::string work = m_work.path();
    // Every call names the program first and appends --work-dir, so the CLI uses the test's
    // working folder and settings.
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "quorin-cli");
        args.push_back("--work-dir");
        args.push_back(work);
        return qtest::RunProgram(args);
    };
    EXPECT_EQ(cli({"update", "set", "UpdateURL", m_server.Base()}).exitCode, 0);
    EXPECT_EQ(cli({"update", "get", "UpdateURL"}).out, m_server.Base() + "\n");
    EXPECT_NE(cli({"update", "set", "NoSuchKey", "x"}).exitCode, 0);
    // The fetch fails while the server has no update.xml, and the CLI reports this through a
    // nonzero exit code.
    EXPECT_NE(cli({"update", "fetch"}).exitCode, 0);
    m_server.Set("update.xml", ModelXml("<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"76\" fw_version=\"1.24\"/>"));
    EXPECT_EQ(cli({"update", "fetch"}).exitCode, 0);
    // Output lists the two offer flags, then the full server address of the package and of the
    // firmware image.
    const qtest::RunResult r = cli({"update", "check", "--model", "64", "--device-version", "1.23"});
    EXPECT_EQ(r.out, "software=1 firmware=1\n" + m_server.Base() + "Software/Quorin/Quorin_Linux_1.00.76.tar.gz\n" +
                         m_server.Base() + "Firmware/Model64/MC64_V1.24.bin\n");
    EXPECT_EQ(cli({"update", "check", "--model", "65", "--device-version", "1.23"}).out, "software=0 firmware=0\n");
    // Exit code 1 means unreachable, since neither address answers yet.
    EXPECT_EQ(cli({"update", "internet"}).exitCode, 1);
    m_server.Set(kInternetTestPath, "ok");
    EXPECT_EQ(cli({"update", "internet"}).exitCode, 0);
}

}  // namespace

namespace {

TEST_F(UpdateTest, ScanDialogFetchesOncePerRun)
{
    m_server.Set("update.xml", ModelXml("<model code=\"64\" fw_version=\"2\"/>"));
    EXPECT_TRUE(FetchUpdateInfoOncePerRun());
    // The second call in the same run neither fetches nor succeeds, and the server's request count
    // confirms that only one fetch happened.
    EXPECT_FALSE(FetchUpdateInfoOncePerRun());
    EXPECT_EQ(m_server.Requests("update.xml"), 1);
    EXPECT_TRUE(EvaluateUpdateCheck(64, 1.23f).firmware);
}

}  // namespace

namespace {

// Seeded damage to "update.xml": the reader answers or refuses, never crashes, and whatever it
// answers keeps the offer rules (a published size is never negative).
TEST(UpdateInfo, DamagedFilesAreReadOrRefused)
{
    // The second model carries extreme values (an exponent, a negative sub-version, "nan", 1e300),
    // so damage often leaves odd numbers for the reader to handle.
    const std::string good = ModelXml(
        "<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"76\" fw_version=\"1.24\" file_size=\"123456\"/>"
        "<model code=\"81\" sw_version=\"2.5e3\" sw_subversion=\"-7\" fw_version=\"nan\" file_size=\"1e300\"/>");
    uint32_t seed = 77u;
    // A fixed-seed linear congruential generator makes every run produce the same 400 files; the
    // low 8 bits are dropped.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const char pool[] = "<>/=\"' .e-+0123456789amodelcode&;";
    int read = 0;
    for (int run = 0; run < 400; ++run) {
        std::string text = good;
        // Each file gets 1 to 6 random replacements, deletions or insertions.
        const int edits = 1 + static_cast<int>(next() % 6);
        for (int i = 0; i < edits; ++i) {
            const size_t at = next() % text.size();
            switch (next() % 3) {
            case 0: text[at] = pool[next() % (sizeof pool - 1)]; break;
            case 1: text.erase(at, 1 + next() % 4); break;
            default: text.insert(at, 1, pool[next() % (sizeof pool - 1)]); break;
            }
            // The text is kept non-empty, since the next edit takes a position modulo its size.
            if (text.empty())
                text = "<";
        }
        std::vector<UpdateModelInfo> models;
        if (!ParseUpdateInfo(text, models))
            continue;
        ++read;
        for (const UpdateModelInfo& m : models) {
            EXPECT_GE(m.fileSize, 0);
            (void)SoftwarePackagePath(m);
            (void)FirmwareImagePath(m.code, m.fwVersion);
        }
        (void)FindUpdateOffer(models, 64, CurrentSoftwareVersion(), 1.23f);
    }
    // At least one damaged file must still be read; otherwise the loop would only have tested
    // refusal.
    EXPECT_GT(read, 0);
}

}  // namespace

// A program folder installed by the package manager ("PACKAGED" in it): the check still tells about
// a newer version, but the package is never downloaded or installed by the program; firmware updates
// go on as before. quorin-cli says where the update comes from.
TEST_F(UpdateTest, PackagedProgramLeavesTheSoftwareToThePackageManager)
{
    m_server.Set("update.xml", ModelXml("<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"76\" "
                                        "file_size=\"300\" fw_version=\"1.24\"/>"));
    Publish("Software/Quorin/Quorin_Linux_1.00.76.tar.gz", std::string(300, 'p'));
    Publish(FirmwareImagePath(64, 1.24f), FirmwareImage(64, "1.24"));
    ASSERT_TRUE(FetchUpdateInfo());
    qtest::TempDir program;
    // The program folder is marked as packaged only by the presence of the PACKAGED file; its
    // content is not checked here.
    qtest::WriteFile(program / "PACKAGED", "deb\n");
    EXPECT_TRUE(ProgramFolderIsPackaged(wxString::FromUTF8(program.path())));
    EXPECT_FALSE(ProgramFolderIsPackaged(wxString::FromUTF8(m_work.path())));

    const std::filesystem::path before = std::filesystem::current_path();
    // The evaluation and the downloads judge packaging by the current folder, so it is switched to
    // the marked folder and restored at the end.
    std::filesystem::current_path(program.path());  // the program folder is the current folder
    const UpdateOffer offer = EvaluateUpdateCheck(64, 1.23f);
    EXPECT_TRUE(offer.software);
    EXPECT_TRUE(offer.firmware);
    OrvikUpdateDownload download;
    // The software download is refused at the start, so no package reaches the working folder,
    // while the firmware download below still completes with its marker.
    EXPECT_FALSE(download.StartSoftware(offer.info));
    EXPECT_FALSE(qtest::FileExists(Work("sw.tar.gz")));
    EXPECT_TRUE(RunDownload(download, [&] { return download.StartFirmware(64, offer.info.fwVersion); }));
    // A package left from before the program was packaged is dropped, not installed.
    qtest::WriteFile(Work("sw.tar.gz"), "old");
    qtest::WriteFile(Work("sw.ok"), "");
    // A marked package left from before is deleted instead of started.
    EXPECT_FALSE(StartPendingSoftwareUpdate(0));
    EXPECT_FALSE(qtest::FileExists(Work("sw.tar.gz")));
    std::filesystem::current_path(before);

    ASSERT_TRUE(SaveUpdateSettings());  // quorin-cli reads the server address from the file
    // The environment variable points the CLI at the packaged program folder; it is cleared again
    // so the second run sees an unpackaged program.
    setenv("QUORIN_PROGRAM_DIR", program.path().c_str(), 1);
    const qtest::RunResult packaged = qtest::RunProgram(
        {"quorin-cli", "update", "check", "--model", "64", "--device-version", "1.23", "--work-dir", m_work.path()});
    unsetenv("QUORIN_PROGRAM_DIR");
    EXPECT_EQ(packaged.out, "software=1 firmware=1\ninstalled by the package manager: update Quorin with it\n" +
                                m_server.Base() + FirmwareImagePath(64, 1.24f) + "\n");
    const qtest::RunResult plain = qtest::RunProgram(
        {"quorin-cli", "update", "check", "--model", "64", "--device-version", "1.23", "--work-dir", m_work.path()});
    // Without the marked folder, the CLI prints the package path as usual.
    EXPECT_NE(plain.out.find("Quorin_Linux_1.00.76.tar.gz"), std::string::npos) << plain.out;
}

// UpdateCheck 0 (Help > Check for updates at start): no fetch during scans and nothing offered at
// start, whatever update.xml holds; the setting lives in setup_update.xml.
TEST_F(UpdateTest, UpdateCheckOffFetchesAndOffersNothing)
{
    m_server.Set("update.xml", ModelXml("<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"76\"/>"));
    EXPECT_EQ(g_bUpdateCheck, 1);  // on by default
    g_bUpdateCheck = 0;
    // With the check off, the once-per-run fetch does nothing and writes no update.xml.
    EXPECT_FALSE(FetchUpdateInfoOncePerRun());
    EXPECT_FALSE(qtest::FileExists(Work("update.xml")));
    qtest::WriteFile(Work("update.xml"), ModelXml("<model code=\"64\" sw_version=\"1.00\" sw_subversion=\"76\"/>"));
    // Even with update.xml present in the working folder, nothing is offered while the check is
    // off.
    EXPECT_FALSE(EvaluateUpdateCheck(64, 1.23f).Any());

    ASSERT_TRUE(SaveUpdateSettings());
    EXPECT_NE(qtest::ReadFile(Work("setup_update.xml")).find("<UpdateCheck Value=\"0\"/>"), std::string::npos);
    ResetUpdateSettings();
    // Reset restores the default (on), so the 0 seen after the load must come from
    // setup_update.xml.
    EXPECT_EQ(g_bUpdateCheck, 1);
    ASSERT_TRUE(LoadUpdateSettings());
    EXPECT_EQ(g_bUpdateCheck, 0);
    g_bUpdateCheck = 1;
    EXPECT_TRUE(EvaluateUpdateCheck(64, 1.23f).software);

    const std::vector<std::string> cli = {"quorin-cli", "update", "set", "UpdateCheck", "1", "--work-dir", m_work.path()};
    ASSERT_EQ(qtest::RunProgram(cli).exitCode, 0);
    EXPECT_EQ(qtest::RunProgram({"quorin-cli", "update", "get", "UpdateCheck", "--work-dir", m_work.path()}).out, "1\n");
    // Only 0 and 1 are accepted; 2 makes the CLI exit with an error.
    EXPECT_NE(qtest::RunProgram({"quorin-cli", "update", "set", "UpdateCheck", "2", "--work-dir", m_work.path()}).exitCode, 0);
}
