// SelectModel (the table's rows are pinned in tests/imageproc/model_facts_test.cpp).
#include <gtest/gtest.h>

#include "device/model_table.h"
#include "device/orvik_scanner.h"
#include "imageproc/image_process.h"

namespace {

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

// SelectModel hands the model's row to the analysis object.
TEST(ModelTable, SelectModelHandsTheModelToTheAnalysisObject)
{
    IPResetAnalysis();
    SelectModel(93, 2, 1);
    EXPECT_EQ(IPAnalysis().ModelCode(), 93);
    EXPECT_EQ(IPAnalysis().ModelNumber(), 20);
    EXPECT_EQ(IPAnalysis().ModelFolder(), "KV24");
    EXPECT_EQ(&IPAnalysis().Model(), &IPModelFor(93));
    EXPECT_EQ(IPAnalysis().ExposureValues()[0], 140);  // the start exposure is the film-base triple
    ResetModelTable();
    IPResetAnalysis();
}

}  // namespace
