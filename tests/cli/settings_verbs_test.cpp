// quorin-cli settings get|set|list and lang check, run as a separate program.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "settings/orvik_lang.h"
#include "test_util.h"

namespace {
// Each test gets its own TempDir, so settings files written by one test are never seen by another;
// Run and the parallel test both point the program at it with --work-dir.
class SettingsVerbs : public ::testing::Test {
protected:
    // Takes args by value so the caller's vector is left untouched. For example {"settings",
    // "get", "DPI"} becomes quorin-cli settings get DPI --work-dir <m_dir>. Pass workDir false
    // when the command must find its folder by itself, as lang check and the first-start test do.
    qtest::RunResult Run(std::vector<std::string> args, bool workDir = true)
    {
        args.insert(args.begin(), "quorin-cli");
        if (workDir) {
            // The option goes after the verb's own words, so every settings verb has to accept
            // --work-dir at the end of its arguments.
            args.push_back("--work-dir");
            args.push_back(m_dir.path());
        }
        return qtest::RunProgram(args);
    }

    // A UTF-16LE language file with a byte-order mark made from UTF-8 lines.
    static std::string Utf16(const std::string& ascii)
    {
        std::string out("\xff\xfe", 2);
        // Each byte is followed by a zero byte, which is its UTF-16LE unit; a byte above 0x7F is
        // widened the same way. For example "A=" becomes FF FE 41 00 3D 00.
        for (char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    }

    qtest::TempDir m_dir;
};
}  // namespace

TEST_F(SettingsVerbs, SetGetAndListUseTheModelFile)
{
    // Nothing has been written yet, so get has to answer with the built-in default instead of
    // failing.
    EXPECT_EQ(Run({"settings", "get", "DPI"}).out, "1000\n");  // no file yet: the default
    ASSERT_EQ(Run({"settings", "set", "DPI", "2400"}).exitCode, 0);
    ASSERT_EQ(Run({"settings", "set", "ImageName", "Scan \xC3\xA9t\xC3\xA9"}).exitCode, 0);
    ASSERT_EQ(Run({"settings", "set", "AutoCrop_Width_1", "0.5"}).exitCode, 0);
    ASSERT_EQ(Run({"settings", "set", "Digits", "5"}).exitCode, 0);  // the largest the windows offer
    // With no --model, the model-77 file is the one the sets write to.
    EXPECT_TRUE(qtest::FileExists(m_dir / "setup_1.00_77.xml"));
    EXPECT_EQ(Run({"settings", "get", "DPI"}).out, "2400\n");
    EXPECT_EQ(Run({"settings", "get", "ImageName"}).out, "Scan \xC3\xA9t\xC3\xA9\n");
    // Real values are printed with six decimals, so a stored 0.5 reads back as 0.500000.
    EXPECT_EQ(Run({"settings", "get", "AutoCrop_Width_1"}).out, "0.500000\n");
    // Another model code has its own file.
    EXPECT_EQ(Run({"settings", "get", "DPI", "--model", "81"}).out, "1000\n");
    ASSERT_EQ(Run({"settings", "set", "DPI", "600", "--model", "81"}).exitCode, 0);
    EXPECT_TRUE(qtest::FileExists(m_dir / "setup_1.00_81.xml"));
    // The model-81 set must not have touched the model-77 file.
    EXPECT_EQ(Run({"settings", "get", "DPI"}).out, "2400\n");

    // --global writes setup_1.00.xml, the name without a model code, which is where list shows
    // Lang.
    ASSERT_EQ(Run({"settings", "set", "Lang", "German", "--global"}).exitCode, 0);
    EXPECT_EQ(Run({"settings", "get", "Lang", "--global"}).out, "German\n");
    const qtest::RunResult list = Run({"settings", "list"});
    ASSERT_EQ(list.exitCode, 0);
    // list prints each file name and then its key=value lines; matching the name and the first
    // line together pins which file a key sits in.
    EXPECT_NE(list.out.find("setup_1.00.xml\nLang=German\n"), std::string::npos) << list.out;
    // DMin and AdjImgApplyToAllFrame must be the first two lines after the model file's name, in
    // that order.
    EXPECT_NE(list.out.find("setup_1.00_77.xml\nDMin=1\nAdjImgApplyToAllFrame=0\n"), std::string::npos);
    EXPECT_NE(list.out.find("\nDPI=2400\n"), std::string::npos);
    // RemindMatters was never set, yet it is listed, so list also shows keys that only carry
    // defaults.
    EXPECT_NE(list.out.find("\nRemindMatters=1\n"), std::string::npos);
}

TEST_F(SettingsVerbs, BadRequestsFailAndLeaveTheFileAlone)
{
    // This gives the file a known content that every refused request below must leave byte for
    // byte.
    ASSERT_EQ(Run({"settings", "set", "DPI", "2400"}).exitCode, 0);
    const std::string before = qtest::ReadFile(m_dir / "setup_1.00_77.xml");
    // The refusals cover values out of range or not numbers, unknown keys and options, a folder
    // that does not exist, a model key sent with --global, a missing value, and a model code that
    // is not a number.
    const std::vector<std::vector<std::string>> bad = {
        {"settings", "set", "DPI", "0"},
        {"settings", "set", "DPI", "lots"},
        {"settings", "set", "FilmType", "3"},
        // The ranges of the windows: six digits at most, JPEG or TIFF, the sliders' ends.
        {"settings", "set", "Digits", "9"},
        {"settings", "set", "Digits", "-1"},
        {"settings", "set", "FileType", "2"},
        {"settings", "set", "JPEGQuality", "101"},
        {"settings", "set", "DNRIntensity_0", "201"},
        {"settings", "set", "BrightnessLevel", "-101"},
        {"settings", "set", "ColorDepth", "2"},
        {"settings", "set", "DPI", "2400", "--bogus", "1"},
        {"settings", "set", "NoSuchKey", "1"},
        {"settings", "set", "Directory", "/no/such/folder/anywhere"},
        {"settings", "set", "DPI", "300", "--global"},
        {"settings", "set", "DPI"},
        {"settings", "get", "NoSuchKey"},
        {"settings", "get", "DPI", "--model", "abc"},
    };
    // Every entry has at least three words, so args[2] is always there to label a failure.
    for (const auto& args : bad) {
        const qtest::RunResult r = Run(args);
        EXPECT_NE(r.exitCode, 0) << args[2];
        // Errors go to stderr and carry the program-name prefix.
        EXPECT_NE(r.err.find("quorin-cli: "), std::string::npos) << args[2];
        EXPECT_EQ(qtest::ReadFile(m_dir / "setup_1.00_77.xml"), before);
    }
    // A file that is not XML: the defaults show, and a set replaces it with a whole file.
    qtest::WriteFile(m_dir / "setup_1.00_77.xml", "\x01garbage<<");
    // A file that cannot be parsed is read as if it held the defaults, not reported as an error.
    EXPECT_EQ(Run({"settings", "get", "DPI"}).out, "1000\n");
    ASSERT_EQ(Run({"settings", "set", "DPI", "300"}).exitCode, 0);
    EXPECT_EQ(Run({"settings", "get", "DPI"}).out, "300\n");
}

TEST_F(SettingsVerbs, LangCheckPassesTheShippedFiles)
{
    // lang check takes no --work-dir, so none is added.
    const qtest::RunResult r = Run({"lang", "check"}, false);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The report has to give the full key count, so the shipped file has every key in LangKeyList.
    const std::string keys = std::to_string(LangKeyList().size()) + " keys";
    EXPECT_NE(r.out.find("Simplified Chinese.inf: ok, " + keys), std::string::npos) << r.out;
}

TEST_F(SettingsVerbs, LangCheckReportsMissingExtraAndWrongConversions)
{
    // Start from the English file, then damage copies of it.
    const std::string english = qtest::ReadFile("./lang/Quorin/English.inf");
    std::string ascii;
    // Starting at 2 skips the byte-order mark, and taking every second byte keeps the low byte of
    // each UTF-16LE unit: FF FE 41 00 42 00 gives "AB". The condition i + 1 < size drops a lone
    // trailing byte.
    for (size_t i = 2; i + 1 < english.size(); i += 2)
        ascii += english[i];  // the English file is ASCII but for the degree sign, which stays a byte
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        const size_t at = s.find(from);
        // If the English file no longer holds the text, this fails loudly instead of leaving an
        // undamaged copy that would wrongly pass.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            s.replace(at, from.size(), to);
        return s;
    };
    // Each case gives the file name, its content before conversion to UTF-16, and text the report
    // on stdout must contain. Japanese.inf holds unchanged English text, so the file name alone
    // decides which conversions are expected.
    const struct {
        const char* name;
        std::string text;
        const char* report;
    } cases[] = {
        {"missing.inf", replace(ascii, "Base_Yes=\"Yes\"\r\n", ""), "missing key \"Base_Yes\""},
        {"extra.inf", ascii + "Base_Maybe=\"Maybe\"\r\n", "extra key \"Base_Maybe\""},
        {"duplicate.inf", ascii + "Base_Yes=\"Yes\"\r\n", "duplicate key \"Base_Yes\""},
        {"conversion.inf", replace(ascii, "Frame: %d", "Frame: %s"), "key \"Tool_Status_LocationInfo\" holds %s"},
        {"stray.inf", replace(ascii, "\"Prescan\"", "\"Prescan %d\""), "key \"Dialog_Prescan\" holds %d"},
        {"Japanese.inf", ascii, "key \"Tool_Status_ZoomInfo\" holds %d, expected no conversion"},
    };
    for (const auto& c : cases) {
        qtest::WriteFile(m_dir / c.name, Utf16(c.text));
        // Each damaged file is checked on its own, by its full path.
        const qtest::RunResult r = Run({"lang", "check", m_dir / c.name}, false);
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << c.name << "\n" << r.out;
    }
    // A path that does not exist must fail, with "cannot open" on stdout rather than stderr.
    const qtest::RunResult missing = Run({"lang", "check", m_dir / "none.inf"}, false);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.out.find("cannot open"), std::string::npos);
}

