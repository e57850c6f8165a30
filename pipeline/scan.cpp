#include "pipeline/scan.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include <wx/filename.h>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "device/device_hooks.h"
#include "device/model_table.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/dust_removal.h"
#include "imageproc/filter_median.h"
#include "imageproc/filter_noise.h"
#include "imageproc/filter_unsharp.h"
#include "imageproc/image_process.h"
#include "imageproc/model_facts.h"
#include "imageproc/raw_file.h"
#include "pipeline/exposure_util.h"
#include "pipeline/file_output.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/prescan.h"
#include "pipeline/raw_ops.h"
#include "pipeline/scan_link.h"
#include "pipeline/scan_rules.h"
#include "pipeline/upload.h"
#include "settings/settings.h"
#include "update/update.h"

namespace fs = std::filesystem;

std::atomic<int32_t> g_nRunFrameCounter{1};
std::atomic<uint8_t> g_bScanSuccessMessage{0};
std::atomic<uint8_t> g_bScanOpenOutputFolder{0};
std::atomic<uint8_t> g_bOutputFolderNotOpened{0};

namespace {

std::atomic<int> s_nScanThreads{0};

// Pipeline byte 944 of the last scan job (1 on native-resolution models), kept process-wide.
uint8_t s_byNativeResolution = 0;
// The counter in the names of the scan's debug images; grows on every call, written or not.
int32_t s_nDebugCounter = 0;

// Thrown inside the job to take the cancellation path.
struct ScanAbort {};
// Thrown by the model-89 check to start the job again.
struct ScanRestart {};

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Narrow(const wxString& s) { return NarrowPath(s); }

}  // namespace


void ResetScanState()
{
    g_nRunFrameCounter = 1;
    g_bScanSuccessMessage = 0;
    g_bScanOpenOutputFolder = 0;
    g_bOutputFolderNotOpened = 0;
    s_byNativeResolution = 0;
    s_nDebugCounter = 0;
    ResetScanHooks();
}

// ---------------------------------------------------------------------------------------------

namespace {

// One scan job: the state of steps 1 to 6 and their helpers.
class ScanJob {
public:
    ScanJob(OrvikScan& scan) : m_scan(scan), m_monitor(scan.m_pDialog), m_sc(*g_pScanner) {}
    ~ScanJob() { CloseReport(); }

    // Runs the job once. Throws ScanAbort or ScanRestart.
    void Run(bool positionCheck);
    void CloseReport()
    {
        if (m_fpReport)
            std::fclose(m_fpReport);
        m_fpReport = nullptr;
    }

private:
    void Report(const char* format, ...);
    void Check()
    {
        if (m_monitor->m_bCancelled)
            throw ScanAbort();
    }
    void Fail(const wxString& why)
    {
        ORVIK_LOG("Scan : " + why, LOG_ERROR);
        Report("Error : %s", Narrow(why).c_str());
        m_monitor->m_bCancelled = 1;
        throw ScanAbort();
    }
    void Progress(int p) { g_nProgress = p; }
    void Text(const wxString& t)
    {
        g_nProgress = 0;
        SetProgressText(t);
    }
    wxString Work(const wxString& name) const { return g_strWorkDir + name; }
    wxString Crop(const char* format) const { return wxString::Format(format, m_nSel); }
    void Geometry()
    {
        RawGeometry.width = m_w;
        RawGeometry.height = m_h;
        RawGeometry.bits = m_bits;
    }
    void Debug(const wxString& name, bool infrared = false, const wxString& source = wxString());
    bool DiskSpaceEnough(const wxString& folder, int64_t w, int64_t h)
    {
        return ScanDiskSpaceEnough(ScanFreeSpace(folder), w, h);
    }

    void ReuseOrRerun();
    void CollectSelections();
    void ScanSelection(OrvikSelection& sel, int selectionCount, bool& positionCheck);
    void Tables(const char* kind, bool composeAfterReset);
    bool LoadTable(const char* kind);
    void ApplyTables(const char* outName);
    void Orientation();
    void Write(const wxString& outputPath);
    void Upload(const wxString& outputPath, bool last);

    OrvikScan& m_scan;
    OrvikJobMonitor* m_monitor;
    OrvikScanner& m_sc;
    FILE* m_fpReport = nullptr;
    wxString m_strStem;
    OrvikImage* m_pFrame = nullptr;
    bool m_bRerun = false;
    int m_nPreviewWidth = 0, m_nPreviewHeight = 0, m_nPreviewDPI = 0;
    std::vector<OrvikSelection*> m_lstSel;
    std::vector<std::unique_ptr<OrvikSelection>> m_ownSel;
    int m_nColorDepth = 0;
    int m_nFilm = 0;
    bool m_bAB = false, m_bAC = false, m_bACt = false, m_bN = false, m_bROC = false;
    int m_nModel = 0;
    // Does the job's model have `flag` (imageproc/model_facts.h)?
    bool Model(IPModelFacts::Flag flag) const { return IPModelHas(m_nModel, flag); }
    bool m_bTone = false;
    int m_nFrameIndex = 0;

