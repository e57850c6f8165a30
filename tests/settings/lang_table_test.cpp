// Language tables: the loader's line rules, lookup, the chooser's preselection and fallback, the
// Japanese / Chinese formatting rule, and the nine committed language files against their table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/globals.h"
#include "settings/lang_format.h"
#include "settings/orvik_lang.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
// UTF-16LE bytes with a byte-order mark for a UTF-8 text.
std::string Utf16File(const std::string& utf8, bool bom = true)
{
    const wxString text = wxString::FromUTF8(utf8.c_str(), utf8.size());
    std::string out = bom ? std::string("\xff\xfe", 2) : std::string();
    for (wxUniChar c : text) {
        uint32_t v = c.GetValue();
        auto unit = [&](uint32_t u) {
            out += static_cast<char>(u & 0xff);
            out += static_cast<char>(u >> 8);
        };
        if (v >= 0x10000) {
            v -= 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3ff));
        } else {
            unit(v);
        }
    }
    return out;
}

std::string U8(const wxString& s) { return s.ToStdString(wxConvUTF8); }

class LangTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        ClearLangTables();
    }
    void TearDown() override
    {
        ClearLangTables();
        g_strAppDirA = "./";
        g_strLang.clear();
    }

    // Loads `utf8` (converted to UTF-16LE) into a fresh table.
    OrvikLang& Load(const std::string& utf8)
    {
        const std::string path = m_dir / "Test.inf";
        qtest::WriteFile(path, Utf16File(utf8));
        OrvikLang* table = new OrvikLang();
        EXPECT_TRUE(table->LoadFile(path));
        return *table;
    }

    // A program folder holding copies of the named language files.
    void ProgramFolderWith(const std::set<std::string>& languages)
    {
        static int counter = 0;
        const std::string dir = m_dir / ("prog" + std::to_string(counter++));
        fs::create_directories(dir + "/lang/Quorin");
        for (const std::string& lang : languages)
            fs::copy_file("./lang/Quorin/" + lang + ".inf", dir + "/lang/Quorin/" + lang + ".inf");
        g_strAppDirA = dir + "/";
    }

    qtest::TempDir m_dir;
};
}  // namespace

// Each variant uses a different line break: CR LF, LF alone, CR alone, and blank lines mixed with
// all of them; every variant must give the same two entries.
TEST_F(LangTables, LineEndsOfAnyKindGiveTheSameTable)
{
    const char* variants[] = {
        "a=\"one\"\r\nb=\"two\"\r\n",
        "a=\"one\"\nb=\"two\"\n",
        "a=\"one\"\rb=\"two\"\r",
        "\r\n\r\na=\"one\"\n\n\r\rb=\"two\"\n\r",
    };
    for (const char* v : variants) {
        const OrvikLang& t = Load(v);
        // A size of exactly 2 shows that blank lines and stray CR or LF characters add no empty
        // entries.
        ASSERT_EQ(t.Entries().size(), 2u) << v;
        EXPECT_EQ(t.GetText("a"), "one");
        EXPECT_EQ(t.GetText("b"), "two");
    }
}

