// The settings store: file layout and order, every value type round trip, the string encoding,
// missing, partial and hostile files, the Directory rule, and saves that never lose the old file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "app/globals.h"
#include "settings/orvik_xml.h"
#include "settings/settings.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FreshHome and ResetSettings give each test the default value for every setting.
        qtest::FreshHome();
        ResetSettings();
        // Both settings files are written in the temporary folder; the trailing slash is needed
        // because file names are appended to this folder directly.
        g_strWorkDir = wxString::FromUTF8(m_dir.path().c_str()) + "/";
        // A folder that does not exist, so a test can tell whether a stored Directory was applied.
        g_strSaveDir = "/nonexistent-default/";
        // Model code 77 selects the file setup_1.00_77.xml that ModelFile names.
        g_nModelCode = 77;
    }
    void TearDown() override { ResetSettings(); }

    std::string ModelFile() const { return m_dir / "setup_1.00_77.xml"; }
    void WriteModelFile(const std::string& body) { qtest::WriteFile(ModelFile(), body); }

    // Every key's value as text, in file order.
    static std::vector<std::string> Snapshot()
    {
        // The snapshot follows SettingKeys order and includes every key, so comparing two
        // snapshots compares every setting.
        std::vector<std::string> out;
        for (const SettingKey& k : SettingKeys())
            out.push_back(k.name + "=" + SettingValueText(k));
        return out;
    }

    qtest::TempDir m_dir;
};

std::vector<std::string> Suffixed(const std::string& name)
{
    // Per-film keys come in three copies, suffixed _0 to _2.
    return {name + "_0", name + "_1", name + "_2"};
}

// The key names in the order the model file holds them.
std::vector<std::string> ExpectedOrder()
{
    // film() expands one name into its three suffixed keys at the current position.
    std::vector<std::string> out;
    auto add = [&](std::initializer_list<std::string> names) { out.insert(out.end(), names); };
    auto film = [&](const std::string& name) {
        for (const std::string& n : Suffixed(name))
            out.push_back(n);
    };
    add({"DMin", "AdjImgApplyToAllFrame"});
    film("EnableDefaultDPI");
    add({"ColorDepth", "SpeedMode", "ScanMode", "FilmFormat"});
    film("DefaultDPI");
    add({"DPISelect", "DPI", "OutputDPI", "Unit"});
    film("IR");
    film("PrescanDPI");
    add({"Directory", "RotateMode", "ImageName", "Subject", "Comments", "Keyword", "FileType", "JPEGdegree",
         "JPEGQuality", "MagicTouchDegree", "Sharing", "CloudStorage", "SharingItem", "CloudStorageItem",
         "StartNumber", "Digits", "MultiSampleList", "TrailingIndex"});
    for (const char* n : {"GEMLevel", "GEM", "ROCLevel", "ROC"})
        film(n);
    add({"ExposureR", "ExposureG", "ExposureB"});
    for (const char* n : {"AutoExposure", "MultipleExposure", "MultipleSampling", "AutoBalance", "AutoColor", "AutoContrast"})
        film(n);
    add({"BrandType", "FilmTermType", "FilmType"});
    film("DNR");
    film("DNRIntensity");
    add({"FilmIndex"});
    for (const char* n : {"AutoCrop", "AutoCrop_X", "AutoCrop_Y", "AutoCrop_Width", "AutoCrop_Height"})
        film(n);
    add({"CreateSubFolder", "DontRemindMe", "IgnorThisUpdate", "Lang", "ScanCount", "ColorRestore", "KeepBothScan",
         "IALastSetting", "HighlightLevel", "ShadowLevel", "ContrastLevel", "BrightnessLevel", "IgnorSWVersion",
         "IgnorFWVersion", "OnlyFirstStripDmin", "LoadImage", "SaveDebugTif", "CheckDisk", "RemindMatters"});
    // Quorin's own key after the original ones.
    add({"EmbedColorProfile"});
    // SavedFileHasTheLayoutOrderAndDefaults compares this list with the element names of the saved
    // file.
    return out;
}

std::vector<std::string> ElementNames(const std::string& xml)
{
    std::vector<std::string> names;
    // Only elements with a Value attribute are matched, so the XML declaration and root are left
    // out.
    const std::regex element("<([A-Za-z_0-9]+) Value=");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

std::string ValueOf(const std::string& xml, const std::string& key)
{
    std::smatch m;
    // Keys are inserted into the pattern without escaping; every key name here contains only
    // letters, digits and underscores.
    const std::regex re("<" + key + " Value=\"([^\"]*)\"/>");
    // "<absent>" tells a missing element apart from an empty value.
    return std::regex_search(xml, m, re) ? m[1].str() : std::string("<absent>");
}
}  // namespace

