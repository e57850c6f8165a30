// CIP_ImageProcess construction and scanner settings: reads the model code and film type handed over
// at model selection, writes the model number, model folder, start exposure and the identity table.
#include "imageproc/image_process.h"

#include <cstring>
#include <memory>

#include "imageproc/raw_file.h"

namespace {
struct ModelRow {
    int code;
    int number;
    const char* folder;
    int exposure[3];  // {0,0,0}: keep the current values
};

// Model codes (the inquiry's 16-bit code; as characters ",", ".", "0", ...).
const ModelRow kModels[] = {
    {44, 10, "KV13", {139, 140, 137}}, {46, 9, "KV16", {137, 139, 133}},  {48, 9, "KV16", {137, 139, 133}},
    {47, 7, "KV12", {139, 140, 137}},  {49, 6, "KV14", {139, 140, 137}},  {54, 8, "KV15", {136, 143, 135}},
    {65, 8, "KV15", {136, 143, 135}},  {58, 5, "KV11", {0, 0, 0}},        {85, 5, "KV11", {0, 0, 0}},
    {89, 5, "KV11", {0, 0, 0}},        {70, 11, "KV17", {136, 143, 135}}, {71, 11, "KV17", {136, 143, 135}},
    {72, 12, "KV19", {136, 143, 135}}, {77, 13, "KV26", {100, 100, 100}}, {83, 13, "KV26", {100, 100, 100}},
    {84, 13, "KV26", {100, 100, 100}}, {81, 14, "KV21", {139, 140, 137}}, {87, 15, "KV25", {136, 140, 135}},
    {88, 18, "KV22", {139, 140, 137}}, {90, 16, "KV18", {136, 143, 135}}, {91, 17, "KV20", {136, 143, 135}},
    {92, 19, "KV23", {136, 143, 135}}, {93, 20, "KV24", {140, 140, 140}},
};

const ModelRow* FindModel(int code)
{
    for (const auto& row : kModels)
        if (row.code == code)
            return &row;
    return nullptr;
}

std::unique_ptr<CIP_ImageProcess>& Instance()
{
    static std::unique_ptr<CIP_ImageProcess> instance;
    return instance;
}
}  // namespace

CIP_ImageProcess& IPAnalysis()
{
    auto& inst = Instance();
    if (!inst)
        inst = std::make_unique<CIP_ImageProcess>();
    return *inst;
}

void IPResetAnalysis() { Instance() = std::make_unique<CIP_ImageProcess>(); }

CIP_ImageProcess::CIP_ImageProcess()
{
    for (int i = 0; i < 65536; ++i) {
        const uint16_t v = static_cast<uint16_t>(i);
        m_tAll[i] = m_tRed[i] = m_tGreen[i] = m_tBlue[i] = v;
        m_tSaveRed[i] = m_tSaveGreen[i] = m_tSaveBlue[i] = v;
        m_tBright[0][i] = m_tBright[1][i] = m_tBright[2][i] = v;
    }
    for (int k = 0; k < 4; ++k) {
        m_recBits[k] = IPLevelRecord{0, 0, 128, 128, 255, 255};
        m_rec16[k] = IPLevelRecord{0, 0, 32768, 32768, 65535, 65535};
    }
    ResetIdentityTable();
    NeutralLevelBlock(8);
}

CIP_ImageProcess::~CIP_ImageProcess() = default;

int CIP_ImageProcess::ModelNumberForCode(int modelCode)
{
    const ModelRow* row = FindModel(modelCode);
    return row ? row->number : 4;
}

const char* CIP_ImageProcess::ModelFolderForCode(int modelCode)
{
    const ModelRow* row = FindModel(modelCode);
    return row ? row->folder : "KV10";
}

bool CIP_ImageProcess::DefaultExposureForCode(int modelCode, int32_t out[3])
{
    const ModelRow* row = FindModel(modelCode);
    if (!row || row->exposure[0] == 0)
        return false;
    for (int c = 0; c < 3; ++c)
        out[c] = row->exposure[c];
    return true;
}

int CIP_ImageProcess::FilmClassForType(int filmType)
{
    switch (filmType) {
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        return 1;
    }
}

void CIP_ImageProcess::SetModelCode(int modelCode)
{
    m_iModelCode = modelCode;
    m_iModelNumber = ModelNumberForCode(modelCode);
    m_strModelFolder = ModelFolderForCode(modelCode);
    int32_t rgb[3];
    if (DefaultExposureForCode(modelCode, rgb)) {
        for (int c = 0; c < 3; ++c) {
            m_iFilmBase[c] = rgb[c];
            m_pExposure[c] = rgb[c];
        }
    }
    IP_AbortFlag = false;
    ResetIdentityTable();
}

void CIP_ImageProcess::SetFilmType(int filmType)
{
    m_iFilmType = filmType;
    m_iFilmClass = FilmClassForType(filmType);
}

void CIP_ImageProcess::ResetIdentityTable()
{
    for (int i = 0; i < 256; ++i)
        m_byIdentity[i] = static_cast<uint8_t>(i);
}

void CIP_ImageProcess::SetProcessArea(int left, int top, int right, int bottom)
{
    m_rcProcess = IPRect{left, top, right, bottom};
    m_bProcessAreaSet = true;
}

bool CIP_ImageProcess::RunOnFile(const char* input, const char* output, int (CIP_ImageProcess::*op)(CIP_RawImg&))
{
    if (!input)
        return false;
    return IPRunFileOperation(input, output, [this, op](CIP_RawImg& image) { return (this->*op)(image); });
}
