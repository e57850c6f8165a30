// Film terms: the .ft reader's keys and error rules, building film terms (grey table for
// "Generic B&W"), the lists, name rules and result codes, composition, the catalogue names, and the
// film terms shipped under data/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "imageproc/film_term.h"
#include "imageproc/image_process.h"
#include "imageproc/ip_curve.h"
#include "test_util.h"

namespace {
// A small film term: the LUT list is short (the rest of the curves stays 0) unless `lut` is given.
std::string Ft(const std::string& name, const std::string& extra = "", const std::string& lut = "FilmLut 1 2 3 4 5 6;\n")
{
    // The extra lines go between the class line and the curve list, so a bad key always comes
    // before the curves. The leading "# comment" and "Version" lines run through every case.
    return "# comment\nVersion 1.0;\nFilmName " + name + ";\nFilmClass NEG;\n" + extra + lut;
}

// Film term whose curves are v -> 65535 - v (red), v / 2 (green), v (blue).
std::string FullFt(const std::string& name)
{
    // 65536 lines of three numbers give 196,608 values, the count the reader needs for a full
    // file. For example, i = 10 gives red 65525, green 5 and blue 10.
    std::string s = "FilmName " + name + ";\nFilmLut\n";
    for (int i = 0; i < 65536; ++i) {
        s += std::to_string(65535 - i) + " " + std::to_string(i / 2) + " " + std::to_string(i);
        // Ending a line every 32 triples makes the reader collect one list across many lines. It
        // also keeps each line short.
        s += (i % 32 == 31) ? "\n" : " ";
    }
    return s + ";\n";
}

// Writes the text to a.ft in a fresh temporary folder, reads it with r and returns ReadFile's
// result. On failure it also checks that the error report went to standard error.
bool Parse(const std::string& text, CIP_FilmTermReader& r)
{
    qtest::TempDir d;
    qtest::WriteFile(d / "a.ft", text);
    // Both streams are captured before ReadFile, so the stdout check covers everything the reader
    // prints.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = r.ReadFile((d / "a.ft").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // Standard output carries the command-line tool's JSON: the report goes to standard error.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (!ok) {
        EXPECT_NE(err.find("The ft file format is error."), std::string::npos);
    }
    return ok;
}
}  // namespace

TEST(FilmTermReader, KeysAndValues)
{
    CIP_FilmTermReader r;
    // Keys are given in mixed case and split across lines. Values use commas, tabs and blanks as
    // separators. "b&&w" doubles the ampersand, because a single one is rejected in the next test.
    // ColorBit has no ';' here.
    ASSERT_TRUE(Parse("VERSION 2.5;\nfilmname   \tFuji\n 400;\nfilmclass b&&w;\n# mid comment\nColorBit 16\n"
                      "DMinValue 139,140\t137;\nCreationDate 12312025;\nFilmBalance 90 100 110;\nFilmLevel 5, 6;\n"
                      "FilmMatG 0.1 0.2 0.3 0.4;\nFilmDefalut 240;\nFilmMfgr Fuji;\nFilmLut 10 20\n30,\n40 50 60\n;\n\n",
                      r));
    EXPECT_STREQ(r.m_strVersion.c_str(), "2.5");
    // The name's second line is joined to the first with one blank.
    EXPECT_STREQ(r.m_strFilmName.c_str(), "Fuji 400");
    EXPECT_EQ(r.m_nFilmClass, 3);
    EXPECT_EQ(r.m_nColorBits, 16);
    EXPECT_FLOAT_EQ(r.m_fDMin[1], 140);
    // 12312025 is split into fields: index 0 holds 12 and index 2 holds 2025.
    EXPECT_EQ(r.m_nCreationDate[0], 12);
    EXPECT_EQ(r.m_nCreationDate[2], 2025);
    EXPECT_EQ(r.m_nFilmBalance[2], 110);
    EXPECT_EQ(r.m_nFilmLevel[1], 6);
    // Only two levels are given, so the third keeps its default of -1.
    EXPECT_EQ(r.m_nFilmLevel[2], -1);
    EXPECT_FLOAT_EQ(r.m_fMatrix[1][3], 0.4f);
    EXPECT_EQ(r.m_nFilmDefault, 240);
    // The six curve values are read across three lines and a comma. Entry 6 keeps 0, as in Ft's
    // short curve list.
    EXPECT_EQ(r.m_nValuesRead, 6);
    EXPECT_FLOAT_EQ(r.m_pValues[5], 60);
    EXPECT_FLOAT_EQ(r.m_pValues[6], 0);
    CIP_FilmTermReader defaults;
    EXPECT_EQ(defaults.m_nFilmDefault, 250);
    EXPECT_EQ(defaults.m_nFilmLevel[0], -1);
}