// Every case below loads its own small file and looks up one key. An expected empty text also
// covers a key that is absent, because GetText returns an empty text for a missing key.
TEST_F(LangTables, LoaderLineRules)
{
    struct Case {
        const char* name;
        std::string file;
        std::string key;
        std::string expected;
    } cases[] = {
        {"last line without a break is lost", "a=\"1\"\nb=\"2\"", "b", ""},
        {"the line before it stays", "a=\"1\"\nb=\"2\"", "a", "1"},
        {"quotation marks are dropped", "k=\"text here\"\n", "k", "text here"},
        {"empty quotation marks give an empty text", "k=\"\"\n", "k", ""},
        {"backslash n is a line feed", "k=\"one\\ntwo\"\n", "k", "one\ntwo"},
        {"other backslashes stay", "k=\"a\\tb\\\\c\\\"\n", "k", "a\\tb\\\\c\\"},
        {"the first of two equal keys wins", "k=\"first\"\nk=\"second\"\n", "k", "first"},
        {"a blank before = is part of the key", "k =\"spaced\"\n", "k", ""},
        {"the key with its blank", "k =\"spaced\"\n", "k ", "spaced"},
        {"keys are case-sensitive", "Key=\"x\"\n", "key", ""},
        {"the text is what follows the last =", "k=\"a\"=\"b\"\n", "k", "b"},
        {"a line without = gives no entry", "k=\"x\"\njunk line\nm=\"y\"\n", "junk line", ""},
        {"and does not disturb the next line", "k=\"x\"\njunk line\nm=\"y\"\n", "m", "y"},
        {"nothing after = gives an empty text", "k=\nm=\"y\"\n", "k", ""},
        {"other enclosing characters are dropped as well", "k='x'\n", "k", "x"},
        {"text beyond the basic plane", "k=\"日本語 \xF0\x9F\x98\x80\"\n", "k", "日本語 \xF0\x9F\x98\x80"},
        {"keys with blanks inside", "Error connect to server=\"down\"\n", "Error connect to server", "down"},
    };
    // The key is converted from UTF-8 so cases with non-ASCII keys look up the same text that the
    // loader stored.
    for (const Case& c : cases) {
        const OrvikLang& t = Load(c.file);
        EXPECT_EQ(U8(t.GetText(wxString::FromUTF8(c.key.c_str()))), c.expected) << c.name;
    }
    // A line without "=" adds nothing; "k=" adds an entry with an empty text.
    EXPECT_EQ(Load("k=\"x\"\njunk\n").Entries().size(), 1u);
    // "k=" still counts as an entry: its text is empty but present, unlike a line without "=".
    EXPECT_EQ(Load("k=\n").Entries().size(), 1u);
}

// Tests how the loader treats the raw bytes: the first 16-bit unit, an odd byte count, files too
// short to hold a unit, and reuse of one table.
TEST_F(LangTables, ByteLevelEdges)
{
    const std::string path = m_dir / "Edge.inf";
    // One table is reused across several loads to show that each LoadFile starts from an empty
    // table.
    OrvikLang table;
    // The first unit is skipped whatever it is; an odd last byte is lost.
    qtest::WriteFile(path, Utf16File("k=\"v\"\n") + "\x41");
    // The appended 0x41 makes the byte count odd; the loader drops that lone last byte and the
    // entry before it still loads.
    ASSERT_TRUE(table.LoadFile(path));
    EXPECT_EQ(table.GetText("k"), "v");
    // With no BOM, the leading 'X' unit is skipped in its place, so the key read back is "k" and
    // not "Xk".
    qtest::WriteFile(path, Utf16File("Xk=\"v\"\n", false));
    ASSERT_TRUE(table.LoadFile(path));
    EXPECT_EQ(table.GetText("k"), "v");
    // Empty and one-byte files load as empty tables.
    for (const std::string& bytes : {std::string(), std::string("\xff"), std::string("\xff\xfe")}) {
        // An empty file, a single byte and a BOM alone all load successfully and give no entries.
        qtest::WriteFile(path, bytes);
        ASSERT_TRUE(table.LoadFile(path));
        EXPECT_TRUE(table.IsEmpty());
    }
    // Reloading empties the table first; a missing file leaves it empty and unnamed.
    qtest::WriteFile(path, Utf16File("k=\"v\"\n"));
    // The table name is the file's base name, not the full path.
    ASSERT_TRUE(table.LoadFile(path));
    EXPECT_EQ(table.GetName(), "Edge.inf");
    // A fresh table is used so that content from the earlier loads cannot hide what a failed load
    // leaves behind.
    OrvikLang missing;
    EXPECT_FALSE(missing.LoadFile(m_dir / "none.inf"));
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(missing.GetName(), "");
}