    // Per selection.
    int m_nSel = 0;
    int m_nJ = 0;
    int m_R = 0, m_O = 0;
    int m_w = 0, m_h = 0, m_bits = 16;
    wxString m_cur;
};

void ScanJob::Report(const char* format, ...)
{
    if (!m_fpReport)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(m_fpReport, format, args);
    va_end(args);
    std::fputs("\r\n", m_fpReport);
    std::fflush(m_fpReport);
}

void ScanJob::Debug(const wxString& name, bool infrared, const wxString& source)
{
    const int counter = s_nDebugCounter++;
    if (!g_bEngineerMode)
        return;
    if (!DiskSpaceEnough(g_strWorkDir, RawGeometry.width, RawGeometry.height))
        return;
    Text("Output Debug Image-" + name);
    const wxString out = Work("scan_" + m_strStem + wxString::Format("%02d_", counter) + name + ".tif");
    const wxString desc = OutputDescription(g_nModelCode, m_sc.m_strVersion);
    const wxString in = source.empty() ? Work(name + ".raw") : source;
    if (infrared)
        WriteDebugTifIR(in, out, desc, g_nDPI);
    else
        WriteDebugTif(in, out, desc, g_nDPI);
}

void ScanJob::ReuseOrRerun()
{
    const int f = m_nFilm;
    m_pFrame = FindFrame(m_nFrameIndex);
    int gem = 0, roc = 0;
    ScanCurrentLevels(gem, roc);
    bool rerun = m_pFrame == nullptr;
    if (m_pFrame) {
        if (g_nScanMode && (m_pFrame->m_bAutoExposure != 0) != (g_bAutoExposure[f] != 0))
            rerun = true;
        if ((m_pFrame->m_bMultipleExposure != 0) != (g_bMultipleExposure[f] != 0) && ScanMultipleExposureUsed())
            rerun = true;
        if ((m_pFrame->m_bAutoBalance != 0) != m_bAB || (m_pFrame->m_bAutoColor != 0) != m_bAC)
            rerun = true;
        if (m_pFrame->m_nGEMLevel != gem || m_pFrame->m_nROCLevel != roc)
            rerun = true;
    }
    if (!rerun) {
        ScanCurrentCropList() = m_pFrame->m_lstCrops;
        m_nPreviewWidth = m_pFrame->m_imgCorrected.IsOk() ? m_pFrame->m_imgCorrected.GetWidth() : 0;
        m_nPreviewHeight = m_pFrame->m_imgCorrected.IsOk() ? m_pFrame->m_imgCorrected.GetHeight() : 0;
        m_nPreviewDPI = m_pFrame->m_nPreviewDPI;
        return;
    }
    const int64_t start = NowMs();
    if (!ScanPreviewReanalysis(m_monitor, m_fpReport)) {
        m_monitor->m_bCancelled = 1;
        throw ScanAbort();
    }
    m_bRerun = true;
    m_nPreviewWidth = RawGeometry.width;
    m_nPreviewHeight = RawGeometry.height;
    m_nPreviewDPI = g_nPrescanDPI[f];
    Report("Preview Total Time: %d", static_cast<int>(NowMs() - start));
    Check();
}

void ScanJob::CollectSelections()
{
    m_lstSel.clear();
    m_ownSel.clear();
    const int f = m_nFilm;
    if (m_pFrame) {
        for (auto& s : m_pFrame->m_lstSelections)
            m_lstSel.push_back(s.get());
        m_nColorDepth = m_pFrame->m_nColorDepth;
        return;
    }
    m_nColorDepth = g_nColorDepth;
    if (g_bAutoCrop[f]) {
        auto s = std::make_unique<OrvikSelection>();
        // The fixed crop as a frame's default selection takes it: a negative width or height
        // reaches back from X or Y, and the area stays on the preview.
        const OrvikFixedCrop c = FixedCropRect(f, m_nPreviewWidth, m_nPreviewHeight);
        s->m_nLeft = c.left;
        s->m_nTop = c.top;
        s->m_nRight = c.right;
        s->m_nBottom = c.bottom;
        s->m_nRefWidth = m_nPreviewWidth;
        s->m_nRefHeight = m_nPreviewHeight;
        s->m_nResolution = m_nPreviewDPI;
        m_ownSel.push_back(std::move(s));
    } else {
        for (const OrvikCropRecord& c : ScanCurrentCropList()) {
            auto s = std::make_unique<OrvikSelection>();
            s->m_nLeft = c.left;
            s->m_nTop = c.top;
            s->m_nRight = c.right;
            s->m_nBottom = c.bottom;
            s->m_nRefWidth = c.prescanWidth;
            s->m_nRefHeight = c.prescanHeight;
            s->m_nResolution = m_nPreviewDPI;
            m_ownSel.push_back(std::move(s));
        }
    }
    for (auto& s : m_ownSel)
        m_lstSel.push_back(s.get());
}

bool ScanJob::LoadTable(const char* kind)
{
    const wxString path = Work(wxString::Format("%s_%d_%d.tab", kind, m_nFrameIndex, m_nJ));
    return IPAnalysis().LoadGammaTable(Narrow(path).c_str());
}

// Loads "<kind>_<frame>_<J>.tab" and composes it into the running tables (reset first when asked).
void ScanJob::Tables(const char* kind, bool resetFirst)
{
    if (resetFirst)
        m_scan.ResetTables();
    if (LoadTable(kind))
        IPAnalysis().ComposeTables(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB);
}

void ScanJob::ApplyTables(const char* outFormat)
{
    const wxString out = Work(Crop(outFormat));
    Geometry();
    if (!ApplyTablesToFile(Narrow(m_cur).c_str(), m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB,
                           Narrow(out).c_str())) {
        Check();
        Fail(wxString("ApplyTablesToFile failed : ") + IPLastError());
    }
    m_cur = out;
}

void ScanJob::Orientation()
{
    // Frame edits of kind 1 (geometric and selection edits), then the selection's own edits.
    std::vector<OrvikImageModify*> edits;
    if (m_pFrame) {
        for (auto& e : m_pFrame->m_lstEdits)
            if (e && e->m_nKind == 1)
                edits.push_back(e.get());
    }
    OrvikSelection& sel = *m_lstSel[m_nSel];
    for (OrvikImageModify* e : sel.m_lstEdits)
        if (e)
            edits.push_back(e);
    if (!m_pFrame)
        return;

    OrvikOrientationGrid grid = ScanStartGrid();
    const std::string cur = Narrow(m_cur);
    for (size_t k = 0; k < edits.size(); ++k) {
        int32_t w = m_w, h = m_h;
        if (m_bits == 16)
            edits[k]->ApplyToFile16(w, h, cur.c_str(), &g_nProgress);
        else
            edits[k]->ApplyToFile8(w, h, cur.c_str(), &g_nProgress);
        edits[k]->ApplyToOrientationGrid(grid);
        m_w = w;
        m_h = h;
        Geometry();
        m_cur = wxString::FromUTF8(cur.c_str());
        Debug(wxString::Format("ai_%d", static_cast<int>(k)), false, m_cur);
        Check();
    }

    const ScanOrientation o = ScanOrientationFromGrid(grid);
    if (o == ScanOrientation::None)
        return;
    // The change is done as one or two file turns; the second of a pair is a mirror.
    std::vector<RawTurn> turns;
    switch (o) {
    case ScanOrientation::TurnRight: turns = {RawTurn::QuarterRight}; break;
    case ScanOrientation::HalfTurn: turns = {RawTurn::Half}; break;
    case ScanOrientation::TurnLeft: turns = {RawTurn::QuarterLeft}; break;
    case ScanOrientation::MirrorLeftRight: turns = {RawTurn::MirrorLeftRight}; break;
    case ScanOrientation::MirrorTopBottom: turns = {RawTurn::MirrorTopBottom}; break;
    case ScanOrientation::TurnLeftMirrorLeftRight: turns = {RawTurn::QuarterLeft, RawTurn::MirrorLeftRight}; break;
    default: turns = {RawTurn::QuarterLeft, RawTurn::MirrorTopBottom}; break;
    }
    for (RawTurn t : turns) {
        RawOpenMessages msgs;
        switch (t) {
        case RawTurn::QuarterRight: msgs = {1, 2}; break;
        case RawTurn::Half: msgs = {3, 4}; break;
        case RawTurn::MirrorLeftRight: msgs = {11, 12}; break;
        case RawTurn::MirrorTopBottom: msgs = {13, 14}; break;
        default: msgs = {27, 28}; break;
        }
        int nw = m_w, nh = m_h;
        if (!TurnRawFile(m_cur, m_w, m_h, m_bits, 3, t, msgs, m_monitor, nw, nh)) {
            Check();
            Fail("orientation change failed");
        }
        m_w = nw;
        m_h = nh;
        Geometry();
    }
    Debug(wxString::Format("rf_%d", m_nSel), false, m_cur);
}

void ScanJob::Write(const wxString& outputPath)
{
    const bool grey = m_nFilm == 2;
    const wxString desc = OutputDescription(g_nModelCode, m_sc.m_strVersion);
    const int64_t start = NowMs();
    bool ok = false;
    if (g_nFileType == 1) {
        const bool reduce = m_nColorDepth == 0 && m_bits == 16;
        const int code = reduce ? kBitCode160 : m_bits;
        ok = WriteTif(desc, m_w, m_h, code, m_cur, outputPath, m_O, grey);
        Report(reduce ? "Save to 16 bit tif: %d" : "Save to 8 bit tif: %d", static_cast<int>(NowMs() - start));
    } else {
        ok = WriteJpg(desc, m_w, m_h, m_bits, m_cur, outputPath, m_O, grey, g_nJPEGQuality);
        Report("Save to jpg: %d", static_cast<int>(NowMs() - start));
    }
    // A file that could not be written ends the job as failed instead of passing for a finished
    // scan; the writer has already removed its partial file and left any older file as it was.
    if (!ok) {
        Check();
        const uint64_t freeBytes = ScanFreeSpace(outputPath.BeforeLast('/') + "/");
        if (!ScanDiskSpaceEnough(freeBytes, m_w, m_h))
            g_bDiskFull = 1;
        Fail("writing " + outputPath + " failed : " + LastFileOutputError());
    }
}

void ScanJob::Upload(const wxString& outputPath, bool last)
{
    UploadScannedFile(outputPath, last, m_monitor);
}

void ScanJob::ScanSelection(OrvikSelection& sel, int count, bool& positionCheck)
{
    const int f = m_nFilm;
    const int s = m_nSel;
    ScanParam& p = m_sc.m_scanParam;

    // 5.1 Resolutions.
    if (m_pFrame) {
        m_R = m_pFrame->m_nScanDPI;
        m_O = m_pFrame->m_nOutputDPI;
    } else if (g_bEnableDefaultDPI[f]) {
        m_R = m_O = g_nDefaultDPI[f];
    } else {
        m_R = g_nDPI;
        m_O = g_nOutputDPI;
    }
    std::vector<int> list;
    for (int i = 0; i < m_sc.m_nResolutionCount && i < 20; ++i)
        list.push_back(m_sc.m_inquiry.awResolutions[i]);
    m_R = ScanClampResolution(m_R, list);
    m_O = ScanClampResolution(m_O, list);
    p.nResolution = ScanDeviceResolution(m_nModel, m_R, g_nDPI);
    Report("****** 1. dpi = %d", g_nDPI);

    // 5.2 Area.
    static const std::vector<std::unique_ptr<OrvikImageModify>> kNoEdits;
    const bool turn = Model(IPModelFacts::Rotates) && m_sc.m_nHolderKind != 3;
    const OrvikSelection mapped = ScanMapSelection(sel, m_pFrame ? m_pFrame->m_lstEdits : kNoEdits, turn);
    // A selection without its own resolution refers to the preview.
    const ScanArea area = ScanAreaInches(mapped, sel.m_nResolution > 0 ? sel.m_nResolution : m_nPreviewDPI);
    p.fLeft = area.left;
    p.fTop = area.top;
    p.fRight = area.right;
    p.fBottom = area.bottom;

    // 5.3 Nearest prescan crop.
    const std::vector<OrvikCropRecord>& crops = ScanCurrentCropList();
    const int nearest = ScanNearestCrop(sel, crops);
    m_nJ = nearest < 0 ? 0 : nearest;
    int32_t exposure[3] = {133, 140, 135};
    if (nearest >= 0)
        std::memcpy(exposure, crops[nearest].exposure, sizeof exposure);

    // 5.4 Exposure.
    const DminKeeper dmin(m_sc);
    if (g_bMultipleExposure[f] && ScanMultipleExposureUsed()) {
        // The nine values at ScanParam offsets 189 to 221 (32-bit layout), every fourth byte pair:
        // inside the device exposure block from its byte 105.
        int16_t v[9];
        for (int k = 0; k < 9; ++k)
            std::memcpy(&v[k], p.abDeviceExposure + 105 + 4 * k, 2);
        std::memcpy(m_sc.m_dmin, v, 6);
        std::memcpy(m_sc.m_dmin2, v + 3, 6);
        std::memcpy(m_sc.m_dmin3, v + 6, 6);
    } else {
        for (int c = 0; c < 3; ++c)
            m_sc.m_dmin[c] = static_cast<int16_t>(exposure[c]);
    }

    // 5.5 Output name.
    const OutputNameSettings names = CurrentOutputNameSettings(m_nFrameIndex);
    wxString output = OutputFileName(names, s, count);
    m_sc.m_strProgressText = g_bHostMode ? wxString() : DeviceText("Dialog_Scan_ScanningTo") + " " + output;

    // 5.6 Files and pipeline values.
    const wxString rgbName = Crop("scan_crop%02d_sdkRGB.raw");
    const wxString irName = Crop("scan_crop%02d_sdkIR.raw");
    Text(DeviceText("Base_Process") + "...");
    if (Model(IPModelFacts::SpeedMode) && g_nScanMode == 0) {
        p.byPipeline945 = 0;
        p.byPipeline946 = 1;
    }
    p.wPipelineValue947 = 0;
    // The film-type byte the controller puts into ScanParam for this scan (it is written by Scan).
    const uint8_t filmByte = f == 1 ? kFilmTypeNegative : f == 2 ? kFilmTypeBlackWhite : kFilmTypePositive;
    const bool twoPass = Model(IPModelFacts::TwoPassInfrared) && p.nFormat == 12 && filmByte > 16;

    // 5.7 The device scan.
    int64_t start = NowMs();
    const uint8_t modelByte = Model(IPModelFacts::ScanArgumentByte) ? (m_bRerun ? 1 : 0) : 0;
    bool ok;
    if (twoPass) {
        p.wPipelineValue947 = 1;
        p.nFormat = 7;
        ok = m_sc.Scan(rgbName, irName, modelByte);
        p.wPipelineValue947 = 256;
        p.nFormat = 12;
        for (int c = 0; c < 3; ++c)
            m_sc.m_dmin[c] = 100;
        if (ok)
            ok = m_sc.Scan(rgbName, irName, modelByte);
    } else {
        ok = m_sc.Scan(rgbName, irName, modelByte);
    }
    if (!ok) {
        dmin.Restore();
        m_sc.m_strProgressText.clear();
        m_monitor->m_bCancelled = 1;
        throw ScanAbort();
    }

    // 5.8 After the scan.
    dmin.Restore();
    m_sc.m_strProgressText.clear();
    if (m_sc.m_bReverseLines) {
        Text(DeviceText("Base_Process") + "...");
        m_sc.ProcessBackScan();
    }
    Report("Scan Crop %d Time: %d", s, static_cast<int>(NowMs() - start));
    m_w = m_sc.m_nWidth;
    m_h = m_sc.m_nHeight;
    m_bits = m_sc.m_nBits;
    Geometry();
    m_cur = Work(rgbName);
    Debug(Crop("scan_crop%02d_sdkRGB"));
    if (g_bIR[f])
        Debug(Crop("scan_crop%02d_sdkIR"), true);

    // 5.9 Model 89: frame-position check once per job.
    if (Model(IPModelFacts::PositionCheck) && positionCheck) {
        positionCheck = false;
        if (!ScanFramePositionCheck(m_cur))
            throw ScanRestart();
    }

    // 5.10 Noise reduction.
    if (g_bDNR[f]) {
        Text(DeviceText("Base_Process") + "...");
        start = NowMs();
        const wxString out = Work(Crop("scan_crop%02d_dnr_rgb.raw"));
        Geometry();
        if (!NoiseReduction(Narrow(m_cur).c_str(), Narrow(out).c_str(), g_nDNRIntensity[f])) {
            Check();
            Fail("NoiseReduction failed");
        }
        Report("Scan Crop %d DNR RGB Time: %d", s, static_cast<int>(NowMs() - start));
        m_cur = out;
        Debug(Crop("scan_crop%02d_dnr_rgb"));
        Check();
    }

    // 5.11 Infrared dust removal.
    if (g_bIR[f]) {
        int irLimit = 0;
        uint16_t word = 0;
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(&m_sc.m_inquiry) + 139, 2);
        irLimit = word;
        const double factor = irLimit > 0 && irLimit < m_R ? static_cast<double>(irLimit) / m_R : 1.0;
        const wxString irFull = Work(irName);
        const wxString irSmall = Work(Crop("scan_crop%02d_sdkIR_resize.raw"));
        const wxString rgbSmall = Work(Crop("scan_crop%02d_sdkRGB_resize.raw"));
        start = NowMs();
        Geometry();
        if (!ResizeRawFile(irFull, irSmall, factor, factor, 1)) {
            Check();
            Fail("Resize IR failed");
        }
        Geometry();
        if (!ResizeRawFile(m_cur, rgbSmall, factor, factor, 3)) {
            Check();
            Fail("Resize RGB failed");
        }
        const int smallW = RawGeometry.width, smallH = RawGeometry.height;
        Report("Resize IR %d %d", smallW, smallH);
        Debug(Crop("scan_crop%02d_sdkRGB_resize"));
        Debug(Crop("scan_crop%02d_sdkIR_resize"), true);
        g_nIsdrFilmClass = CIP_ImageProcess::FilmClassForType(f);
        IsdrSetRunInputs(g_nIsdrFilmClass == 4 ? 2 : static_cast<int>(g_nIsdrFilmClass),
                         static_cast<int>(m_R * factor));
        const IPCropRecord irCrop =
            ScanIrCrop(Narrow(rgbSmall).c_str(), Narrow(irSmall).c_str(), m_sc.m_nHolderKind);
        // The search answers a rectangle 3 % inside the infrared frame (for steady statistics); the
        // cleaning gets the frame itself, so the frame's edges are cleaned too.
        IPRect r = irCrop.rect;
        const int padX = (r.right - r.left + 1) * 3 / 94, padY = (r.bottom - r.top + 1) * 3 / 94;
        r.left = std::max(0, static_cast<int>((r.left - padX) / factor));
        r.top = std::max(0, static_cast<int>((r.top - padY) / factor));
        r.right = std::min(m_w - 1, static_cast<int>((r.right + padX + 1) / factor));
        r.bottom = std::min(m_h - 1, static_cast<int>((r.bottom + padY + 1) / factor));
        Report("Scan Auto Crop IR %d Time: %d", s, static_cast<int>(NowMs() - start));
        Report("IR Crop %d %d %d %d", r.left, r.top, r.right, r.bottom);
        Check();
        Report("Start IR");
        ORVIK_LOG("IR Start", LOG_MESSAGE);
        start = NowMs();
        const wxString out = Work(Crop("scan_crop%02d_isdr.raw"));
        g_bIsdrDebugDump = g_bEngineerMode != 0;
        Geometry();
        const int bands = IrDustRemoval(Narrow(m_cur).c_str(), Narrow(g_strWorkDir).c_str(), Narrow(irFull).c_str(),
                                        Narrow(out).c_str(), &r, m_R);
        g_bIsdrDebugDump = false;
        Geometry();
        for (int b = 0; b < bands; ++b) {
            if (!g_bEngineerMode) {
                s_nDebugCounter += 3;  // the three band images count even when skipped
                continue;
            }
            // The band dumps hold whole rows of the band; their height follows from their size.
            const wxString rgbBand = Work(wxString::Format("RGB_%02d.raw", b));
            const uint64_t row = static_cast<uint64_t>(m_w) * 6;
            const wxULongLong size = wxFileName::GetSize(rgbBand);
            RawGeometry.height = size == wxInvalidSize || row == 0 ? 0 : static_cast<int>(size.GetValue() / row);
            if (RawGeometry.height <= 0)
                continue;
            const wxString bb = wxString::Format("%02d", b);
            Debug(Crop("scan_crop%02d_RGB_") + bb, false, rgbBand);
            Debug(Crop("scan_crop%02d_IR_") + bb, true, Work(wxString::Format("IR_%02d.raw", b)));
            Debug(Crop("scan_crop%02d_IDSR_") + bb, false, Work(wxString::Format("ISDR_%02d.raw", b)));
        }
        Geometry();
        Report("Scan Crop %d ISDR Time: %d", s, static_cast<int>(NowMs() - start));
        ORVIK_LOG("IR End", LOG_MESSAGE);
        Report("End IR");
        if (bands > 0) {
            m_cur = out;
            Debug(Crop("scan_crop%02d_isdr"));
        } else {
            Check();
            ORVIK_LOG("Scan : infrared dust removal did not run (no usable infrared plane)", LOG_WARNING);
        }
    }