// Each case must make ReadFile fail, and Parse then also finds the error report on standard error.
TEST(FilmTermReader, FormatErrorsRejectTheWholeFile)
{
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"unknown key", Ft("A", "Colour 3;\n")},
        {"single ampersand", Ft("A", "FilmClass B&W;\n")},
        {"unknown class", Ft("A", "FilmClass SLIDE;\n")},
        {"list without ;", Ft("A", "DMinValue 1 2 3\n")},
        {"balance word", Ft("A", "FilmBalance 1 x 3;\n")},
        {"lut without ;", Ft("A", "", "FilmLut 1 2 3\n4 5 6\n")},
        {"too many numbers", FullFt("A") + "FilmLut 7;\n"},
        {"matrix of five", Ft("A", "FilmMatR 1 2 3 4 5;\n")},
        {"10 MB line", Ft("A", std::string(10 << 20, 'z') + "\n")},
        {"binary", std::string("\x01\x02\x03\xff", 4)},
        {"key after a blank", Ft("A", " ColorBit 8;\n")},
        // Integer fields refuse numbers that have no integer (found by fuzzing).
        {"balance nan", Ft("A", "FilmBalance 100, 0 nan;\n")},
        {"balance beyond 32 bits", Ft("A", "FilmBalance 1e10 100 100;\n")},
        {"level -inf", Ft("A", "FilmLevel -inf;\n")},
        // Without curve values every sample would become 0: a black picture reported as success.
        {"header without curves", Ft("A", "", "")},
        {"empty curve list", Ft("A", "", "FilmLut\n;\n")},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        CIP_FilmTermReader r;
        EXPECT_FALSE(Parse(c.text, r));
    }
    CIP_FilmTermReader r;
    // A missing file fails without going through Parse, because no file is ever written.
    EXPECT_FALSE(r.ReadFile("/nonexistent/x.ft"));
    // Exactly 196,608 numbers is fine.
    CIP_FilmTermReader full;
    // FullFt holds exactly kCurveValues numbers and is accepted. Appending one more FilmLut, as in
    // the "too many numbers" case, makes it fail.
    EXPECT_TRUE(Parse(FullFt("A"), full));
    EXPECT_EQ(full.m_nValuesRead, CIP_FilmTermReader::kCurveValues);
}

TEST(FilmTermReader, GreyTableForGenericBW)
{
    // The lower-case "generic b&w" still counts as grey, so the name is matched without regard to
    // case.
    for (const char* name : {"generic b&w", "Other"}) {
        auto r = std::make_unique<CIP_FilmTermReader>();
        ASSERT_TRUE(Parse(FullFt(name), *r));
        // The film term takes ownership of the reader.
        OrvikIPFilmTerm ft("x", std::move(r));
        const bool grey = std::string(name) == "generic b&w";
        EXPECT_EQ(ft.IsGrey(), grey);
        // Red always follows 65535 - v: entry 10 is 65525.
        EXPECT_EQ(ft.Table(0)[10], 65525);
        // In the grey table, green and blue copy red's 65525. Otherwise they keep their own
        // curves: 10 / 2 = 5 and 10.
        EXPECT_EQ(ft.Table(1)[10], grey ? 65525 : 5);
        EXPECT_EQ(ft.Table(2)[10], grey ? 65525 : 10);
    }
}