// The static accessors take a table pointer and return the text for their fixed key, or an empty
// text if the key is absent or the pointer is null.
TEST_F(LangTables, AccessorsAndVirtualTexts)
{
    OrvikLang& t = Load("Base_AppName=\"App\"\nError connect to server=\"offline\"\n"
                        "Dialog_UpdateFW_Fail=\"bad\"\nDialog_UpdateFW_Success=\"good\"\n");
    EXPECT_EQ(OrvikLang::Base_AppName(&t), "App");
    EXPECT_EQ(OrvikLang::Error_connect_to_server(&t), "offline");
    EXPECT_EQ(OrvikLang::Base_OK(&t), "");
    EXPECT_EQ(OrvikLang::Base_AppName(nullptr), "");
    // Going through a const pointer shows that the virtual text accessors can be called on a const
    // table.
    const OrvikLang* p = &t;
    EXPECT_EQ(p->TextUpdateFWFail(), "bad");
    EXPECT_EQ(p->TextUpdateFWSuccess(), "good");
}

// Only the exact language_REGION forms listed map to indexes 1 to 8. Other regions of the same
// language, English, a bare "fr" and the empty name all map to index 0.
TEST_F(LangTables, SystemLanguagePreselection)
{
    const struct {
        const char* system;
        int index;
    } cases[] = {
        {"nl_NL", 1}, {"fr_FR", 2}, {"de_DE", 3}, {"it_IT", 4}, {"es_ES", 5}, {"pt_PT", 6}, {"ja_JP", 7},
        {"zh_CN", 8}, {"fr_CA", 0}, {"nl_BE", 0}, {"de_AT", 0}, {"de_CH", 0}, {"it_CH", 0}, {"es_MX", 0},
        {"pt_BR", 0}, {"zh_TW", 0}, {"zh_HK", 0}, {"en_US", 0}, {"en_GB", 0}, {"fr", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapSystemLanguage(c.system), c.index) << c.system;
}

// The names of the loaded tables follow LanguageName order, so a table index, a language name and
// the file name all refer to the same language.
TEST_F(LangTables, ChooserPreselectsTheStoredLanguageAndAppliesTheChoice)
{
    LoadAllLanguageTables();
    ASSERT_EQ(AllLangTables().size(), 9u);
    for (int i = 0; i < kLanguageCount; ++i)
        EXPECT_EQ(AllLangTables()[i]->GetName(), LanguageName(i) + ".inf");

    // A stored language name that is in the list takes precedence over the system locale, which
    // would give index 2 here.
    g_strLang = "German";
    EXPECT_EQ(InitialLanguageIndex("fr_FR"), 3);
    g_strLang = "Klingon";  // not a listed language: the system's language decides
    EXPECT_EQ(InitialLanguageIndex("fr_FR"), 2);
    g_strLang.clear();
    // With no stored name, fr_CA falls through to index 0, as in SystemLanguagePreselection.
    EXPECT_EQ(InitialLanguageIndex("fr_CA"), 0);

    // ApplyLanguageChoice returns the chosen table, makes it current in g_pLang and stores its
    // name in g_strLang.
    EXPECT_EQ(ApplyLanguageChoice(3), AllLangTables()[3]);
    EXPECT_EQ(g_pLang->GetName(), "German.inf");
    EXPECT_EQ(g_strLang, "German");
    // "Abbrechen" comes from the committed German file, which shows that the current table really
    // is the German one.
    EXPECT_EQ(OrvikLang::Base_Cancel(g_pLang), "Abbrechen");
    EXPECT_FALSE(CurrentLangTableEmpty());
}

// Each ProgramFolderWith call points g_strAppDirA at a new folder that holds only the named files,
// so all other tables load without a file.
TEST_F(LangTables, MissingFilesFallBackToEnglishOrToNothing)
{
    // Only the chosen language's file is missing: English becomes current.
    ProgramFolderWith({"English", "French"});
    LoadAllLanguageTables();
    g_strLang = "German";
    EXPECT_EQ(InitialLanguageIndex("de_DE"), 3);  // the German table has no name, the system decides
    // The chosen name is still stored as German even though its file is missing; only the current
    // table falls back, to English.
    ApplyLanguageChoice(3);
    EXPECT_EQ(g_strLang, "German");
    ASSERT_NE(g_pLang, nullptr);
    EXPECT_EQ(g_pLang->GetName(), "English.inf");
    EXPECT_FALSE(CurrentLangTableEmpty());

    // Chosen and English files both missing: the current table is empty.
    ClearLangTables();
    ProgramFolderWith({"French"});
    LoadAllLanguageTables();
    // Neither German nor English exists here, yet g_pLang is still set, to an empty table.
    ApplyLanguageChoice(3);
    ASSERT_NE(g_pLang, nullptr);
    EXPECT_TRUE(g_pLang->IsEmpty());
    EXPECT_TRUE(CurrentLangTableEmpty());
}

// CheckLangText returns an empty message when a text fits the conversions its key requires; plain
// selects the rules for languages that show labels without formatting.
TEST_F(LangTables, ConversionCheck)
{
    const struct {
        const char* key;
        const char* text;
        bool plain;
        bool ok;
    } cases[] = {
        {"Tool_Status_ColorInfo", "R:%d G:%d B:%d", false, true},
        {"Tool_Status_ColorInfo", "R:%d G:%d", false, false},
        {"Tool_Status_ColorInfo", "R:%d G:%d B:%d", true, true},  // always a format
        {"Tool_Status_ZoomInfo", "Zoom %d%%", false, true},
        {"Tool_Status_ZoomInfo", "Zoom %d%%", true, false},       // a plain label in Japanese
        {"Tool_Status_ZoomInfo", "Zoom", true, true},
        {"Tool_Status_ZoomInfo", "Zoom %s", false, false},
        {"Tool_Status_ZoomInfo", "Zoom %ld", false, false},
        {"Tool_Status_ZoomInfo", "Zoom %*d", false, false},
        {"Tool_Status_ZoomInfo", "Zoom %999d", false, false},
        {"Tool_Status_ZoomInfo", "Zoom %d %", false, false},
        {"Dialog_ActiveFrameSetting_SizeFomrat", "Size %0.2f MB", false, true},
        {"Dialog_ActiveFrameSetting_SizeFomrat", "Size %d MB", false, false},
        {"Dialog_UpdateFW_OldFile", "%s -> %s", true, true},
        {"Dialog_UpdateFW_OldFile", "%s", false, false},
        {"Dialog_Scan_Msg", "Frame %03d", false, true},
        {"Base_OK", "OK", false, true},
        {"Base_OK", "100%", false, true},
        {"Base_OK", "100%%", false, false},
        {"Base_OK", "%s", false, false},
        {"Base_OK", "%n", false, false},
        {"Base_OK", "50% \u0164", false, true},  // a letter outside ASCII is no conversion
    };
    // Each case passes exactly when an empty message agrees with its ok flag.
    for (const auto& c : cases)
        EXPECT_EQ(CheckLangText(c.key, wxString::FromUTF8(c.text), c.plain).empty(), c.ok) << c.key << " \"" << c.text << "\" " << c.plain;
}

// The first table is formatted the way German is, through each text's own conversions. The
// Japanese and Chinese tables then hold bare labels, and FormatLangText appends the values.
TEST_F(LangTables, FormattingFollowsTheLanguage)
{
    OrvikLang& t = Load("Tool_Status_ZoomInfo=\"Zoom %d%%\"\nTool_Status_ExposureInfo=\"Exp\"\n"
                        "Dialog_ActiveFrameSetting_SizeFomrat=\"Size %0.2f MB\"\n"
                        "Dialog_ScanSetup_FileExist=\"exists: %s\"\nDialog_UpdateFW_OldFile=\"%s then %s\"\n"
                        "Dialog_Scan_Msg=\"Frame %d\"\nTool_Status_LocationInfo=\"Bad %s\"\nBase_OK=\"O%dK\"\n");
    // German is not a plain-label language, so every formatted key goes through its conversions.
    g_strLang = "German";
    EXPECT_EQ(FormatLangText(&t, "Tool_Status_ZoomInfo", {50}), "Zoom 50%");
    EXPECT_EQ(FormatLangText(&t, "Dialog_ActiveFrameSetting_SizeFomrat", {1.5}), "Size 1.50 MB");
    EXPECT_EQ(FormatLangText(&t, "Dialog_ScanSetup_FileExist", {wxString("/a b/c.tif")}), "exists: /a b/c.tif");
    EXPECT_EQ(FormatLangText(&t, "Dialog_UpdateFW_OldFile", {"1.01", "1.02"}), "1.01 then 1.02");
    EXPECT_EQ(FormatLangText(&t, "Dialog_Scan_Msg", {7}), "Frame 7");
    EXPECT_EQ(FormatLangText(&t, "Base_OK", {}), "O%dK");  // plain texts are never formatted
    // A text whose conversions do not fit: shown with the value after it, never through printf.
    EXPECT_EQ(FormatLangText(&t, "Tool_Status_LocationInfo", {3}), "Bad %s 3");
    // The string "x" does not fit %d, so the raw text is shown with the value appended after a
    // blank.
    EXPECT_EQ(FormatLangText(&t, "Tool_Status_ZoomInfo", {"x"}), "Zoom %d%% x");

    // In both plain-label languages the value's placement depends on the key. For example,
    // Dialog_Scan_Msg with 4 gives three digits ("004"), a size of 2.345 gives " 2.35 MB" after
    // the label, and file paths go before the label.
    for (const char* lang : {"Japanese", "Simplified Chinese"}) {
        g_strLang = lang;
        OrvikLang& j = Load("Tool_Status_ZoomInfo=\"ズーム:\"\nTool_Status_ExposureInfo=\"露出:\"\n"
                            "Tool_Status_LocationInfo=\"コマ:\"\nDialog_Scan_Msg=\"スキャン:\"\n"
                            "Dialog_ActiveFrameSetting_SizeFomrat=\"サイズ :\"\nDialog_ScanSetup_FileExist=\"は既に存在します\"\n"
                            "Dialog_UpdateFW_NotFile=\"無効\"\nTool_Status_ColorInfo=\"赤:%d 緑:%d 青:%d\"\n");
        EXPECT_EQ(U8(FormatLangText(&j, "Tool_Status_ZoomInfo", {50})), "ズーム:50%");
        // ExposureInfo takes three values and shows them as R, G and B percentages after the
        // label.
        EXPECT_EQ(U8(FormatLangText(&j, "Tool_Status_ExposureInfo", {100, 99, 98})), "露出: R:100% G:99% B:98%");
        EXPECT_EQ(U8(FormatLangText(&j, "Tool_Status_LocationInfo", {4})), "コマ:4");
        EXPECT_EQ(U8(FormatLangText(&j, "Dialog_Scan_Msg", {4})), "スキャン:004");
        EXPECT_EQ(U8(FormatLangText(&j, "Dialog_ActiveFrameSetting_SizeFomrat", {2.345})), "サイズ : 2.35 MB");
        EXPECT_EQ(U8(FormatLangText(&j, "Dialog_ScanSetup_FileExist", {"/p/a.tif"})), "/p/a.tif は既に存在します");
        EXPECT_EQ(U8(FormatLangText(&j, "Dialog_UpdateFW_NotFile", {"/p/f.bin"})), "/p/f.bin 無効");
        // ColorInfo keeps its own %d conversions even in plain languages, which matches its
        // "always a format" case in ConversionCheck.
        EXPECT_EQ(U8(FormatLangText(&j, "Tool_Status_ColorInfo", {1, 2, 3})), "赤:1 緑:2 青:3");
    }
}

namespace {
// One row of texts.tsv: the key followed by nine texts, one per language in table index order.
struct TableRow {
    std::string key;
    std::vector<std::string> texts;  // English .. Simplified Chinese
};

// The header line is split but then skipped. Every other row must have exactly ten cells; a row
// with any other count fails the test and is left out.
std::vector<TableRow> ReadSourceTable()
{
    std::ifstream in(std::string(QUORIN_SOURCE_DIR) + "/lang/texts.tsv", std::ios::binary);
    std::vector<TableRow> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        // std::getline with a tab delimiter drops a trailing empty cell, so a row whose last text
        // is empty counts as nine cells.
        while (std::getline(ss, cell, '\t'))
            cells.push_back(cell);
        if (header) {
            header = false;
            continue;
        }
        EXPECT_EQ(cells.size(), 10u) << line;
        if (cells.size() == 10)
            rows.push_back(TableRow{cells[0], std::vector<std::string>(cells.begin() + 1, cells.end())});
    }
    return rows;
}

// Only backslash-n becomes a line feed, the same rule the loader follows; any other backslash is
// copied unchanged.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace

// The source table, the program's key list and every committed language file must agree. Row
// numbers in messages add 2 because the header is row 1.
TEST_F(LangTables, CommittedFilesMatchTheSourceTableAndTheKeyList)
{
    const std::vector<TableRow> rows = ReadSourceTable();
    ASSERT_EQ(rows.size(), LangKeyList().size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].key, LangKeyList()[i].key) << "row " << i + 2;

    // Texts that may equal the English one: names, and words that are the same in that language.
    const std::set<std::string> sameAsEnglish = {
        "Base_AppName", "Customer", "Base_No", "Base_OK", "Base_DPI", "Dialog_ThumbnailPanel_Total",
        "Dialog_About_Host", "Dialog_ActiveFrameSetting_ScanMode_Normal", "Dialog_ImageAdjustment_Variations_Original",
        "Dialog_ImageAdjustment_Variations_Fine", "Dialog_ImageAdjustment_ColorBalance_Cyan",
        "Dialog_ImageAdjustment_ColorBalance_Contrast", "Dialog_ImageAdjustment_ColorBalance_Magenta",
        "Dialog_ImageAdjustment_ColorBalance_Saturation", "Dialog_ImageAdjustment_CurvesAndLevels_RGB",
        "Dialog_Preference_ScanSetting_Normal", "Dialog_ScanSetup_Options", "Menu_Help", "Tool_Status_ColorInfo",
        "Tool_Status_MouseInfo", "Tool_Status_ZoomInfo",
    };
    // texts[0] is the English column; the other languages are compared against it.
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        SCOPED_TRACE(U8(LanguageName(lang)));
        // Byte for byte what the generator writes: BOM, key="text" lines with CR LF, UTF-16LE.
        std::string expected;
        // Every row, the last one included, ends in CR LF. The texts are taken from the table as
        // written, with backslash-n still escaped.
        for (const TableRow& r : rows)
            expected += r.key + "=\"" + r.texts[lang] + "\"\r\n";
        EXPECT_TRUE(qtest::ReadFile(LanguageFilePath(lang)) == Utf16File(expected)) << "out of date: run scripts/gen_lang.py";

        OrvikLang table;
        ASSERT_TRUE(table.LoadFile(LanguageFilePath(lang)));
        EXPECT_EQ(table.Entries().size(), rows.size());
        // Plain-label languages are checked with the plain rules, like the ConversionCheck cases
        // marked true.
        const bool plain = IsPlainLabelLanguage(LanguageName(lang));
        for (const TableRow& r : rows) {
            const wxString text = table.GetText(wxString::FromUTF8(r.key.c_str()));
            // The loaded text must equal the source text after unescaping, which checks the loader
            // and the generator against each other.
            EXPECT_EQ(U8(text), Unescape(r.texts[lang])) << r.key;
            EXPECT_EQ(CheckLangText(wxString::FromUTF8(r.key.c_str()), text, plain), "") << r.key;
            EXPECT_FALSE(text.empty()) << r.key;
            // English is not compared with itself; keys listed in sameAsEnglish may match English
            // in any language.
            if (lang > 0 && !sameAsEnglish.count(r.key)) {
                EXPECT_NE(r.texts[lang], r.texts[0]) << r.key << " is not translated";
            }
        }
        EXPECT_NE(table.GetText("Customer"), "TAVK");
    }
}

