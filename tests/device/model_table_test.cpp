// The model table and SelectModel.
#include <gtest/gtest.h>

#include "device/model_table.h"
#include "device/orvik_scanner.h"
#include "imageproc/image_process.h"

namespace {

TEST(ModelTable, RowsOfTheTable)
{
    struct Case {
        int code;
        const char* folder;
        int libraryModel;
    } cases[] = {{44, "KV13", 10}, {46, "KV16", 9}, {48, "KV16", 9}, {47, "KV12", 7}, {49, "KV14", 6},
                 {54, "KV15", 8},  {65, "KV15", 8}, {58, "KV11", 5}, {85, "KV11", 5}, {89, "KV11", 5},
                 {70, "KV17", 11}, {71, "KV17", 11}, {72, "KV19", 12}, {77, "KV26", 13}, {83, "KV26", 13},
                 {84, "KV26", 13}, {81, "KV21", 14}, {87, "KV25", 15}, {88, "KV22", 18}, {90, "KV18", 16},
                 {91, "KV20", 17}, {92, "KV23", 19}, {93, "KV24", 20}, {45, "KV10", 4}, {0, "KV10", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const OrvikModelEntry e = LookupModel(c.code);
        EXPECT_STREQ(e.folder, c.folder);
        EXPECT_EQ(e.libraryModel, c.libraryModel);
    }
}

TEST(ModelTable, SelectModelSetsPathsTripleAndControllerDefault)
{
    ResetModelTable();
    int16_t triple[3];
    SelectModel(45);  // unknown: KV10, model 4, start triple kept
    GetModelFilmBaseTriple(triple);
    EXPECT_EQ(triple[0], 133);
    EXPECT_EQ(triple[1], 140);
    EXPECT_EQ(triple[2], 135);
    EXPECT_EQ(g_modelLibrarySettings.strFilmTermPattern, "data/KV10/*.ft");
    EXPECT_EQ(g_modelLibrarySettings.strFilmTermFolder2, "data/KV10/TB2 FilmTerm/");
    EXPECT_EQ(g_modelLibrarySettings.nLibraryModel, 4);

    SelectModel(93);
    SelectModel(58);  // keeps whatever was set before
    GetModelFilmBaseTriple(triple);
    EXPECT_EQ(triple[0], 140);
    EXPECT_EQ(triple[2], 140);
    EXPECT_EQ(g_modelLibrarySettings.nLibraryModel, 5);

    for (int code : {77, 83, 84}) {
        SelectModel(code);
        GetModelFilmBaseTriple(triple);
        EXPECT_EQ(triple[0], 100);
        EXPECT_EQ(g_modelLibrarySettings.strFilmTermPattern, "data/KV26/*.ft");
    }
    EXPECT_EQ(g_modelLibrarySettings.identityTable[200], 200);
    OrvikScanner scanner;  // the controller's film-base default follows the model
    EXPECT_EQ(scanner.m_dmin[0], 100);
    EXPECT_EQ(scanner.m_dmin[1], 100);
    ResetModelTable();
    OrvikScanner fresh;
    EXPECT_EQ(fresh.m_dmin[1], 101);
}

// SelectModel takes the holder kind: the library keeps it as its holder setting and derives the
// holder format code from it (the 120 holders 2 and 3 give 1 and 2), with the frame code as given.
TEST(ModelTable, SelectModelDerivesTheHolderFormatFromTheKind)
{
    IPResetAnalysis();
    const int formats[4] = {0, 0, 1, 2};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(HolderFormatForKind(kind), formats[kind]);
        SelectModel(60, kind, 6);
        EXPECT_EQ(IPAnalysis().m_iHolderSetting, kind);
        EXPECT_EQ(IPAnalysis().m_iHolderFormat, formats[kind]);
        EXPECT_EQ(IPAnalysis().m_iMediumFrame, 6);
        EXPECT_EQ(g_modelLibrarySettings.nHolderFormat, formats[kind]);
    }
    ResetModelTable();
    IPResetAnalysis();
}

// The device table and the analysis library's own table agree on every code, and SelectModel hands
// the model to the analysis object.
TEST(ModelTable, AgreesWithTheAnalysisObject)
{
    IPResetAnalysis();
    for (int code = 0; code < 130; ++code) {
        SCOPED_TRACE(code);
        const OrvikModelEntry e = LookupModel(code);
        EXPECT_STREQ(e.folder, CIP_ImageProcess::ModelFolderForCode(code));
        EXPECT_EQ(e.libraryModel, CIP_ImageProcess::ModelNumberForCode(code));
        int32_t rgb[3];
        const bool has = CIP_ImageProcess::DefaultExposureForCode(code, rgb);
        EXPECT_EQ(e.hasTriple, has);
        if (has && e.hasTriple) {
            EXPECT_EQ(e.triple[0], rgb[0]);
            EXPECT_EQ(e.triple[2], rgb[2]);
        }
    }
    SelectModel(93, 2, 1);
    EXPECT_EQ(IPAnalysis().ModelCode(), 93);
    EXPECT_EQ(IPAnalysis().ModelNumber(), 20);
    EXPECT_EQ(IPAnalysis().ModelFolder(), "KV24");
    ResetModelTable();
    IPResetAnalysis();
}

}  // namespace
