/*
 * Keeps the current film-base triple behind its own mutex and turns a model code into the settings
 * record read by the image-processing side and the analysis object. SelectModel overwrites the
 * triple only for rows with hasFilmBase, so a model without a triple keeps the one the previous
 * model left. The triple is copied out under the lock; the record and the analysis object are then
 * written without it. ResetModelTable restores the start values.
 */
#include "device/model_table.h"

#include <mutex>

#include "device/orvik_scanner.h"
#include "imageproc/image_process.h"
#include "settings/settings.h"

OrvikModelLibrarySettings g_modelLibrarySettings;

namespace {
std::mutex g_tripleLock;
int16_t g_triple[3] = {133, 140, 135};
}  // namespace

void GetModelFilmBaseTriple(int16_t out[3])
{
    std::lock_guard<std::mutex> lock(g_tripleLock);
    for (int i = 0; i < 3; ++i)
        out[i] = g_triple[i];
}

void SelectModel(int modelCode, int32_t holderKind, int32_t mediumFrame)
{
    const int32_t holderFormat = HolderFormatForKind(holderKind);
    const IPModelFacts& e = IPModelFor(modelCode);
    int16_t triple[3];
    {
        std::lock_guard<std::mutex> lock(g_tripleLock);
        // Rows without hasFilmBase leave g_triple as the previous model set it.
        if (e.hasFilmBase)
            for (int i = 0; i < 3; ++i)
                g_triple[i] = e.filmBase[i];
        for (int i = 0; i < 3; ++i)
            triple[i] = g_triple[i];
    }
    OrvikModelLibrarySettings& s = g_modelLibrarySettings;
    s.nModelCode = modelCode;
    s.strFilmTermPattern = std::string("data/") + e.folder + "/*.ft";
    s.strFilmTermFolder2 = std::string("data/") + e.folder + "/TB2 FilmTerm/";
    for (int i = 0; i < 3; ++i)
        s.anStartExposure[i] = triple[i];
    s.nLibraryModel = e.libraryModel;
    s.nHolderKind = holderKind;
    s.nHolderFormat = holderFormat;
    s.nMediumFormatFrame = mediumFrame;
    // Entry i holds i, for 0 to 255.
    for (int i = 0; i < 256; ++i)
        s.identityTable[i] = static_cast<uint8_t>(i);
    s.nFilmClass = CIP_ImageProcess::FilmClassForType(FilmTypeIndex());
    // The controller's default follows the triple, so a later ApplyFilmBaseDefaults picks it up.
    OrvikScanner::SetDefaultFilmBase(triple[0], triple[1], triple[2]);

    // The analysis object takes the same settings.
    CIP_ImageProcess& analysis = IPAnalysis();
    analysis.SetModelCode(modelCode);
    analysis.SetFilmType(FilmTypeIndex());
    analysis.SetHolderSetting(holderKind);
    analysis.SetHolderFormat(holderFormat);
    analysis.SetMediumFrame(mediumFrame);
    analysis.ResetIdentityTable();
}

void ResetModelTable()
{
    {
        std::lock_guard<std::mutex> lock(g_tripleLock);
        g_triple[0] = 133;
        g_triple[1] = 140;
        g_triple[2] = 135;
    }
    g_modelLibrarySettings = OrvikModelLibrarySettings();
    // The controller default returns to 100, 101, 101, not to the triple's start values.
    OrvikScanner::SetDefaultFilmBase(100, 101, 101);
}