TEST_F(SettingsStore, SavedFileHasTheLayoutOrderAndDefaults)
{
    // The file is saved straight after ResetSettings, so every value in it is a default.
    ASSERT_TRUE(SaveModelSettings());
    const std::string xml = qtest::ReadFile(ModelFile());
    // rfind with position 0 is a prefix test: the file must start with the declaration line and
    // then the root element.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?>\n<root>\n", 0), 0u) << xml.substr(0, 60);
    // Every key appears exactly once, in the order ExpectedOrder lists.
    EXPECT_EQ(ElementNames(xml), ExpectedOrder());

    // A sample of the defaults. String values are stored encoded, and floats are written with six
    // decimals.
    const std::map<std::string, std::string> defaults = {
        {"DMin", "1"}, {"EnableDefaultDPI_2", "0"}, {"SpeedMode", "1"}, {"ScanMode", "1"}, {"FilmFormat", "2"},
        {"DefaultDPI_1", "3200"}, {"DPI", "1000"}, {"OutputDPI", "1000"}, {"PrescanDPI_2", "320"},
        {"RotateMode", "2"}, {"ImageName", "105000109000097000103000101000"}, {"Subject", ""},
        {"JPEGdegree", "1"}, {"JPEGQuality", "100"}, {"MagicTouchDegree", "1"}, {"StartNumber", "1"},
        {"Digits", "3"}, {"TrailingIndex", "1"}, {"ExposureR", "100"}, {"ExposureG", "101"}, {"ExposureB", "101"},
        {"AutoContrast_0", "1"}, {"AutoContrast_2", "1"}, {"DNRIntensity_1", "100"}, {"FilmIndex", "1"},
        {"AutoCrop_X_0", "0.000000"}, {"AutoCrop_Width_1", "1.000000"}, {"AutoCrop_Height_2", "1.000000"},
        {"CreateSubFolder", "1"}, {"Lang", ""}, {"IgnorSWVersion", "0.000000"}, {"CheckDisk", "1"},
        {"RemindMatters", "1"}, {"ScanCount", "0"}, {"FilmType", "0"}, {"EmbedColorProfile", "1"},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(ValueOf(xml, d.first), d.second) << d.first;
}

TEST_F(SettingsStore, EveryKeyRoundTripsThroughTheFile)
{
    std::error_code ec;
    // The folder name holds a blank and a non-ASCII letter. The folder is created because a
    // Directory that does not exist is refused, as in SettingFromTextRejectsBadValues.
    const std::string outDir = m_dir / "out folder é";
    fs::create_directories(outDir, ec);
    // A value different from the default for every key, chosen per type.
    int n = 0;
    for (const SettingKey& k : SettingKeys()) {
        std::string value, reason;
        ++n;
        switch (k.type) {
        // A Bool takes the opposite of its default.
        case SettingType::Bool: value = k.defaultNumber != 0 ? "0" : "1"; break;
        case SettingType::Byte: value = std::to_string(200 + n % 50); break;
        case SettingType::Int: {
            // Keys whose lower bound is at or below -1e6 get -(1000 + n). Others get the upper
            // bound, or the lower bound if the upper bound is the default. For example, a default
            // of 1000 with bounds 1 and 65535 gives 65535.
            const long long v = k.lo <= -1e6 ? -(1000 + n) : static_cast<long long>(k.defaultNumber != k.hi ? k.hi : k.lo);
            value = std::to_string(v);
            break;
        }
        // Keys capped at 1, such as the crop fractions, get 0.25; the others get 1.05.
        case SettingType::Float: value = k.hi <= 1 ? "0.250000" : "1.050000"; break;
        case SettingType::String:
            // These strings carry XML-special characters and a four-byte UTF-8 character, so the
            // encoding must carry them unchanged.
            value = k.name == "Directory" ? outDir : k.name + " Ünïcödé 日本 \xF0\x9F\x98\x80 <&\"'>";
            break;
        }
        ASSERT_TRUE(SetSettingFromText(k, value, reason)) << k.name << " " << value << " " << reason;
    }
    const std::vector<std::string> before = Snapshot();
    ASSERT_TRUE(SaveModelSettings());
    // The reset, the other save folder and the cleared language all have to be undone by the load.
    ResetSettings();
    g_strSaveDir = "/elsewhere/";
    g_strLang.clear();
    // The reset must change something, or the equality after loading would prove nothing.
    ASSERT_NE(Snapshot(), before);
    ASSERT_TRUE(LoadModelSettings());
    EXPECT_EQ(Snapshot(), before);
    // Loading Directory also sets the save folder, with a trailing slash added.
    EXPECT_EQ(g_strSaveDir, wxString::FromUTF8((outDir + "/").c_str()));
}

TEST_F(SettingsStore, StringEncodingIsThreeDigitsPerUtf16LeByte)
{
    // Each UTF-16LE byte becomes three decimal digits: 'a' is 97, giving "097", and its high byte
    // 0 gives "000".
    EXPECT_EQ(EncodeXmlString("abc"), "097000098000099000");
    // é is the single unit 0x00E9, giving "233000"; € is 0x20AC, whose low byte 172 comes first
    // and then 32.
    EXPECT_EQ(EncodeXmlString(wxString::FromUTF8("é€")), "233000172032");
    EXPECT_EQ(EncodeXmlString(wxString::FromUTF8("\xF0\x9F\x98\x80")), "061216000222");  // surrogate pair
    EXPECT_EQ(EncodeXmlString(""), "");
    // Longer texts are cut at the stored limit, never inside a surrogate pair.
    EXPECT_EQ(EncodeXmlString(wxString(wxUniChar('x'), 1000)).size(), kXmlStringCharsMax * 6);
    // 400 pairs make 800 units, and only 682 of them are kept. For "a" plus the pairs, 340 pairs
    // fit in 681 units; the next pair would take units 682 and 683, which crosses the limit.
    wxString emoji;
    for (int i = 0; i < 400; ++i)
        emoji += wxString::FromUTF8("\xF0\x9F\x98\x80");
    EXPECT_EQ(EncodeXmlString(emoji).size(), 682u * 6);
    wxString oddCut = "a" + emoji;  // 681 units fit, the pair that would cross the limit is left out
    EXPECT_EQ(EncodeXmlString(oddCut).size(), 681u * 6);

    // After every failed decode, out must still hold "kept".
    wxString out = "kept";
    EXPECT_TRUE(DecodeXmlString("097000098000099000", out));
    EXPECT_EQ(out, "abc");
    EXPECT_TRUE(DecodeXmlString("061216000222", out));
    EXPECT_EQ(out, wxString::FromUTF8("\xF0\x9F\x98\x80"));
    const std::string tooLong(4098, '0');
    // Each input is refused for its own reason: 5 digits, a non-digit, a byte over 255, a lone
    // high surrogate (216 gives 0xD800), a low surrogate first (0xDC00), a zero unit, or a length
    // over the bound.
    for (const std::string& bad : {std::string("09700"), std::string("0970a0"), std::string("256000"),
                                   std::string("000216"), std::string("000220097000"), std::string("000000"),
                                   tooLong}) {
        out = "kept";
        EXPECT_FALSE(DecodeXmlString(bad, out)) << bad.substr(0, 20);
        EXPECT_EQ(out, "kept");
    }
}

TEST_F(SettingsStore, MissingOrBrokenFilesLeaveTheDefaults)
{
    const std::vector<std::string> defaults = Snapshot();
    // With no file, loading fails and every default stays.
    EXPECT_FALSE(LoadModelSettings());  // no file yet
    EXPECT_EQ(Snapshot(), defaults);
    // None of these bodies is applied even in part. The DPI of 5 in the unclosed root must not
    // reach the settings.
    for (const std::string& body : {std::string("not xml at all"), std::string("<root><DPI Value=\"5\"/>"),
                                    std::string(""), std::string("\xff\xfe<\x00r\x00", 6)}) {
        WriteModelFile(body);
        EXPECT_FALSE(LoadModelSettings()) << body;
        EXPECT_EQ(Snapshot(), defaults) << body;
    }
}

TEST_F(SettingsStore, FileWithOnlyFilmTypeChangesOnlyTheFilmType)
{
    std::vector<std::string> expected = Snapshot();
    // A file holding only FilmType changes that one value; every other setting keeps its default.
    WriteModelFile("<?xml version=\"1.0\"?><root><FilmType Value=\"2\"/></root>");
    ASSERT_TRUE(LoadModelSettings());
    EXPECT_EQ(g_nFilmType, 2);
    for (std::string& e : expected)
        if (e == "FilmType=0")
            e = "FilmType=2";
    EXPECT_EQ(Snapshot(), expected);
}

TEST_F(SettingsStore, AbsurdValuesAreClampedOrIgnored)
{
    // 4100 digits exceed the decode bound, so ImageName keeps its default.
    const std::string longString = std::string(4100, '0');
    WriteModelFile(
        "<?xml version=\"1.0\"?><root>"
        "<FilmType Value=\"7\"/><DPI Value=\"0\"/><OutputDPI Value=\"-5\"/><Digits Value=\"100000\"/>"
        "<JPEGQuality Value=\"400\"/><StartNumber Value=\"-9\"/><PrescanDPI_1 Value=\"99999999\"/>"
        "<SpeedMode Value=\"abc\"/><ColorDepth Value=\"\"/><RotateMode/>"
        "<AutoCrop_Width_0 Value=\"5\"/><AutoCrop_X_1 Value=\"-1\"/><AutoCrop_Y_2 Value=\"nan\"/>"
        "<AutoCrop_Width_1 Value=\"-0.5\"/><AutoCrop_Height_2 Value=\"-3\"/>"
        "<IgnorSWVersion Value=\"inf\"/><Sharing Value=\"300\"/><DMin Value=\"0\"/><GEM_1 Value=\"2\"/>"
        "<ImageName Value=\"" + longString + "\"/><Subject Value=\"12\"/><Keyword Value=\"000216\"/>"
        "<ScanCount Value=\"99999999999\"/></root>");
    ASSERT_TRUE(LoadModelSettings());
    // Numbers out of range are clamped to the nearest bound: FilmType 7 becomes 2, DPI 0 and
    // OutputDPI -5 become 1, Digits becomes 5 and JPEGQuality becomes 100.
    EXPECT_EQ(g_nFilmType, 2);
    EXPECT_EQ(g_nDPI, 1);
    EXPECT_EQ(g_nOutputDPI, 1);
    EXPECT_EQ(g_nDigits, 5);
    EXPECT_EQ(g_nJPEGQuality, 100);
    EXPECT_EQ(g_nStartNumber, -1);
    EXPECT_EQ(g_nPrescanDPI[1], 65535);
    // A value that is not a number, an empty value, or an element with no Value leaves the
    // default.
    EXPECT_EQ(g_nSpeedMode, 1);
    EXPECT_EQ(g_nColorDepth, 0);
    EXPECT_EQ(g_nRotateMode, 2);
    EXPECT_FLOAT_EQ(g_fAutoCropWidth[0], 1.0f);
    EXPECT_FLOAT_EQ(g_fAutoCropX[1], 0.0f);
    EXPECT_FLOAT_EQ(g_fAutoCropY[2], 0.0f);
    EXPECT_FLOAT_EQ(g_fAutoCropWidth[1], -0.5f);  // a fixed crop reaching back from X
    // Crop sizes are clamped to the range from -1 to 1, so -3 becomes -1 while -0.5 is kept.
    EXPECT_FLOAT_EQ(g_fAutoCropHeight[2], -1.0f);
    // inf, like nan for AutoCrop_Y, becomes 0.
    EXPECT_FLOAT_EQ(g_fIgnorSWVersion, 0.0f);
    EXPECT_EQ(g_bSharing, 255);
    EXPECT_EQ(g_bDMin, 0);
    EXPECT_EQ(g_bGEM[1], 1);
    // Strings that cannot be decoded (too long, a length that is not a multiple of 6, a lone
    // surrogate) keep their defaults.
    EXPECT_EQ(g_strImageName, "image");
    EXPECT_EQ(g_strSubject, "");
    EXPECT_EQ(g_strKeyword, "");
    // A ScanCount beyond the 32-bit range is ignored rather than clamped, so the default 0 stays.
    EXPECT_EQ(g_nScanCount, 0);
    EXPECT_EQ(FilmTypeIndex(), 2);
}

TEST_F(SettingsStore, DirectoryIsAppliedOnlyWhenTheFolderExists)
{
    const std::string existing = m_dir / "pictures";
    fs::create_directories(existing);
    struct Case {
        std::string stored;
        std::string expected;
    } cases[] = {
        {existing, existing + "/"},
        {existing + "/", existing + "/"},
        {m_dir / "gone", "/nonexistent-default/"},
        {"", "/nonexistent-default/"},
    };
    // The save folder is reset before each case so that no result carries over from the previous
    // case.
    for (const Case& c : cases) {
        g_strSaveDir = "/nonexistent-default/";
        WriteModelFile("<?xml version=\"1.0\"?><root><Directory Value=\"" +
                       EncodeXmlString(wxString::FromUTF8(c.stored.c_str())) + "\"/></root>");
        ASSERT_TRUE(LoadModelSettings());
        // An existing folder gets exactly one trailing slash. A missing folder or an empty value
        // leaves the previous save folder.
        EXPECT_EQ(g_strSaveDir.ToStdString(wxConvUTF8), c.expected) << c.stored;
    }
}

TEST_F(SettingsStore, KeysKeptInTheFileOnlyRoundTripUnchanged)
{
    // Several values differ from their defaults (FilmFormat 17, DPISelect -3, negative levels).
    // Each must be saved back with exactly the text that was read.
    const std::map<std::string, std::string> kept = {
        {"AdjImgApplyToAllFrame", "1"}, {"FilmFormat", "17"}, {"DPISelect", "-3"}, {"Subject", "083000"},
        {"Comments", "099000"}, {"Keyword", "107000"}, {"JPEGdegree", "4"}, {"MagicTouchDegree", "3"},
        {"MultiSampleList", "12"}, {"CreateSubFolder", "0"}, {"DontRemindMe", "1"}, {"IgnorThisUpdate", "1"},
        {"ColorRestore", "1"}, {"KeepBothScan", "1"}, {"IALastSetting", "5"}, {"HighlightLevel", "-20"},
        {"ShadowLevel", "33"}, {"IgnorSWVersion", "1.050000"}, {"IgnorFWVersion", "2.130000"},
        {"OnlyFirstStripDmin", "1"}, {"LoadImage", "1"}, {"SaveDebugTif", "1"}, {"CheckDisk", "0"},
        {"RemindMatters", "0"},
    };
    // std::map visits the keys in sorted order, so this file's order differs from the saved order
    // and the loader must not depend on order.
    std::string body = "<?xml version=\"1.0\"?><root>";
    for (const auto& k : kept)
        body += "<" + k.first + " Value=\"" + k.second + "\"/>";
    WriteModelFile(body + "</root>");
    ASSERT_TRUE(LoadModelSettings());
    ASSERT_TRUE(SaveModelSettings());
    const std::string xml = qtest::ReadFile(ModelFile());
    for (const auto& k : kept)
        EXPECT_EQ(ValueOf(xml, k.first), k.second) << k.first;
}

TEST_F(SettingsStore, FailedSaveLeavesTheOldFileWhole)
{
    g_nDPI = 2400;
    ASSERT_TRUE(SaveModelSettings());
    const std::string old = qtest::ReadFile(ModelFile());
    // A successful save leaves no ModelFile().tmp beside the model file.
    EXPECT_FALSE(qtest::FileExists(ModelFile() + ".tmp"));

    // The temporary file cannot be written: a file size limit below the new file's size (SIGXFSZ
    // ignored, so the write fails as on a full disk).
    struct rlimit oldLimit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    struct rlimit lim = oldLimit;
    // 100 bytes is well below the size of a file that holds every key.
    lim.rlim_cur = 100;
    // With SIGXFSZ ignored, writing past the limit makes the write fail with an error instead of
    // ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lim);
    g_nDPI = 300;
    const bool saved = SaveModelSettings();
    // The limit and the handler are restored before any assertion, so a failed check cannot leave
    // the process limited.
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    // The old file must still be intact, byte for byte.
    EXPECT_EQ(qtest::ReadFile(ModelFile()), old);
    for (const auto& e : fs::directory_iterator(m_dir.path()))
        EXPECT_NE(e.path().extension(), ".tmp") << "a temporary file left behind: " << e.path();

    // A working folder that does not exist: nothing is written, nothing is reported but the result.
    g_strWorkDir = wxString::FromUTF8((m_dir / "missing/").c_str());
    EXPECT_FALSE(SaveModelSettings());
    EXPECT_FALSE(SaveGlobalSettings());

    // The length-7 constructor keeps the zero byte in the middle, so this checks that
    // WriteFileAtomic writes binary data whole.
    EXPECT_TRUE(WriteFileAtomic(m_dir / "plain.bin", std::string("abc\0def", 7)));
    EXPECT_EQ(qtest::ReadFile(m_dir / "plain.bin"), std::string("abc\0def", 7));
}

TEST_F(SettingsStore, GlobalFileHoldsOnlyTheLanguage)
{
    g_strLang = "Simplified Chinese";
    // The DPI set here must neither be written to the global file nor be changed by loading it.
    g_nDPI = 4800;
    ASSERT_TRUE(SaveGlobalSettings());
    // The global file name has no model code.
    const std::string xml = qtest::ReadFile(m_dir / "setup_1.00.xml");
    EXPECT_EQ(ElementNames(xml), std::vector<std::string>{"Lang"});
    g_strLang.clear();
    ASSERT_TRUE(LoadGlobalSettings());
    EXPECT_EQ(g_strLang, "Simplified Chinese");
    EXPECT_EQ(g_nDPI, 4800);

    // Lang in the model file also sets the language name.
    WriteModelFile("<?xml version=\"1.0\"?><root><Lang Value=\"" + EncodeXmlString("French") + "\"/></root>");
    ASSERT_TRUE(LoadModelSettings());
    EXPECT_EQ(g_strLang, "French");
    // Other model codes have their own file.
    EXPECT_EQ(ModelSettingsPath(81), g_strWorkDir + "setup_1.00_81.xml");
}

TEST_F(SettingsStore, SettingFromTextRejectsBadValues)
{
    struct Case {
        const char* key;
        const char* text;
    } bad[] = {
        {"DPI", "0"}, {"DPI", "12x"}, {"DPI", ""}, {"FilmType", "3"}, {"DMin", "2"}, {"Sharing", "256"},
        {"AutoCrop_X_0", "1.5"}, {"AutoCrop_X_0", "nan"}, {"Directory", "/no/such/folder"},
        {"ScanCount", "99999999999"},
    };
    // Each bad value must be refused with a reason, and no setting may change.
    for (const Case& c : bad) {
        const std::vector<std::string> before = Snapshot();
        std::string reason;
        EXPECT_FALSE(SetSettingFromText(*FindSettingKey(c.key), c.text, reason)) << c.key << "=" << c.text;
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(Snapshot(), before);
    }
    std::string reason;
    // 683 characters are one over the 682-unit limit, while 682 are accepted.
    EXPECT_FALSE(SetSettingFromText(*FindSettingKey("ImageName"), std::string(683, 'a'), reason));
    EXPECT_TRUE(SetSettingFromText(*FindSettingKey("ImageName"), std::string(682, 'a'), reason));
    EXPECT_EQ(FindSettingKey("NoSuchKey"), nullptr);
}

TEST_F(SettingsStore, DamagedFilesNeverCrashTheReader)
{
    // Seeded random damage to a saved file; whatever still parses must give values in range.
    ASSERT_TRUE(SaveModelSettings());
    const std::string original = qtest::ReadFile(ModelFile());
    std::mt19937 rng(77);
    for (int round = 0; round < 150; ++round) {
        std::string bytes = original;
        // From 1 to 20 edits per round.
        const int edits = 1 + static_cast<int>(rng() % 20);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = rng() % bytes.size();
            switch (rng() % 3) {
            // Replacement bytes are drawn from 17 characters (digits, sign, point, quote, angle
            // brackets, slash, e), so most damage gives wrong numbers or broken tags.
            case 0: bytes[at] = "0123456789-.\"<>/e"[rng() % 17]; break;
            case 1: bytes.erase(at, rng() % 16); break;
            // Inserts the decimal text of a signed 32-bit value, which may be negative.
            default: bytes.insert(at, std::to_string(static_cast<int32_t>(rng()))); break;
            }
        }
        WriteModelFile(bytes);
        // Settings are reset before each load so a value from an earlier round cannot pass the
        // range checks.
        ResetSettings();
        // The load result is ignored; only the ranges of the values that were applied are checked.
        LoadModelSettings();
        EXPECT_GE(g_nFilmType, 0);
        EXPECT_LE(g_nFilmType, 2);
        EXPECT_GE(g_nDPI, 1);
        EXPECT_GE(g_nDigits, 0);
        EXPECT_LE(g_nDigits, 5);
        // No decoded ImageName may encode to more than kXmlStringEncodedMax digits.
        EXPECT_LE(EncodeXmlString(g_strImageName).size(), kXmlStringEncodedMax);
    }
}