    // 5.12 Rotating models: the device delivers the picture turned.
    Check();
    if (turn) {
        start = NowMs();
        Geometry();
        if (!RotateRawFile(m_cur, RawLayout::Colour16, m_monitor)) {
            Check();
            Fail("rotation failed");
        }
        m_w = RawGeometry.width;
        m_h = RawGeometry.height;
        m_sc.m_nWidth = m_w;
        m_sc.m_nHeight = m_h;
        Report("Scan Crop %d Rotate Time: %d", s, static_cast<int>(NowMs() - start));
    }

    // 5.13 Balance tables.
    Check();
    m_scan.ResetTables();
    if (m_bAB || m_bAC) {
        if (!wxFileExists(Work(wxString::Format("autobalance_%d_%d.tab", m_nFrameIndex, m_nJ))))
            m_nJ = 0;
        Tables("autobalance", false);
        if (m_bTone) {
            ApplyTables("scan_crop%02d_rgbbalance.raw");
            Debug(Crop("scan_crop%02d_rgbbalance"));
        }
    }
    Progress(40);

    // 5.14 Saturation (tone models) or the colour-cast tables.
    Check();
    if (m_bTone) {
        if (!m_bROC && f != 0 && g_nScanMode) {
            ORVIK_LOG("Saturation Process Start", LOG_MESSAGE);
            start = NowMs();
            const wxString out = Work(Crop("scan_crop%02d_saturation.raw"));
            Geometry();
            if (!IPAnalysis().Saturation(Narrow(m_cur).c_str(), Narrow(out).c_str())) {
                Check();
                Fail("Saturation failed");
            }
            ORVIK_LOG("Saturation Process End", LOG_MESSAGE);
            Report("Scan Crop %d Saturation Time: %d", s, static_cast<int>(NowMs() - start));
            m_cur = out;
            Debug(Crop("scan_crop%02d_saturation"));
        }
    } else if (m_bAC) {
        Tables("autocolor", false);
    }