// Each test gets a fresh temporary folder that serves as both the data folder and the work folder.
// The catalogue subfolder is created under KV10, the folder the model codes used here read from.
class FilmTermLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = std::make_unique<CIP_ImageProcess>();
        ip->SetDataDir(dir.path() + "/data/");
        g_strIPWorkDir = dir.path();
        std::filesystem::create_directories(dir / "data/KV10/TB2 FilmTerm");
    }
    // Clearing the work folder keeps later tests from writing error files into a folder that is
    // about to be removed.
    void TearDown() override { g_strIPWorkDir.clear(); }
    qtest::TempDir dir;
    std::unique_ptr<CIP_ImageProcess> ip;
};

TEST_F(FilmTermLists, LoadApplyComposeAndResultCodes)
{
    qtest::WriteFile(dir / "data/KV10/Generic Negative.ft", FullFt("Generic Negative"));
    qtest::WriteFile(dir / "data/KV10/broken.ft", Ft("Broken", "Nonsense;\n"));
    qtest::WriteFile(dir / "data/KV10/notes.txt", "not a film term");
    ip->SetModelCode(45);
    ip->SetFilmType(1);
    // Before BuildFilmTermPathList there is nothing to choose from, so the call returns 4.
    EXPECT_EQ(ip->FilmTermGamma("x", 0, "y"), 4);  // empty list
    // The two .ft files are listed and notes.txt is not.
    ASSERT_EQ(ip->BuildFilmTermPathList(), 2);
    testing::internal::CaptureStdout();
    // Only one file loads. broken.ft's unknown key is logged to FilmTermError.txt in the work
    // folder.
    EXPECT_EQ(ip->LoadStandardFilmTerms(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(qtest::ReadFile(dir / "FilmTermError.txt").find("pFTReader->ReadFile(szFilename) error : "),
              std::string::npos);

    // A 2 x 1 picture of 16-bit samples: three channels interleaved, six samples in all.
    RawGeometry() = IPRawGeometryT{2, 1, 0, 0, 16};
    qtest::WriteFile(dir / "in.raw", qtest::Pack16({100, 200, 300, 1000, 2000, 3000}));
    std::string name;
    EXPECT_EQ(ip->FilmTermGamma((dir / "in.raw").c_str(), 0, (dir / "out.raw").c_str(), &name), 0);
    EXPECT_EQ(name, "Generic Negative");
    // Red 100 becomes 65535 - 100 = 65435, green 200 becomes 200 / 2 = 100, and blue 300 stays
    // 300. The second pixel goes the same way: 1000 becomes 64535, 2000 becomes 1000, 3000 stays
    // 3000.
    EXPECT_EQ(qtest::Unpack16(qtest::ReadBytes(dir / "out.raw")),
              (std::vector<uint16_t>{65435, 100, 300, 64535, 1000, 3000}));
    // A missing input returns 2, and an output in a folder that does not exist returns 3.
    EXPECT_EQ(ip->FilmTermGamma((dir / "none.raw").c_str(), 0, (dir / "o.raw").c_str()), 2);
    EXPECT_EQ(ip->FilmTermGamma((dir / "in.raw").c_str(), 0, (dir / "no/such/dir/o.raw").c_str()), 3);
    // Kind 1 asks for "Default Negative", which is not loaded, so the call returns 1. The name is
    // still reported.
    EXPECT_EQ(ip->FilmTermGamma((dir / "in.raw").c_str(), 1, (dir / "o.raw").c_str(), &name), 1);
    EXPECT_EQ(name, "Default Negative");

    // Tables filled with 7 show the curve directly: red becomes 65535 - 7 = 65528 and green
    // becomes 7 / 2 = 3.
    std::vector<uint16_t> r(65536, 7), g(65536, 7), b(65536, 7);
    EXPECT_TRUE(ip->ComposeFilmTerm(r.data(), g.data(), b.data(), 0));
    EXPECT_EQ(r[0], 65528);
    EXPECT_EQ(g[0], 3);
    // Index 4 has no loaded film term, so the call returns false and leaves the tables as they
    // were.
    EXPECT_FALSE(ip->ComposeFilmTerm(r.data(), g.data(), b.data(), 4));
    EXPECT_EQ(r[0], 65528);  // unchanged
    ip->ClearFilmTerms();
    EXPECT_TRUE(ip->m_vStandardFilmTerms.empty());
    EXPECT_TRUE(ip->m_vFilmTermPaths.empty());
    // Resets the global state, including RawGeometry, that this test changed.
    IPResetState();
}

// A copy of the analysis (a scan finishing one frame while the next frame's prescan analyses into
// the original) keeps what the original had when it was copied: film terms, tables and exposure
// values; changes to either side do not reach the other.
TEST_F(FilmTermLists, ACopyOfTheAnalysisIsDetachedFromTheOriginal)
{
    qtest::WriteFile(dir / "data/KV10/Generic Negative.ft", FullFt("Generic Negative"));
    ip->SetModelCode(45);
    ip->SetFilmType(1);
    ASSERT_EQ(ip->BuildFilmTermPathList(), 1);
    ASSERT_EQ(ip->LoadStandardFilmTerms(), 1);
    // The saved tables are set to the inverse curve, so the copy's tables can be told apart once
    // the original's red table is zeroed.
    for (int i = 0; i < 65536; ++i)
        ip->m_tSaveRed[i] = ip->m_tSaveGreen[i] = ip->m_tSaveBlue[i] = static_cast<uint16_t>(65535 - i);
    int32_t device[3] = {101, 102, 103};
    // The original is bound to a caller's array of three exposure values.
    ip->BindExposureValues(device);

    const std::unique_ptr<CIP_ImageProcess> copy = ip->Clone();
    // After the copy is taken, the original loses its film terms, its red table and its device
    // value. The checks below look for none of this in the copy.
    ip->ClearFilmTerms();
    std::fill(std::begin(ip->m_tSaveRed), std::end(ip->m_tSaveRed), 0);
    device[0] = 1;

    std::vector<uint16_t> r(65536, 7), g(65536, 7), b(65536, 7);
    EXPECT_TRUE(copy->ComposeFilmTerm(r.data(), g.data(), b.data(), 0));
    EXPECT_EQ(r[0], 65528);
    // The original has no film terms left, so composing at index 0 fails.
    EXPECT_FALSE(ip->ComposeFilmTerm(r.data(), g.data(), b.data(), 0));
    std::vector<uint16_t> id(65536);
    for (int i = 0; i < 65536; ++i)
        id[i] = static_cast<uint16_t>(i);
    std::vector<uint16_t> cr = id, cg = id, cb = id;
    // Identity input turns into the copy's saved table: entry 100 gives 65535 - 100 = 65435, even
    // though the original's red table is now 0.
    copy->ComposeTables(cr.data(), cg.data(), cb.data());
    EXPECT_EQ(cr[100], 65435);
    // The copy still holds 101, although device[0] has since been set to 1.
    EXPECT_EQ(copy->ExposureValues()[0], 101);
    copy->ExposureValues()[1] = 7;
    EXPECT_EQ(device[1], 102);
    // Unbinds before device, a stack array, goes out of scope.
    ip->BindExposureValues(nullptr);
}

TEST_F(FilmTermLists, NamesByKind)
{
    // Kind 0 builds a generic name from the film type, model code, S-curve choice and
    // over-exposure flag. Kinds 1 to 4 give fixed names by film type. Kind 5 gives an empty name.
    // With model code 45 no suffix is added, even when the flags are set.
    struct Case {
        int code, filmType, kind, scurve;
        bool over;
        const char* name;
    } cases[] = {
        {45, 0, 0, 0, false, "Generic Positive"},
        {45, 1, 0, 1, true, "Generic Negative"},
        {90, 1, 0, 2, true, "Generic Negative_Blue_OverExpo"},
        {87, 2, 0, 1, false, "Generic Negative_Red"},
        {93, 1, 0, 0, false, "Generic Negative_Default"},
        {93, 1, 0, 0, true, "Generic Negative_Default_OverExpo"},
        {45, 0, 1, 0, false, "Default Positive"},
        {45, 2, 1, 0, false, "Default Negative"},
        {45, 0, 2, 0, false, "Generic Positive 2"},
        {45, 0, 3, 0, false, "Default Positive 2"},
        {45, 2, 4, 0, false, "Dark BW"},
        {45, 0, 5, 0, false, ""},
    };
    for (const auto& c : cases) {
        ip->SetModelCode(c.code);
        ip->SetFilmType(c.filmType);
        // The S-curve and over-exposure flags are fields set directly, not through a setter.
        ip->m_iS_Curve = c.scurve;
        ip->m_bIsOverExposure = c.over;
        EXPECT_EQ(ip->FilmTermName(c.kind), c.name);
    }
}

TEST_F(FilmTermLists, CatalogueFilmTerm)
{
    qtest::WriteFile(dir / "data/KV10/TB2 FilmTerm/Fuji 400.ft", FullFt("Fuji 400"));
    ip->SetModelCode(64);
    ip->SetFilmType(1);
    // The chosen catalogue film is looked up under "TB2 FilmTerm".
    ip->m_strChosenFilm = "Fuji 400";
    std::vector<uint16_t> r(65536, 7), g(65536, 7), b(65536, 7);
    // A chosen film is ignored until m_bCatalogueInUse is set.
    EXPECT_FALSE(ip->ComposeCatalogueFilmTerm(r.data(), g.data(), b.data()));  // selection not in use
    ip->m_bCatalogueInUse = true;
    EXPECT_TRUE(ip->ComposeCatalogueFilmTerm(r.data(), g.data(), b.data()));
    // Fuji 400 uses FullFt's curves, so red 7 becomes 65528.
    EXPECT_EQ(r[0], 65528);
    ip->SetFilmType(0);
    EXPECT_FALSE(ip->ComposeCatalogueFilmTerm(r.data(), g.data(), b.data()));  // positive film
    // A 1 x 1 picture of 8-bit samples, one per channel.
    RawGeometry() = IPRawGeometryT{1, 1, 0, 0, 8};
    qtest::WriteFile(dir / "in.raw", std::vector<uint8_t>{255, 10, 20});
    EXPECT_EQ(ip->FilmTerm((dir / "in.raw").c_str(), (dir / "out.raw").c_str()), 0);
    // Red 255 reads table[65280] = 255, and 255 / 256 = 0. Green 10 reads 1280, giving 5. Blue 20
    // reads 5120, giving 20.
    EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), (std::vector<uint8_t>{0, 5, 20}));  // table[v * 256] / 256
    ip->m_strChosenFilm = "Missing";
    EXPECT_FALSE(ip->LoadCatalogueFilmTerm());
    // With no film term loaded, FilmTerm returns 4.
    EXPECT_EQ(ip->FilmTerm((dir / "in.raw").c_str(), (dir / "out.raw").c_str()), 4);
    IPResetState();
}

