// The tool panels' window-free rules: 120 film formats, film menu choices, controls and menus per
// scanner, film and holder labels, status texts per language, zoom steps and thumbnail paging.
#include <gtest/gtest.h>

#include "tool_support.h"
#include "ui/tool_tables.h"

namespace {

// Looks texts up in g_pLang when a language is loaded and otherwise returns the key itself, so the
// label functions get the texts of whatever language UseLanguage last chose.
const LangLookup kEnglish = [](const char* key) { return g_pLang ? g_pLang->GetText(key) : wxString(key); };

// Calls tooltest::ResetAll before and after each test and selects English first, so
// language-dependent tests never see state or a language left by an earlier test.
class ToolTables : public testing::Test {
protected:
    void SetUp() override
    {
        tooltest::ResetAll();
        tooltest::UseLanguage("English");
    }
    void TearDown() override { tooltest::ResetAll(); }
};

TEST(ToolTablesPlain, Film120FormatTable)
{
    // Ten names, one per index from 0; the loop below reads one entry per format, so the table and
    // kFilm120FormatCount must stay the same length.
    const char* const expected[] = {"Slide", "6 x 4.5", "6 x 4.5 x 2", "6 x 6", "6 x 6 x 2",
                                    "6 x 7", "6 x 7 x 2", "6 x 8", "6 x 9", "6 x 12"};
    for (int i = 0; i < kFilm120FormatCount; ++i)
        EXPECT_EQ(Film120FormatName(i), expected[i]) << i;
    // Indices outside 0 to 9 give an empty string on both sides, not a neighbouring name.
    EXPECT_EQ(Film120FormatName(-1), "");
    EXPECT_EQ(Film120FormatName(10), "");
}

TEST(ToolTablesPlain, FilmMenuChoices)
{
    // A value of -1 means the menu entry leaves that setting alone; reinitialise tells whether
    // choosing the entry rebuilds the film state or only changes labels.
    const struct {
        int id;
        // The 120 rows follow 1004 + 10 * type + index, e.g. 1019 = 1004 + 10 + 5 gives type 1 and
        // index 5.
        bool known;
        int type, brand, term, index;
        bool reinit;
    } cases[] = {
        {1001, true, 0, -1, -1, -1, true},
        {1003, true, 2, -1, -1, -1, true},
        {1004, true, 0, -1, -1, 0, true},
        {1013, true, 0, -1, -1, 9, true},
        {1019, true, 1, -1, -1, 5, true},
        {1033, true, 2, -1, -1, 9, true},
        {1040, true, 0, 0, 0, -1, true},
        {1041, true, 1, 0, 0, -1, true},
        {1044, true, 1, 1, 2, -1, true},
        {1048, true, 1, 2, 3, -1, true},   // "Fuji", fourth entry
        {1058, true, 1, 3, 7, -1, true},
        {1059, true, 1, 4, 0, -1, true},
        {1064, true, 1, 5, 2, -1, true},
        {1066, true, 2, 0, 0, -1, true},
        {1068, true, 2, 2, 0, -1, true},
        {1069, true, -1, -1, -1, 0, false},  // a 120 format only updates the labels
        {1078, true, -1, -1, -1, 9, false},
        {1034, false, -1, -1, -1, -1, false},
        {1065, false, -1, -1, -1, -1, false},
        {1101, false, -1, -1, -1, -1, false},
    };
    // Every field is compared, so unknown ids such as 1034, 1065 and 1101 must also report -1 for
    // every setting and no reinitialise.
    for (const auto& c : cases) {
        const FilmMenuChoice f = FilmMenuChoiceFor(c.id);
        EXPECT_EQ(f.known, c.known) << c.id;
        EXPECT_EQ(f.filmType, c.type) << c.id;
        EXPECT_EQ(f.brandType, c.brand) << c.id;
        EXPECT_EQ(f.filmTermType, c.term) << c.id;
        EXPECT_EQ(f.filmIndex, c.index) << c.id;
        EXPECT_EQ(f.reinitialise, c.reinit) << c.id;
    }
}

// Every entry of the catalogue tree names a film of the catalogue, and the check mark found from
// the settings an entry writes is that entry again (and likewise for the 120 formats).
TEST(ToolTablesPlain, MenuChoicesAndCheckMarksAgree)
{
    // Counts the ids walked; each brand owns the consecutive ids firstId to firstId + count - 1.
    int entries = 0;
    for (const FilmTreeType& t : FilmCatalogueTree())
        for (const FilmTreeBrand& b : t.brands)
            for (int id = b.firstId; id < b.firstId + b.count; ++id, ++entries) {
                const FilmMenuChoice f = FilmMenuChoiceFor(id);
                // Round trip: the type, brand and term an entry writes must lead back to that same
                // entry, so no two entries may share a triple.
                EXPECT_EQ(CheckedTreeId(f.filmType, f.brandType, f.filmTermType), id);
                // Every triple reachable from the tree must also name a film in the catalogue.
                EXPECT_FALSE(CatalogueFilmName(f.filmType, f.brandType, f.filmTermType, nullptr).empty()) << id;
            }
    // 1040 to 1068 spans 29 ids, and 1065 is not an entry, which leaves 28.
    EXPECT_EQ(entries, 28);  // 1040 to 1068 without 1065
    // The thirty 120 entries round-trip through type and format index, ten formats for each of the
    // three types.
    for (int id = 1004; id <= 1033; ++id) {
        const FilmMenuChoice f = FilmMenuChoiceFor(id);
        EXPECT_EQ(Checked120Id(f.filmType, f.filmIndex), id);
    }
    // The ten format entries round-trip by index alone, since they set no film type.
    for (int id = 1069; id <= 1078; ++id)
        EXPECT_EQ(CheckedFormatId(FilmMenuChoiceFor(id).filmIndex), id);
    EXPECT_EQ(CheckedPlainId(0), 1001);
    EXPECT_EQ(CheckedPlainId(1), 0);  // the plain menu holds the positive entry only
}

TEST(ToolTablesPlain, ControlsPerScanner)
{
    // Marks where a separator goes in the expected control list; real control ids are positive,
    // which the key collection further down relies on.
    const int gap = -1;
    // The config initialisers give the model code, the frame-position flag, the ejecting-holder
    // flag, the sharing flag and the scan mode, in that order.
    const struct {
        const char* name;
        ToolMainConfig config;
        std::vector<int> controls;
    } cases[] = {
        {"no frame position",
         {77, false, false, false, 1},
         {ID_TM_FilmType, ID_TM_FilmTypeArrow, gap, ID_TM_Prescan, ID_TM_Scan, ID_TM_ImageAdjust, ID_TM_ImageAdjustArrow,
          gap, ID_TM_Preference}},
        {"film strip",
         {77, true, false, false, 1},
         {ID_TM_FilmType, ID_TM_FilmTypeArrow, gap, ID_TM_Prescan, ID_TM_PrescanArrow, ID_TM_Scan, ID_TM_ScanArrow,
          ID_TM_ImageAdjust, ID_TM_ImageAdjustArrow, gap, ID_TM_Backward, ID_TM_Forward, ID_TM_ReloadMagazine,
          ID_TM_SetCurrentPosition, ID_TM_GoTo, gap, ID_TM_Preference}},
        {"ejecting holder, calibrating model, sharing",
         {64, true, true, true, 1},
         {ID_TM_FilmType, ID_TM_FilmTypeArrow, gap, ID_TM_Prescan, ID_TM_PrescanArrow, ID_TM_Scan, ID_TM_ScanArrow,
          ID_TM_ImageAdjust, ID_TM_ImageAdjustArrow, gap, ID_TM_AutoCalibrate, gap, ID_TM_EjectLeft, ID_TM_Backward,
          ID_TM_Forward, ID_TM_EjectRight, ID_TM_GoTo, gap, ID_TM_Sharing, ID_TM_CloudStorage, gap, ID_TM_Preference}},
    };
    // The whole ordered list is compared, so adding, dropping or moving a control or separator
    // fails the case.
    for (const auto& c : cases)
        EXPECT_EQ(ToolMainControls(c.config), c.controls) << c.name;
}

// Keeps only the ids in their order, so the menu checks cover order and content but not texts.
std::vector<int> Ids(const std::vector<ToolMenuEntry>& entries)
{
    std::vector<int> out;
    for (const ToolMenuEntry& e : entries)
        out.push_back(e.id);
    return out;
}

TEST(ToolTablesPlain, PrescanAndScanMenuForms)
{
    // Without frame position both menus are empty; the strip and eject forms differ only in their
    // later entries, and model 81 with scan mode 0 gives the longer scan menu.
    const ToolMainConfig none{77, false, false, false, 1};
    const ToolMainConfig strip{77, true, false, false, 1};
    const ToolMainConfig eject{77, true, true, false, 1};
    const ToolMainConfig speed{81, true, false, false, 0};
    EXPECT_TRUE(PrescanMenuEntries(none).empty());
    EXPECT_TRUE(ScanMenuEntries(none).empty());
    EXPECT_EQ(Ids(PrescanMenuEntries(strip)), (std::vector<int>{1101, 1103, 1104, 1105, 1106, 1107}));
    EXPECT_EQ(Ids(PrescanMenuEntries(eject)), (std::vector<int>{1101, 1102}));
    EXPECT_EQ(Ids(ScanMenuEntries(strip)), (std::vector<int>{1201, 1202, 1203}));
    EXPECT_EQ(Ids(ScanMenuEntries(eject)), (std::vector<int>{1201, 1202, 1204}));
    const auto speedForm = ScanMenuEntries(speed);
    EXPECT_EQ(Ids(speedForm), (std::vector<int>{1201, 1205, 1206, 1207, 1208, 1209}));
    // Positions 1 and 5 are ids 1205 and 1209, entries shown with a fixed text.
    EXPECT_STREQ(speedForm[1].literal, "Scan 1 - 36");
    EXPECT_STREQ(speedForm[5].literal, "Scan ....");
    EXPECT_EQ(Ids(ImageAdjustMenuEntries()), (std::vector<int>{1500, 1501, 1502}));
}

// Model 60 gets no film label and the short "120 Film-" holder form, holder 0 gets no holder
// label, and the index picks the format, e.g. 9 gives "6 x 12".
TEST_F(ToolTables, FilmAndHolderLabels)
{
    const struct {
        int model, holder, type, brand, term, index;
        const char *film, *holderLabel;
    } cases[] = {
        {64, 2, 0, 0, 0, 5, "Generic Positive", "120 Positive - 6 x 7"},
        {64, 3, 1, 2, 3, 9, "Fuji 800", "120 Negative - 6 x 12"},
        {64, 1, 2, 1, 0, 5, "Kodak T400CN", " Black and white"},
        {60, 2, 1, 2, 3, 1, "", "120 Film-6 x 4.5"},
        {60, 0, 1, 2, 3, 1, "", ""},
    };
    for (const auto& c : cases) {
        // The expected holder label is streamed so that a failing row can be told apart.
        EXPECT_EQ(FilmLabelText(c.model, c.type, c.brand, c.term, kEnglish), wxString::FromUTF8(c.film)) << c.holderLabel;
        EXPECT_EQ(HolderLabelText(c.model, c.holder, c.type, c.index, kEnglish), wxString::FromUTF8(c.holderLabel));
    }
}

TEST(ToolTablesPlain, ScanModeZoomAndPaging)
{
    // A second argument of 1 always gives 3; with 0, model 81 gives 0 and model 77 gives 1.
    EXPECT_EQ(ScanModeFor(81, 1), 3);
    EXPECT_EQ(ScanModeFor(81, 0), 0);
    EXPECT_EQ(ScanModeFor(77, 1), 3);
    EXPECT_EQ(ScanModeFor(77, 0), 1);

    // Zoom steps stay between 1 and 3: going down from 1 or up from 3 leaves the step unchanged.
    EXPECT_EQ(ZoomStep(1, -1), 1);
    EXPECT_EQ(ZoomStep(2, 1), 3);
    EXPECT_EQ(ZoomStep(3, 1), 3);

    // Pages start at multiples of six, so current 8 gives first 6. Previous moves the current
    // frame back by six and stops at 0, so 8 goes to 2. Next goes to the following page start but
    // no further than count - 1, so 8 of 12 goes to 11 and 3 of 12 goes to 6. With no current
    // frame (-1) and no frames, previous and next stay at -1.
    const struct {
        int current, count, first, previous, next;
    } pages[] = {
        {-1, 0, 0, -1, -1},
        {0, 7, 0, 0, 6},
        {3, 7, 0, 0, 6},
        {6, 7, 6, 0, 6},   // the last page stays
        {8, 12, 6, 2, 11},
        {3, 12, 0, 0, 6},
        {0, 6, 0, 0, 5},   // never beyond the last frame
    };
    for (const auto& p : pages) {
        EXPECT_EQ(ThumbnailPageFirst(p.current), p.first) << p.current;
        EXPECT_EQ(ThumbnailPreviousPage(p.current), p.previous) << p.current;
        EXPECT_EQ(ThumbnailNextPage(p.current, p.count), p.next) << p.current << " of " << p.count;
    }
}

// The four numbered fields are formats in most languages and labels followed by the number in a
// fixed form in Japanese and Simplified Chinese.
TEST_F(ToolTables, StatusTextsPerLanguage)
{
    // Each row holds the texts expected for the fixed arguments below: exposure 100/101/101, zoom
    // 300, frame 7, two selections and colour 1/2/3.
    const struct {
        const char* language;
        const char *exposure, *zoom, *location, *selection, *colour;
    } cases[] = {
        {"English", "Exposure R:100% G:101% B:101%", "Zoom: 300%", "Frame: 7", "Selections: 2", "R:1 G:2 B:3"},
        {"German", "Belichtung R:100% G:101% B:101%", "Zoom: 300%", "Bild: 7", "Auswahlen: 2", "R:1 G:2 B:3"},
        {"Japanese", "露出: R:100% G:101% B:101%", "ズーム:300%", "コマ:7", "選択範囲:2", "赤:1 緑:2 青:3"},
        {"Simplified Chinese", "曝光: R:100% G:101% B:101%", "缩放:300%", "画面:7", "选区:2", "红:1 绿:2 蓝:3"},
    };
    for (const auto& c : cases) {
        tooltest::UseLanguage(c.language);
        // Stops the test if the switch failed, since the remaining checks would then compare
        // another language's texts.
        ASSERT_EQ(g_strLang, c.language);
        EXPECT_EQ(StatusExposureText(100, 101, 101), wxString::FromUTF8(c.exposure)) << c.language;
        EXPECT_EQ(StatusZoomText(300), wxString::FromUTF8(c.zoom)) << c.language;
        EXPECT_EQ(StatusLocationText(7), wxString::FromUTF8(c.location)) << c.language;
        EXPECT_EQ(StatusSelectionText(2), wxString::FromUTF8(c.selection)) << c.language;
        EXPECT_EQ(StatusColorText(1, 2, 3), wxString::FromUTF8(c.colour)) << c.language;
        // The mouse position text is the same in every language.
        EXPECT_EQ(StatusMouseText(40, 50), "X:40 Y:50") << c.language;
    }
}

// Every language has a text for each key the panels show (tool tips, menu entries, film types).
TEST_F(ToolTables, EveryLanguageHasThePanelsTexts)
{
    // Keys the panels look up directly; the film type keys and the keys of every control and menu
    // form are added below.
    std::vector<std::string> keys = {"Base_Generic", "Base_120FilmSize", "Dialog_ThumbnailPanel",
                                     "Dialog_ThumbnailPanel_Total", "Tool_Func_Select", "Base_ZoomIn", "Base_ZoomOut",
                                     "Tool_Func_Rotate90Left", "Tool_Func_Rotate90Right", "Tool_Func_FlipHorizontal",
                                     "Tool_Func_FlipVertical", "Base_Revert"};
    for (const FilmTreeType& t : FilmCatalogueTree())
        keys.push_back(t.key);
    // Builds model 64 configs with frame position and sharing on, for both holder kinds and both
    // scan modes, so the keys of every control and menu those configs show are collected. A key
    // may be added more than once, which only repeats its check.
    for (bool eject : {false, true}) {
        for (int scanMode : {0, 1}) {
            const ToolMainConfig config{64, true, eject, true, scanMode};
            // Positive ids skip the separators, and the first test skips controls whose tooltip
            // key is empty; the dereference needs a non-null key for every control.
            for (int control : ToolMainControls(config))
                if (control > 0 && *ToolMainTooltipKey(control))
                    keys.push_back(ToolMainTooltipKey(control));
            for (const auto& entries : {PrescanMenuEntries(config), ScanMenuEntries(config), ImageAdjustMenuEntries()})
                for (const ToolMenuEntry& e : entries)
                    if (e.key)
                        keys.push_back(e.key);
        }
    }
    // Switching the language changes g_pLang, which GetText then reads for every collected key.
    for (int i = 0; i < kLanguageCount; ++i) {
        tooltest::UseLanguage(LanguageName(i));
        for (const std::string& key : keys)
            EXPECT_FALSE(g_pLang->GetText(key).empty()) << key << " in " << LanguageName(i);
    }
}

}  // namespace