    // 5.15 Gamma-curve tables.
    Check();
    Progress(50);
    if (!m_bROC) {
        const bool skip = m_bTone ? ((m_bAB || m_bAC) && f != 0) : ((m_bAB || m_bAC) && f == 0);
        if (!skip)
            Tables("gammacurve", false);
    }

    // 5.16 Film terms and the first table application.
    Check();
    if (!m_bROC) {
        start = NowMs();
        if (m_bTone && m_bAB)
            m_scan.ResetTables();
        CIP_ImageProcess& ip = IPAnalysis();
        ip.ComposeFilmTerm(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB, (!m_bAB && !m_bAC) ? 1 : 0);
        if (Model(IPModelFacts::FilmCatalogue))
            ip.ComposeCatalogueFilmTerm(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB);
        Check();
        if (f == 0) {
            ip.ComposeFilmTerm(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB, (m_bAB || m_bAC) ? 2 : 3);
            Check();
        }
        ApplyTables("scan_crop%02d_gamma.raw");
        Report("Scan Crop %d FilmTermGamma Time: %d", s, static_cast<int>(NowMs() - start));
        Debug(Crop("scan_crop%02d_gamma"));
    }

    // 5.17 Late colour cast (tone models).
    Progress(70);
    Check();
    if (m_bTone && f != 0 && m_bAC) {
        start = NowMs();
        Tables("autocolor", true);
        ApplyTables("scan_crop%02d_autocolor.raw");
        Report("Scan Crop %d autocolor Time: %d", s, static_cast<int>(NowMs() - start));
        Debug(Crop("scan_crop%02d_autocolor"));
    }

