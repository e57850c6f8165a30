// Applying a model: a scanner's 16-bit model code selects its row of the model table
// (imageproc/model_facts.h: data folder under "data/", default film-base triple, the image-processing
// library's model number and the per-model rules). SelectModel applies a code.
#pragma once

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <string>

#include "imageproc/model_facts.h"

// Settings SelectModel hands to the image-processing library: the same values go to the analysis
// object (IPAnalysis()); this record keeps them for readers that have no analysis object.
struct OrvikModelLibrarySettings {
    int32_t nModelCode = 0;
    int32_t nLibraryModel = 4;
    std::string strFilmTermPattern;   // "data/<folder>/*.ft", relative to the program folder
    std::string strFilmTermFolder2;   // "data/<folder>/TB2 FilmTerm/"
    int16_t anStartExposure[3] = {133, 140, 135};
    int32_t nFilmClass = 0;
    int32_t nHolderKind = 0;
    int32_t nHolderFormat = 0;
    int32_t nMediumFormatFrame = 0;
    std::array<uint8_t, 256> identityTable{};
};
extern OrvikModelLibrarySettings g_modelLibrarySettings;

// The current film-base triple (starts as 133, 140, 135; kept by models without a triple).
void GetModelFilmBaseTriple(int16_t out[3]);

// The library's holder format code for a holder kind (0 to 3): 1 for kind 2, 2 for kind 3 (the two
// 120 film holders), 0 otherwise. The one mapping every caller uses.
inline int32_t HolderFormatForKind(int32_t holderKind)
{
    return holderKind == 2 ? 1 : holderKind == 3 ? 2 : 0;
}

// Applies a model code: library settings, film-term paths, film-base triple (also the scanner
// controller's default, OrvikScanner::SetDefaultFilmBase), and the analysis object's model, film
// type, holder setting (the holder kind), holder format code (HolderFormatForKind), medium-format
// frame code and identity table. `holderKind` and `mediumFrame` come from the controller's holder
// state and the FilmIndex setting.
void SelectModel(int modelCode, int32_t holderKind = 0, int32_t mediumFrame = 0);

// Back to the start values (tests).
void ResetModelTable();