TEST_F(LangTables, DamagedFilesNeverCrashTheLoader)
{
    // Seeded random damage to a real file: flipped bytes, cuts and inserted line breaks.
    const std::string original = qtest::ReadFile(LanguageFilePath(7));
    ASSERT_FALSE(original.empty());
    // A fixed seed makes every run apply the same damage, so a crash can be reproduced.
    std::mt19937 rng(20261213);
    const std::string path = m_dir / "Damaged.inf";
    for (int round = 0; round < 120; ++round) {
        std::string bytes = original;
        // From 1 to 40 edits per round.
        const int edits = 1 + static_cast<int>(rng() % 40);
        // The loop stops once the bytes are empty, since rng() % bytes.size() would then divide by
        // zero.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = rng() % bytes.size();
            // The four kinds of edit are overwriting one byte, erasing up to 63 bytes, inserting a
            // two-byte unit, and truncating at the chosen position.
            switch (rng() % 4) {
            case 0: bytes[at] = static_cast<char>(rng()); break;
            case 1: bytes.erase(at, rng() % 64); break;
            // The inserted pair is a CR or "=" as a little-endian unit. Landing at an odd offset
            // throws every later unit out of alignment.
            case 2: bytes.insert(at, rng() % 2 ? std::string("\r\0", 2) : std::string("=\0", 2)); break;
            default: bytes.resize(at); break;
            }
        }
        qtest::WriteFile(path, bytes);
        OrvikLang table;
        // A damaged file must still load successfully; only a missing file makes LoadFile fail.
        ASSERT_TRUE(table.LoadFile(path));
        for (const auto& entry : table.Entries())
            CheckLangText(entry.first, entry.second, round % 2 == 0);
        // German every third round and Japanese otherwise, so both formatting paths run on damaged
        // texts.
        const bool german = round % 3 == 0;
        g_strLang = german ? "German" : "Japanese";
        FormatLangText(&table, "Tool_Status_ExposureInfo", {1, 2, 3});
        FormatLangText(&table, "Dialog_UpdateFW_OldFile", {"a", "b"});
        FormatLangText(&table, "Dialog_ActiveFrameSetting_SizeFomrat", {1.0});
    }
}

TEST_F(LangTables, SystemLanguageComesFromTheLocaleEnvironment)
{
    // LC_ALL is saved so the test can restore or unset it at the end.
    const char* saved = std::getenv("LC_ALL");
    const std::string savedValue = saved ? saved : "";
    const struct {
        const char* env;
        int index;
    } cases[] = {{"fr_FR.UTF-8", 2}, {"fr_CA.UTF-8", 0}, {"zh_CN.UTF-8", 8}, {"zh_TW.UTF-8", 0}, {"C", 0}};
    for (const auto& c : cases) {
        setenv("LC_ALL", c.env, 1);
        // SystemLanguageCanonical reads the locale from the environment and drops the encoding
        // suffix: fr_FR.UTF-8 maps as fr_FR, and "C" maps to 0.
        EXPECT_EQ(MapSystemLanguage(SystemLanguageCanonical()), c.index) << c.env << " " << U8(SystemLanguageCanonical());
    }
    // The original LC_ALL is put back, or removed if it was unset.
    if (saved)
        setenv("LC_ALL", savedValue.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