    // 5.18 Contrast, measured on a copy reduced to the scanner's lowest resolution.
    Progress(80);
    if (m_bACt) {
        start = NowMs();
        const double factor = list.empty() || m_R <= 0 ? 1.0 : static_cast<double>(list.front()) / m_R;
        const wxString small = Work(Crop("scan_crop%02d_resize.raw"));
        Geometry();
        if (!ResizeRawFile(m_cur, small, factor, factor, 3)) {
            Check();
            Fail("Resize for AutoContrast failed");
        }
        const int sw = RawGeometry.width, sh = RawGeometry.height;
        Report("scan Crop%d Resize Time: %d", s, static_cast<int>(NowMs() - start));
        Debug(Crop("scan_crop%02d_resize"));
        ORVIK_LOG("AutoContrast Start", LOG_MESSAGE);
        const wxString contrast = Work(Crop("scan_crop%02d_resize_autocontrast.raw"));
        IPRect rect{0, 0, sw - 1, sh - 1};
        CIP_ImageProcess& ip = IPAnalysis();
        int32_t* ev = ip.ExposureValues();
        ev[0] = 133, ev[1] = 140, ev[2] = 135;
        const bool measured = ip.AutoContrast(Narrow(small).c_str(), Narrow(contrast).c_str(), rect);
        ORVIK_LOG("AutoContrast End", LOG_MESSAGE);
        Debug(Crop("scan_crop%02d_resize_autocontrast"));
        Geometry();
        if (measured) {
            m_scan.ResetTables();
            ip.ComposeTables(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB);
            ApplyTables("scan_crop%02d_autocontrast.raw");
            Debug(Crop("scan_crop%02d_autocontrast"));
        } else {
            ORVIK_LOG("Scan : AutoContrast found nothing to measure; contrast left as it is", LOG_WARNING);
        }
        Report("Scan Crop %d FilmTermGamma Time: %d", s, static_cast<int>(NowMs() - start));
    }