TEST(FilmCatalogue, Names)
{
    const struct {
        int type, brand, film;
        const char* name;
    } cases[] = {
        {1, 0, 0, "Base_Generic Base_Negative"}, {1, 1, 2, "Agfa 400"},      {1, 2, 5, "Fuji NPS 160"},
        {1, 3, 7, "Kodak Portra 160 NC"},        {1, 4, 0, "Konica 100"},    {1, 5, 2, "Ferrania 400"},
        {2, 0, 0, "Base_Generic Base_BW"},       {2, 1, 0, "Kodak T400CN"},  {2, 2, 0, "Ilford XP2 400"},
        {0, 0, 0, "Base_Generic Base_Positive"}, {0, 1, 0, ""},              {1, 6, 0, ""},
        {1, 3, 8, ""},                           {2, 1, 1, ""},              {3, 0, 0, ""},
        {1, -1, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFilmName(c.type, c.brand, c.film), c.name) << c.type << c.brand << c.film;
    // The base entry is made of two keys, each passed through the translator and joined with a
    // blank.
    EXPECT_EQ(GetFilmName(1, 0, 0, [](const std::string& k) { return k == "Base_Generic" ? "Generic" : "Negative"; }),
              "Generic Negative");
    // The brand list is checked on its own: index 2 for type 2 is spelled as shown.
    EXPECT_EQ(GetFilmBrands(2)[2], "IIford");
}

// Every name the kind rules can ask for is shipped in every model folder; the curves are real:
// negatives fall (they invert), positives rise, the variants differ.
TEST(ShippedFilmTerms, EveryFolderHoldsEveryNameAndCurvesAreReal)
{
    // The shipped data folder sits under the folder that the build passes in as
    // QUORIN_TEST_BIN_DIR.
    const std::string data = std::string(QUORIN_TEST_BIN_DIR) + "/data/";
    const char* folders[] = {"KV10", "KV11", "KV12", "KV13", "KV14", "KV15", "KV16", "KV17", "KV18",
                             "KV19", "KV20", "KV21", "KV22", "KV23", "KV24", "KV25", "KV26"};
    const char* names[] = {"Generic Positive", "Generic Negative", "Generic Negative_Red", "Generic Negative_Blue",
                           "Generic Negative_Default", "Generic Negative_Red_OverExpo",
                           "Generic Negative_Blue_OverExpo", "Generic Negative_Default_OverExpo",
                           "Default Positive", "Default Negative", "Generic Positive 2", "Default Positive 2",
                           "Dark BW", "Generic B&W"};
    for (const char* f : folders) {
        for (const char* n : names)
            EXPECT_TRUE(std::filesystem::is_regular_file(data + f + "/" + n + ".ft")) << f << "/" << n;
        // Every name GetFilmName gives for types 1 and 2, brands 1 to 5 and films 0 to 7 must
        // exist in each folder's catalogue.
        for (int type = 1; type <= 2; ++type)
            for (int brand = 1; brand < 6; ++brand)
                for (int film = 0; film < 8; ++film) {
                    const std::string name = GetFilmName(type, brand, film);
                    if (!name.empty()) {
                        EXPECT_TRUE(std::filesystem::is_regular_file(data + f + "/TB2 FilmTerm/" + name + ".ft")) << name;
                    }
                }
    }
    auto ip = std::make_unique<CIP_ImageProcess>();
    ip->SetDataDir(data);
    ip->SetModelCode(45);
    // 14 is the number of standard names listed above.
    ASSERT_EQ(ip->BuildFilmTermPathList(), 14);
    ASSERT_EQ(ip->LoadStandardFilmTerms(), 14);
    for (const auto& ft : ip->m_vStandardFilmTerms)
        EXPECT_EQ(ft->Reader().m_nValuesRead, CIP_FilmTermReader::kCurveValues) << ft->FilmName();
    // Returns channel c's table of a loaded standard film term by name.
    auto t = [&](const char* name, int c) { return ip->FindStandardFilmTerm(name)->Table(c); };
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(t("Generic Negative", c)[1000], 60000);   // dense negative -> bright
        EXPECT_LT(t("Generic Negative", c)[64000], 2000);   // clear film base -> black
        EXPECT_LT(t("Generic Positive", c)[1000], t("Generic Positive", c)[60000]);
        EXPECT_LT(t("Dark BW", c)[32768], 32768);
    }
    // The default negative follows the dye layers: its blue layer (highest gamma) prints darker.
    EXPECT_LT(t("Default Negative", 2)[40000], t("Default Negative", 0)[40000]);
    EXPECT_LT(t("Generic Negative_Red", 0)[20000], t("Generic Negative", 0)[20000]);
    EXPECT_TRUE(ip->FindStandardFilmTerm("Generic B&W")->IsGrey());
    // An over-exposed negative's term reshapes only the tones above grey: the over-exposure test
    // also flags normal negatives, whose shadows must come out as with the plain term.
    for (const char* kind : {"Default", "Red", "Blue"}) {
        const std::string plain = std::string("Generic Negative_") + kind;
        SCOPED_TRACE(plain);
        for (int c = 0; c < 3; ++c) {
            const uint16_t* p = t(plain.c_str(), c);
            const uint16_t* o = t((plain + "_OverExpo").c_str(), c);
            int reshaped = 0;
            for (int i = 0; i < 65536; i += 61) {
                // 0.46 * 65535 - 2 is about 30144. At or below that output, the over-exposed table
                // stays within 1 of the plain one. Above it, the over-exposed table is never
                // brighter.
                if (p[i] <= 0.46 * 65535 - 2)
                    EXPECT_NEAR(o[i], p[i], 1) << i;
                else
                    EXPECT_LE(o[i], p[i]) << i;
                // Counts sampled entries darkened by more than 1000. Every 61st entry is checked,
                // which is 1075 entries per channel, and at least one must be darkened.
                reshaped += p[i] - o[i] > 1000;
            }
            EXPECT_GT(reshaped, 0);
        }
    }
}