// Settings written before the window program ever started survive its first start: the command
// prepares the working folder (version marker and first-start clean-up) before it writes.
TEST_F(SettingsVerbs, SettingsWrittenBeforeTheFirstStartSurviveIt)
{
    const std::string home = qtest::FreshHome();
    const std::string work = home + "/.local/share/Quorin/";
    ASSERT_EQ(Run({"settings", "set", "ImageName", "roll"}, false).exitCode, 0);
    ASSERT_EQ(Run({"update", "set", "InternetTestURL", "https://example.org/t"}, false).exitCode, 0);
    // What the next start of either program does to the working folder.
    PrepareFolders();
    EXPECT_EQ(Run({"settings", "get", "ImageName"}, false).out, "roll\n");
    EXPECT_EQ(Run({"update", "get", "InternetTestURL"}, false).out, "https://example.org/t\n");
    EXPECT_TRUE(qtest::FileExists(work + "setup_1.00_77.xml"));
}

// Parallel changes of different keys all land: each read-modify-write holds the settings lock and
// writes through a temporary file of its own.
TEST_F(SettingsVerbs, ParallelSetsOfDifferentKeysAllLand)
{
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"DPI", "2400"},         {"OutputDPI", "600"},   {"DefaultDPI_0", "1600"}, {"DefaultDPI_1", "1700"},
        {"DefaultDPI_2", "1800"}, {"ImageName", "para"}, {"Subject", "s"},         {"Comments", "c"},
        {"Keyword", "k"},        {"StartNumber", "42"},
    };
    // Three rounds give the writers more chances to interleave. The file is removed each round so
    // the writers also race to create it.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove(m_dir / "setup_1.00_77.xml");
        // Every program is started before any is waited on, so all ten run at the same time.
        std::vector<std::unique_ptr<qtest::BackgroundProgram>> runs;
        for (const auto& c : changes)
            runs.push_back(std::make_unique<qtest::BackgroundProgram>(std::vector<std::string>{
                "quorin-cli", "settings", "set", c.first, c.second, "--work-dir", m_dir.path()}));
        for (auto& r : runs)
            EXPECT_EQ(r->Wait(60000), 0);
        for (const auto& c : changes)
            EXPECT_EQ(Run({"settings", "get", c.first}).out, c.second + "\n") << c.first;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
            EXPECT_EQ(e.path().extension(), ".xml") << "left behind: " << e.path();
    }
}