    // 5.19 Midtone and dark gamma (tone models).
    if (m_bTone && m_bN) {
        Tables("midtonecurve", true);
        ApplyTables("scan_crop%02d_midtone.raw");
        Debug(Crop("scan_crop%02d_midtone"));
    }
    if (m_bTone && f == 2) {
        m_scan.ResetTables();
        IPAnalysis().ComposeFilmTerm(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB, 4);
        ApplyTables("scan_crop%02d_darkgamma.raw");
        Debug(Crop("scan_crop%02d_darkgamma"));
    }

    // 5.20 Unsharp mask.
    Progress(90);
    if (g_nDPI <= 5000) {
        Text("UnsharpMask start ......");
        start = NowMs();
        const wxString out = Work(Crop("scan_crop%02d_UnsharpMask.raw"));
        Geometry();
        if (!UnsharpMask(Narrow(m_cur).c_str(), Narrow(out).c_str(), m_R)) {
            Check();
            Fail("UnsharpMask failed");
        }
        Report("Scan Crop %d UnsharpMask Time: %d", s, static_cast<int>(NowMs() - start));
        m_cur = out;
        Debug(Crop("scan_crop%02d_UnsharpMask"));
    }

    // 5.21 Small images are enlarged for the filters that follow.
    Progress(100);
    Check();
    const int enlarge = PrescanSmallImageFactor(m_w, m_h);
    const int smallW = m_w, smallH = m_h;
    if (enlarge > 1) {
        const wxString out = Work(Crop("scan_crop%d_resize.raw"));
        Geometry();
        if (!ResizeRawFile(m_cur, out, enlarge, enlarge, 3)) {
            Check();
            Fail("Resize (enlarge) failed");
        }
        m_w = RawGeometry.width;
        m_h = RawGeometry.height;
        m_cur = out;
    }
    if (!Model(IPModelFacts::MedianInSpeedMode) || g_nScanMode == 3)
        Report("****** 2. g_dpi = %d\t,\tdpi = %d", g_nDPI, m_R);
    Report("Scan Crop %d Gem Time: %d", s, 0);

