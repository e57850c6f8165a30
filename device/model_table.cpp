#include "device/model_table.h"

#include <mutex>

#include "device/orvik_scanner.h"
#include "imageproc/image_process.h"
#include "settings/settings.h"

OrvikModelLibrarySettings g_modelLibrarySettings;

namespace {
std::mutex g_tripleLock;
int16_t g_triple[3] = {133, 140, 135};

struct Row {
    int codes[3];
    OrvikModelEntry entry;
};

const Row kRows[] = {
    {{44, 0, 0}, {"KV13", true, {139, 140, 137}, 10}},
    {{46, 48, 0}, {"KV16", true, {137, 139, 133}, 9}},
    {{47, 0, 0}, {"KV12", true, {139, 140, 137}, 7}},
    {{49, 0, 0}, {"KV14", true, {139, 140, 137}, 6}},
    {{54, 65, 0}, {"KV15", true, {136, 143, 135}, 8}},
    {{58, 85, 89}, {"KV11", false, {0, 0, 0}, 5}},
    {{70, 71, 0}, {"KV17", true, {136, 143, 135}, 11}},
    {{72, 0, 0}, {"KV19", true, {136, 143, 135}, 12}},
    {{77, 83, 84}, {"KV26", true, {100, 100, 100}, 13}},
    {{81, 0, 0}, {"KV21", true, {139, 140, 137}, 14}},
    {{87, 0, 0}, {"KV25", true, {136, 140, 135}, 15}},
    {{88, 0, 0}, {"KV22", true, {139, 140, 137}, 18}},
    {{90, 0, 0}, {"KV18", true, {136, 143, 135}, 16}},
    {{91, 0, 0}, {"KV20", true, {136, 143, 135}, 17}},
    {{92, 0, 0}, {"KV23", true, {136, 143, 135}, 19}},
    {{93, 0, 0}, {"KV24", true, {140, 140, 140}, 20}},
};
const OrvikModelEntry kOther{"KV10", false, {0, 0, 0}, 4};
}  // namespace

OrvikModelEntry LookupModel(int modelCode)
{
    for (const Row& row : kRows)
        for (int code : row.codes)
            if (code != 0 && code == modelCode)
                return row.entry;
    return kOther;
}

void GetModelFilmBaseTriple(int16_t out[3])
{
    std::lock_guard<std::mutex> lock(g_tripleLock);
    for (int i = 0; i < 3; ++i)
        out[i] = g_triple[i];
}

void SelectModel(int modelCode, int32_t holderKind, int32_t mediumFrame)
{
    const int32_t holderFormat = HolderFormatForKind(holderKind);
    const OrvikModelEntry e = LookupModel(modelCode);
    int16_t triple[3];
    {
        std::lock_guard<std::mutex> lock(g_tripleLock);
        if (e.hasTriple)
            for (int i = 0; i < 3; ++i)
                g_triple[i] = e.triple[i];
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
    for (int i = 0; i < 256; ++i)
        s.identityTable[i] = static_cast<uint8_t>(i);
    s.nFilmClass = CIP_ImageProcess::FilmClassForType(FilmTypeIndex());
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
    OrvikScanner::SetDefaultFilmBase(100, 101, 101);
}
