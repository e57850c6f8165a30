// CIP_ImageProcess construction and scanner settings: reads the model code and film type handed over
// at model selection, writes the model number, model folder, start exposure and the identity table.
#include "imageproc/image_process.h"

#include <cstring>
#include <memory>

#include "imageproc/raw_file.h"

namespace {
// Created on the first IPAnalysis call that finds no thread-local override; IPResetAnalysis
// replaces it with a fresh object.
std::unique_ptr<CIP_ImageProcess>& Instance()
{
    static std::unique_ptr<CIP_ImageProcess> instance;
    return instance;
}

CIP_ImageProcess*& ThreadAnalysis()
{
    static thread_local CIP_ImageProcess* own = nullptr;
    return own;
}
}  // namespace

CIP_ImageProcess& IPAnalysis()
{
    // A thread's own object, set by a living IPThreadAnalysis, takes precedence over the
    // process-wide one.
    if (CIP_ImageProcess* own = ThreadAnalysis())
        return *own;
    auto& inst = Instance();
    if (!inst)
        inst = std::make_unique<CIP_ImageProcess>();
    return *inst;
}

// Keeps the previous override so that nested scopes restore it in reverse order when they end.
IPThreadAnalysis::IPThreadAnalysis(CIP_ImageProcess& own) : m_pBefore(ThreadAnalysis()) { ThreadAnalysis() = &own; }

IPThreadAnalysis::~IPThreadAnalysis() { ThreadAnalysis() = m_pBefore; }

std::unique_ptr<CIP_ImageProcess> CIP_ImageProcess::Clone() const
{
    // The copy constructor copies m_pExposure as a pointer, so it would still point at the
    // original's storage or bound settings area. The values are moved into the copy's own array
    // and the pointer is redirected there.
    std::unique_ptr<CIP_ImageProcess> copy(new CIP_ImageProcess(*this));
    for (int c = 0; c < 3; ++c)
        copy->m_iOwnExposure[c] = m_pExposure[c];
    copy->m_pExposure = copy->m_iOwnExposure;
    return copy;
}

void IPResetAnalysis() { Instance() = std::make_unique<CIP_ImageProcess>(); }

CIP_ImageProcess::CIP_ImageProcess()
{
    // Every table starts as the identity: entry i maps to i.
    for (int i = 0; i < 65536; ++i) {
        const uint16_t v = static_cast<uint16_t>(i);
        m_tAll[i] = m_tRed[i] = m_tGreen[i] = m_tBlue[i] = v;
        m_tSaveRed[i] = m_tSaveGreen[i] = m_tSaveBlue[i] = v;
        m_tBright[0][i] = m_tBright[1][i] = m_tBright[2][i] = v;
    }
    for (int k = 0; k < 4; ++k) {
        // Neutral records: shadow 0→0, midtone 128→128, highlight 255→255 (in 16-bit, 0, 32768,
        // 65535).
        m_recBits[k] = IPLevelRecord{0, 0, 128, 128, 255, 255};
        m_rec16[k] = IPLevelRecord{0, 0, 32768, 32768, 65535, 65535};
    }
    ResetIdentityTable();
    NeutralLevelBlock(8);
}

CIP_ImageProcess::~CIP_ImageProcess() = default;

int CIP_ImageProcess::FilmClassForType(int filmType)
{
    // Film type 1 gives class 2 and type 2 gives class 4; any other type, including 0, gives class
    // 1.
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
    m_pModel = &IPModelFor(modelCode);
    m_iModelNumber = m_pModel->libraryModel;
    m_strModelFolder = m_pModel->folder;
    // Models without a film base leave the exposure values as they are, including bound ones.
    if (m_pModel->hasFilmBase) {
        for (int c = 0; c < 3; ++c) {
            m_iFilmBase[c] = m_pModel->filmBase[c];
            m_pExposure[c] = m_pModel->filmBase[c];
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
    // The lambda calls the member pointer `op` on this object for the loaded image.
    return IPRunFileOperation(input, output, [this, op](CIP_RawImg& image) { return (this->*op)(image); });
}