    // 5.22 Median filter in mode 3 on the models that want it.
    if (Model(IPModelFacts::MedianInSpeedMode) && g_nScanMode == 3) {
        ORVIK_LOG("MedianFilter Process Start", LOG_MESSAGE);
        start = NowMs();
        const wxString out = Work(Crop("scan_crop%02d_median_filter.raw"));
        Geometry();
        if (!MedianFilter(Narrow(m_cur).c_str(), Narrow(out).c_str())) {
            Check();
            Fail("MedianFilter failed");
        }
        ORVIK_LOG("MedianFilter Process End", LOG_MESSAGE);
        Report("Scan Crop %d MedianFilter Time: %d", s, static_cast<int>(NowMs() - start));
        m_cur = out;
        Debug(Crop("scan_crop%02d_median_filter"));
    }

    // 5.23 Back to the size before the enlargement; colour restoration inverts negatives.
    if (enlarge > 1) {
        const wxString out = Work(Crop("scan_crop%d_resize2.raw"));
        Geometry();
        if (!ResizeRawFile(m_cur, out, 1.0 / enlarge, 1.0 / enlarge, 3)) {
            Check();
            Fail("Resize (reduce) failed");
        }
        m_w = RawGeometry.width;
        m_h = RawGeometry.height;
        m_cur = out;
        (void)smallW;
        (void)smallH;
    }
    if (m_bROC && f != 0) {
        const wxString out = Work(Crop("scan_crop%d_invertcolor.raw"));
        Geometry();
        if (!InvertColors(Narrow(m_cur).c_str(), Narrow(out).c_str())) {
            Check();
            Fail("InvertColors failed");
        }
        m_cur = out;
    }

    // 5.24 Unsharp mask again, always.
    Check();
    {
        start = NowMs();
        const wxString out = Work(Crop("scan_crop%02d_ShowScale.raw"));
        Geometry();
        if (!UnsharpMask(Narrow(m_cur).c_str(), Narrow(out).c_str(), m_R)) {
            Check();
            Fail("UnsharpMask failed");
        }
        Report("Scan Crop %d Show Scale Time: %d", s, static_cast<int>(NowMs() - start));
        m_cur = out;
        Debug(Crop("scan_crop%02d_ShowScale"));
    }

    // 5.25 Resolution interpolation.
    Report("****** 3. g_dpi = %d\t,\tdpi = %d", g_nDPI, m_R);
    double fx = 1.0, fy = 1.0;
    bool interpolate = false;
    if (Model(IPModelFacts::Interpolate3600)) {
        if (m_R > 3600) {
            fx = fy = static_cast<double>(m_R) / 3600.0;
            interpolate = true;
        }
    } else if (ScanInterpolationFactors(m_nModel, m_R, fx, fy)) {
        Report("****** 4. dpi = %d\t,\tbase dpi = %d", m_R, IPModelFor(m_nModel).baseResolution);
        interpolate = true;
    }
    if (interpolate) {
        start = NowMs();
        const wxString out = Work(Crop("scan_crop%02d_resize.raw"));
        Geometry();
        if (!ResizeRawFile(m_cur, out, fx, fy, 3)) {
            Check();
            Fail("Resize (interpolation) failed");
        }
        m_w = RawGeometry.width;
        m_h = RawGeometry.height;
        m_sc.m_nWidth = m_w;
        m_sc.m_nHeight = m_h;
        m_cur = out;
        if (Model(IPModelFacts::Interpolate3600))
            Report("scan Crop%d Resize Time: %d", s, static_cast<int>(NowMs() - start));
    }

    // 5.26 User edits and the net orientation.
    Orientation();

    // 5.27 Disk-space test (working folder; and the output folder, which may be another disk).
    Progress(100);
    Check();
    const bool spaceOk = DiskSpaceEnough(g_strWorkDir, m_w, m_h) &&
                         (g_bHostMode || DiskSpaceEnough(output.BeforeLast('/') + "/", m_w, m_h));
    if (!spaceOk) {
        ORVIK_LOG("Scan : not enough free disk space", LOG_ERROR);
        Report("Disk Full");
        m_monitor->m_bCancelled = 1;
        g_bDiskFull = 1;
        throw ScanAbort();
    }

    if (g_bHostMode) {
        // 5.28 Host mode: the result file and the hand-shake.
        const int code = m_nColorDepth == 0 && m_bits == 16 ? kBitCode160 : m_bits;
        WriteHostImage(m_w, m_h, code, Work("image.tmp"), m_O, f == 2, m_cur);
        const wxString ok = Work("image_ok.tmp");
        if (FILE* fp = std::fopen(Narrow(ok).c_str(), "wb"))
            std::fclose(fp);
        const OrvikScanHooks& h = ScanHooks();
        int waited = 0;
        while (!wxFileExists(Work("image_exit.tmp")) && wxFileExists(ok)) {
            if (m_monitor->m_bCancelled)
                break;
            if (h.hostMaxWaitMs > 0 && waited >= h.hostMaxWaitMs)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(h.hostStepMs));
            waited += h.hostStepMs;
        }
        return;
    }

    // 5.29 The finished file. The user agreed to replace an existing file before the job started;
    // the writers write "<name>.part" and rename it, so the older file stays whole until the new
    // one is complete.
    output = OutputFileName(CurrentOutputNameSettings(m_nFrameIndex), s, count);
    Write(output);

    // 5.30 Upload.
    if (!m_monitor->m_bCancelled)
        Upload(output, s + 1 == count);
}

