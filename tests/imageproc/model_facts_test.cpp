// The model table: every row's folder, library model and film base, and for every flag the exact
// set of codes that have it (codes 0 to 299; codes without a row behave as "any other").
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "imageproc/model_facts.h"

namespace {
using F = IPModelFacts;

// Each listed code must resolve through IPModelFor to these values. The codes 0, 1, 45, 50, 94 and
// 299 have no row of their own and must resolve to the same KV10, library model 4 defaults as 60.
TEST(ModelFacts, FoldersLibraryModelsAndFilmBase)
{
    struct Case {
        std::set<int> codes;
        const char* folder;
        int libraryModel;
        int r, g, b;  // 0, 0, 0: the current triple is kept
        int baseResolution;
    } cases[] = {
        {{44}, "KV13", 10, 139, 140, 137, 0},          {{46}, "KV16", 9, 137, 139, 133, 0},
        {{48}, "KV16", 9, 137, 139, 133, 3600},        {{47}, "KV12", 7, 139, 140, 137, 0},
        {{49}, "KV14", 6, 139, 140, 137, 0},           {{54}, "KV15", 8, 136, 143, 135, 0},
        {{65}, "KV15", 8, 136, 143, 135, 3600},        {{58, 85, 89}, "KV11", 5, 0, 0, 0, 5000},
        {{70, 71}, "KV17", 11, 136, 143, 135, 5000},   {{72}, "KV19", 12, 136, 143, 135, 5000},
        {{77, 83, 84}, "KV26", 13, 100, 100, 100, 5000}, {{81}, "KV21", 14, 139, 140, 137, 0},
        {{87}, "KV25", 15, 136, 140, 135, 3600},       {{88}, "KV22", 18, 139, 140, 137, 1800},
        {{90}, "KV18", 16, 136, 143, 135, 5000},       {{91}, "KV20", 17, 136, 143, 135, 5000},
        {{92}, "KV23", 19, 136, 143, 135, 3600},       {{93}, "KV24", 20, 140, 140, 140, 5000},
        {{60}, "KV10", 4, 0, 0, 0, 0},                 {{61, 64, 66, 67, 86}, "KV10", 4, 0, 0, 0, 3200},
        {{0, 1, 45, 50, 94, 299}, "KV10", 4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (int code : c.codes) {
            SCOPED_TRACE(code);
            const IPModelFacts& m = IPModelFor(code);
            EXPECT_STREQ(m.folder, c.folder);
            EXPECT_EQ(m.libraryModel, c.libraryModel);
            // A case with r = 0 expects no film base, so codes 58, 85, 89, 60, 61 and the codes
            // without a row must all report hasFilmBase false.
            EXPECT_EQ(m.hasFilmBase, c.r != 0);
            if (m.hasFilmBase) {
                EXPECT_EQ(m.filmBase[0], c.r);
                EXPECT_EQ(m.filmBase[1], c.g);
                EXPECT_EQ(m.filmBase[2], c.b);
            }
            // Codes with no base resolution expect exactly 0.
            EXPECT_EQ(m.baseResolution, c.baseResolution);
            // The KV26 models read the V2 balance and colour tuning from KV12, the auto-crop tuning
            // from KV17.
            const bool kv26 = std::string(c.folder) == "KV26";
            EXPECT_STREQ(m.V2TuningFolder(), kv26 ? "KV12" : c.folder);
            EXPECT_STREQ(m.AutoCropFolder(), kv26 ? "KV17" : c.folder);
        }
    }
}

TEST(ModelFacts, EveryFlagBelongsToExactlyItsModels)
{
    // Used with others = true: GemRoc must hold for every code from 0 to 299 outside this set,
    // including codes with no row.
    const std::set<int> noGemRoc = {58, 60, 61, 64, 65, 66, 67, 70, 71, 72, 77, 81, 83, 84, 85, 86, 87};
    // Used with others = true for NativeResolution, so only these interpolating codes lack it.
    const std::set<int> interpolating = {48, 49, 58, 61, 64, 65, 66, 67, 70, 71, 72, 77, 83, 84, 85, 86, 87, 88, 89,
                                         90, 91, 92, 93};
    // Codes with a row of their own and a library model other than 4.
    const std::set<int> withRow = {44, 46, 47, 48, 49, 54, 58, 65, 70, 71, 72, 77,
                                   81, 83, 84, 85, 87, 88, 89, 90, 91, 92, 93};
    struct Case {
        const char* name;
        F::Flag flag;
        std::set<int> codes;
        bool others = false;  // true: every code except `codes` has the flag
    } cases[] = {
        {"FilmStepsSwapped", F::FilmStepsSwapped, {72, 91, 93}},
        {"DottedVersion", F::DottedVersion, {81}},
        {"FirmwareFromFile", F::FirmwareFromFile, {81}},
        {"AnyFirmwareImage", F::AnyFirmwareImage, {81}},
        {"ScanArgumentByte", F::ScanArgumentByte, {88}},
        {"HolderKindFromInsertion", F::HolderKindFromInsertion, {60, 61, 64, 66, 67}},
        {"DMinMenu", F::DMinMenu, {46, 48, 54, 65, 70, 71}},
        {"UserManual", F::UserManual, {77}},
        {"HardwareErrorCheck", F::HardwareErrorCheck, {77}},
        {"SpeedMode", F::SpeedMode, {81}},
        {"GemRoc", F::GemRoc, noGemRoc, true},
        {"SharingEdition", F::SharingEdition, {70, 71, 72}},
        {"AutoCalibrate", F::AutoCalibrate, {60, 61, 64, 66, 67, 86}},
        {"HardwareFlag", F::HardwareFlag, {58, 60, 61, 64, 66, 67}},
        {"FilmCatalogue", F::FilmCatalogue, {64}},
        {"Rotates", F::Rotates, {47, 58, 81, 85, 88, 89}},
        {"InfraredA", F::InfraredA, {60, 61, 64, 66, 67, 86}},
        {"InfraredB", F::InfraredB, {65, 70, 71, 72, 90, 91, 92, 93}},
        {"Infrared16Bit", F::Infrared16Bit, {72, 91, 93}},
        {"TwoPassInfrared", F::TwoPassInfrared, {93}},
        {"Tone", F::Tone, {90, 91, 92, 93}},
        {"DMinSetting", F::DMinSetting, {46, 48, 54, 65, 70, 71, 90, 92}},
        {"DetectFramesOnColour", F::DetectFramesOnColour, {81}},
        {"PositionCheck", F::PositionCheck, {89}},
        {"NativeResolution", F::NativeResolution, interpolating, true},
        {"Cap5000", F::Cap5000, {77, 83, 84}},
        {"InterpolateVertical", F::InterpolateVertical, {58, 85, 89}},
        {"InterpolateWidthMax2", F::InterpolateWidthMax2, {90, 91, 93}},
        {"Interpolate3600", F::Interpolate3600, {49}},
        {"ResampleAfterScan", F::ResampleAfterScan, {88}},
        {"MedianInSpeedMode", F::MedianInSpeedMode, {88}},
        {"BalanceV3", F::BalanceV3, {87, 90, 91, 92, 93}},
        {"ExposureOnInsetFrame", F::ExposureOnInsetFrame, {93}},
        {"ExposurePositiveDarkLevel", F::ExposurePositiveDarkLevel, {47, 58, 81, 85, 88, 89}},
        {"AutoCropByHolder", F::AutoCropByHolder, withRow, true},
        {"AutoCropNegativeAsPositive", F::AutoCropNegativeAsPositive, {58, 85, 88, 89}},
        {"AutoCropStripFrame", F::AutoCropStripFrame, {47, 58, 81, 85, 88, 89}},
        {"AutoCropWholePicture", F::AutoCropWholePicture, {87}},
        {"AutoCropInset5", F::AutoCropInset5, {93}},
        {"AutoCropFixedStrip", F::AutoCropFixedStrip, {58, 85, 88, 89}},
        {"FirmwareFamilyShared", F::FirmwareFamilyShared, {60, 61, 64, 66, 67, 70, 71}},
    };
    // Collects every flag value tested so far.
    uint64_t all = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags are combined as bit masks; a bit already present in all means two cases test the
        // same flag.
        EXPECT_EQ(all & c.flag, 0u) << "flag listed twice";
        all |= c.flag;
        // The XOR flips the expectation for "others" cases. For GemRoc, code 58 is in the set, so
        // true != true gives false; code 0 is not, so it gives true.
        for (int code = 0; code < 300; ++code)
            EXPECT_EQ(IPModelHas(code, c.flag), (c.codes.count(code) != 0) != c.others) << code;
    }
    // Every flag a row uses is pinned above.
    int count = 0;
    // Any row flag outside all would be a flag that none of the cases above checks.
    const IPModelFacts* rows = IPModelRows(count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(rows[i].flags & ~all, 0u) << rows[i].code;
    // These agree with the tables above: 87 has BalanceV3 but not Tone, 90 has both, and 44 has
    // neither.
    EXPECT_TRUE(IPModelFor(87).V3WithoutTone());
    EXPECT_FALSE(IPModelFor(90).V3WithoutTone());
    EXPECT_FALSE(IPModelFor(44).V3WithoutTone());
}

// One row per code, the "any other" row last.
TEST(ModelFacts, OneRowPerCode)
{
    int count = 0;
    const IPModelFacts* rows = IPModelRows(count);
    // At least one row with a code, besides the final catch-all row.
    ASSERT_GT(count, 1);
    // The last row carries code 0; the codes with no row of their own resolve to it.
    EXPECT_EQ(rows[count - 1].code, 0);
    std::set<int> seen;
    for (int i = 0; i + 1 < count; ++i) {
        // Every row before it has a positive code, and no code appears twice.
        EXPECT_GT(rows[i].code, 0);
        EXPECT_TRUE(seen.insert(rows[i].code).second) << rows[i].code;
        // Comparing addresses shows IPModelFor hands back the table row itself for each code that
        // has one.
        EXPECT_EQ(&IPModelFor(rows[i].code), &rows[i]);
    }
}

}  // namespace