void ScanJob::Run(bool positionCheck)
{
    m_nModel = g_nModelCode;
    m_bTone = Model(IPModelFacts::Tone);
    m_nFilm = FilmTypeIndex();
    m_nFrameIndex = m_sc.m_nFilmIndex;
    const int f = m_nFilm;
    m_bROC = g_bROC[f] != 0;
    m_bAB = g_bAutoBalance[f] && !m_bROC;
    m_bAC = g_bAutoColor[f] && !m_bROC;
    m_bACt = g_bAutoContrast[f] && !m_bROC;
    m_bN = f != 0 || m_bAB;

    // 1. Progress text, start time, report.
    Text(DeviceText("Base_Process") + "...");
    const int64_t jobStart = NowMs();
    m_strStem = ScanFileStem(g_strImageName, g_bTrailingIndex != 0, g_nDigits, g_nStartNumber, m_nFrameIndex);
    CloseReport();
    m_fpReport = std::fopen(Narrow(Work(m_strStem + "scan_info.txt")).c_str(), "w+b");

    // 2. Reuse or re-run of the prescan analysis.
    ReuseOrRerun();

    // 3. Selections.
    CollectSelections();

    // 4. ScanParam.
    ScanParam& p = m_sc.m_scanParam;
    p.byScanMode = static_cast<uint8_t>(g_nScanMode);
    p.byPrescan = 0;
    p.byHolderFirstFrame = g_nHolderFormatCode == 2 && g_nStartFrame == 0 ? 1 : 0;
    p.nFormat = g_bIR[f] ? 12 : 7;
    s_byNativeResolution = Model(IPModelFacts::NativeResolution) ? 1 : 0;
    p.byPipeline944 = s_byNativeResolution;
    p.nFlags = g_bMultipleExposure[f] && ScanMultipleExposureUsed() ? 4 : 0;

    // 5. Every selection.
    const int count = static_cast<int>(m_lstSel.size());
    for (m_nSel = 0; m_nSel < count; ++m_nSel) {
        Check();
        ScanSelection(*m_lstSel[m_nSel], count, positionCheck);
        if (ScanHooks().selectionDone)
            ScanHooks().selectionDone(m_nSel);
    }
    Check();

    // 6. End of the job.
    if (!g_bHostMode && g_nStartNumber >= 0)
        g_nStartNumber = ScanAdvanceStartNumber(g_nStartNumber, g_nDigits);
    Report("Scan Total Time: %d", static_cast<int>(NowMs() - jobStart));
    g_nProgress = 100;
    SetProgressText(wxString());
    CloseReport();
    if (!g_bHostMode && g_bScanOpenOutputFolder && !OpenOutputFolder(g_strSaveDir))
        g_bOutputFolderNotOpened = 1;
    ++g_nRunFrameCounter;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int ScanThreadsRunning() { return s_nScanThreads.load(); }

OrvikScan::OrvikScan(OrvikJobMonitor* monitor) : m_pDialog(monitor)
{
    ++s_nScanThreads;
    m_pTableR = new uint16_t[65536];
    m_pTableG = new uint16_t[65536];
    m_pTableB = new uint16_t[65536];
    ResetTables();
}

OrvikScan::~OrvikScan()
{
    delete[] m_pTableR;
    delete[] m_pTableG;
    delete[] m_pTableB;
    --s_nScanThreads;
}

void OrvikScan::ResetTables()
{
    for (uint32_t i = 0; i < 65536; ++i)
        m_pTableR[i] = m_pTableG[i] = m_pTableB[i] = static_cast<uint16_t>(i);
}

void OrvikScan::Entry()
{
    OrvikJobMonitor* monitor = m_pDialog;
    bool failed = false;
    if (!g_pScanner) {
        ORVIK_LOG("Scan : no scanner", LOG_ERROR);
        failed = true;
    } else {
        bool positionCheck = true;
        for (;;) {
            ScanJob job(*this);
            try {
                job.Run(positionCheck);
                break;
            } catch (const ScanRestart&) {
                job.CloseReport();
                positionCheck = false;
                continue;
            } catch (const ScanAbort&) {
                job.CloseReport();
                failed = true;
                break;
            } catch (const std::exception& e) {
                ORVIK_LOG(wxString("Scan : ") + e.what(), LOG_ERROR);
                job.CloseReport();
                monitor->m_bCancelled = 1;
                failed = true;
                break;
            }
        }
    }
    // Cancellation path or normal end: the flags go last, the front end may end at once.
    g_nProgress = 100;
    SetProgressText(wxString());
    if (failed)
        monitor->m_bFailed = 1;
    monitor->m_bFinished = 1;
    monitor->JobEnded();
}

// ---------------------------------------------------------------------------------------------

void ScanPrepare(OrvikJobMonitor* monitor)
{
    ScanPrescanPreparation(monitor);
    // The library's scanner settings: the model selected again with the holder kind and the
    // medium-format frame the preparation remembered (ScanMode and RotateMode are read from the
    // settings where they are used).
    SelectModel(g_nModelCode, g_pScanner ? g_pScanner->m_nHolderKind.load() : 0, g_nStartFrame);
    CIP_ImageProcess& ip = IPAnalysis();
    ip.SetFilmType(FilmTypeIndex());
    if (g_bEngineerMode && ip.m_vFilmTermPaths.empty()) {
        const wxString pattern = wxString::FromUTF8(ip.FilmTermPattern().c_str());
        WriteSaveLog(wxString::Format("************ FilmTermGamma : can not find film term path(%s)!", pattern));
        if (monitor)
            monitor->AskUser(wxString::Format("FilmTermGamma : can not find film term path(%s)!", pattern), "Message",
                             OrvikJobMonitor::ButtonsOk);
    }
}

void ScanCleanup()
{
    g_nProgress = 100;
    if (!g_bEngineerMode)
        DeleteFilesIn(g_strWorkDir, ".raw");
}
