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
std::atomic<int32_t> s_nDebugCounter{0};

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

// One selection's picture between the device scan and the finished file: the names, sizes and
// resolutions the processing steps read and change. Everything the finishing steps need from the
// device scan is here, so getting a picture and finishing it are two separate steps.
struct ScanFrameWork {
    int sel = 0;                   // the selection's number in the job
    wxString output;               // the finished file's name
    int cropIndex = 0;             // J: the nearest prescan crop, whose tables the scan applies
    int scanDPI = 0;               // R: the scan resolution
    int outputDPI = 0;             // O: the resolution written into the file
    bool turn = false;             // the device delivers this picture turned
    std::vector<int> resolutions;  // the device's resolutions, lowest first
    wxString irName;               // the device scan's infrared file
    int w = 0, h = 0, bits = 16;   // the current working file's picture
    wxString cur;                  // the current working file
};

// One scan job: the state of steps 1 to 6 and their helpers.
class ScanJob {
public:
    ScanJob(OrvikScan& scan)
        : m_scan(scan), m_monitor(scan.m_pDialog), m_sc(*g_pScanner), m_bOverlap(scan.m_bOverlap && !g_bHostMode)
    {
    }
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
    wxString Crop(const char* format) const { return wxString::Format(format, m_fw.sel); }
    void Geometry()
    {
        RawGeometry().width = m_fw.w;
        RawGeometry().height = m_fw.h;
        RawGeometry().bits = m_fw.bits;
    }
    void Debug(const wxString& name, bool infrared = false, const wxString& source = wxString());
    bool DiskSpaceEnough(const wxString& folder, int64_t w, int64_t h)
    {
        return ScanDiskSpaceEnough(ScanFreeSpace(folder), w, h);
    }

    void ReuseOrRerun();
    void CollectSelections();
    // Step 5 for one selection, in the steps below: the picture from the device, then its
    // processing into the finished file.
    void ScanSelection(OrvikSelection& sel, int selectionCount, bool& positionCheck);
    void GetFrame(OrvikSelection& sel, int selectionCount, bool& positionCheck);
    void FinishFrame(int selectionCount);
    // Step 5 for a series that overlaps frames: every picture from the device, the hand-over, then
    // the processing of each.
    void OverlappedSelections(int selectionCount, bool& positionCheck);
    void KeepDeviceFiles();
    void AdvanceStartNumber();
    void SetResolutions();
    void SetArea(const OrvikSelection& sel);
    void DeviceScan(const OrvikSelection& sel);
    template <typename Step>
    void FileStep(const char* outFormat, const char* failure, Step step);
    void ResizeStep(const char* outFormat, double fx, double fy, const char* failure);
    void NoiseReductionStep();
    void InfraredDustRemoval();
    void DebugIsdrBands(int bands);
    void TurnRotated();
    void ColourTables();
    void Contrast();
    void MidtoneAndDarkGamma();
    void UnsharpStep(const char* outFormat, const char* debugFormat, const char* reportFormat);
    void Sharpen();
    void Resample();
    void DiskSpaceTest(const wxString& output);
    void HostHandOff();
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
    // The film type's corrections for this job (colour restoration turns the others off).
    bool m_bAutoBalance = false;   // AB
    bool m_bAutoColor = false;     // AC
    bool m_bAutoContrast = false;  // ACt
    bool m_bMidtone = false;       // N: the midtone curve applies (not a positive without balance)
    bool m_bROC = false;           // colour restoration
    int m_nModel = 0;
    // Does the job's model have `flag` (imageproc/model_facts.h)?
    bool Model(IPModelFacts::Flag flag) const { return IPModelHas(m_nModel, flag); }
    bool m_bTone = false;
    int m_nFrameIndex = 0;

    // The selection in work: what the device scan delivered and the finishing steps carry on.
    ScanFrameWork m_fw;
    // The job processes its frame while the device scans the next one (OrvikScan::m_bOverlap).
    bool m_bOverlap = false;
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
    if (!DiskSpaceEnough(g_strWorkDir, RawGeometry().width, RawGeometry().height))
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
        if ((m_pFrame->m_bAutoBalance != 0) != m_bAutoBalance || (m_pFrame->m_bAutoColor != 0) != m_bAutoColor)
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
    m_nPreviewWidth = RawGeometry().width;
    m_nPreviewHeight = RawGeometry().height;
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
    const wxString path = Work(wxString::Format("%s_%d_%d.tab", kind, m_nFrameIndex, m_fw.cropIndex));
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
    if (!ApplyTablesToFile(Narrow(m_fw.cur).c_str(), m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB,
                           Narrow(out).c_str())) {
        Check();
        Fail(wxString("ApplyTablesToFile failed : ") + IPLastError());
    }
    m_fw.cur = out;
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
    OrvikSelection& sel = *m_lstSel[m_fw.sel];
    for (OrvikImageModify* e : sel.m_lstEdits)
        if (e)
            edits.push_back(e);
    if (!m_pFrame)
        return;

    OrvikOrientationGrid grid = ScanStartGrid();
    const std::string cur = Narrow(m_fw.cur);
    for (size_t k = 0; k < edits.size(); ++k) {
        int32_t w = m_fw.w, h = m_fw.h;
        if (m_fw.bits == 16)
            edits[k]->ApplyToFile16(w, h, cur.c_str(), &g_nProgress);
        else
            edits[k]->ApplyToFile8(w, h, cur.c_str(), &g_nProgress);
        edits[k]->ApplyToOrientationGrid(grid);
        m_fw.w = w;
        m_fw.h = h;
        Geometry();
        m_fw.cur = wxString::FromUTF8(cur.c_str());
        Debug(wxString::Format("ai_%d", static_cast<int>(k)), false, m_fw.cur);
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
        int nw = m_fw.w, nh = m_fw.h;
        if (!TurnRawFile(m_fw.cur, m_fw.w, m_fw.h, m_fw.bits, 3, t, msgs, m_monitor, nw, nh)) {
            Check();
            Fail("orientation change failed");
        }
        m_fw.w = nw;
        m_fw.h = nh;
        Geometry();
    }
    Debug(wxString::Format("rf_%d", m_fw.sel), false, m_fw.cur);
}

void ScanJob::Write(const wxString& outputPath)
{
    const bool grey = m_nFilm == 2;
    const wxString desc = OutputDescription(g_nModelCode, m_sc.m_strVersion);
    const int64_t start = NowMs();
    bool ok = false;
    if (g_nFileType == 1) {
        const bool reduce = m_nColorDepth == 0 && m_fw.bits == 16;
        const int code = reduce ? kBitCode160 : m_fw.bits;
        ok = WriteTif(desc, m_fw.w, m_fw.h, code, m_fw.cur, outputPath, m_fw.outputDPI, grey);
        Report(reduce ? "Save to 16 bit tif: %d" : "Save to 8 bit tif: %d", static_cast<int>(NowMs() - start));
    } else {
        ok = WriteJpg(desc, m_fw.w, m_fw.h, m_fw.bits, m_fw.cur, outputPath, m_fw.outputDPI, grey, g_nJPEGQuality);
        Report("Save to jpg: %d", static_cast<int>(NowMs() - start));
    }
    // A file that could not be written ends the job as failed instead of passing for a finished
    // scan; the writer has already removed its partial file and left any older file as it was.
    if (!ok) {
        Check();
        const uint64_t freeBytes = ScanFreeSpace(outputPath.BeforeLast('/') + "/");
        if (!ScanDiskSpaceEnough(freeBytes, m_fw.w, m_fw.h))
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
    GetFrame(sel, count, positionCheck);
    FinishFrame(count);
}

// The picture of selection m_fw.sel from the device into the working files, with the output name.
void ScanJob::GetFrame(OrvikSelection& sel, int count, bool& positionCheck)
{
    SetResolutions();
    SetArea(sel);
    // 5.5 Output name. The user agreed to replace an existing file before the job started.
    m_fw.output = OutputFileName(CurrentOutputNameSettings(m_nFrameIndex), m_fw.sel, count);
    m_sc.m_strProgressText =
        g_bHostMode ? wxString() : DeviceText("Dialog_Scan_ScanningTo") + " " + m_fw.output;
    DeviceScan(sel);
    // 5.9 Frame-position check once per job, on the models that have one.
    if (Model(IPModelFacts::PositionCheck) && positionCheck) {
        positionCheck = false;
        if (!ScanFramePositionCheck(m_fw.cur))
            throw ScanRestart();
    }
}

// The device's picture in m_fw processed into the finished file (or handed to the host program).
void ScanJob::FinishFrame(int count)
{
    NoiseReductionStep();
    if (g_bIR[m_nFilm])
        InfraredDustRemoval();
    TurnRotated();
    ColourTables();
    Contrast();
    MidtoneAndDarkGamma();
    Sharpen();
    Resample();
    // 5.26 User edits and the net orientation.
    Orientation();
    DiskSpaceTest(m_fw.output);
    if (g_bHostMode) {
        HostHandOff();
        return;
    }
    // 5.29 The finished file. The writers write "<name>.part" and rename it, so the older file
    // stays whole until the new one is complete.
    Write(m_fw.output);
    // 5.30 Upload.
    if (!m_monitor->m_bCancelled)
        Upload(m_fw.output, m_fw.sel + 1 == count);
}

// 5.1 Resolutions: the frame's, the film type's default or the settings', each clamped to the
// device's list; the device resolution follows from them.
void ScanJob::SetResolutions()
{
    const int f = m_nFilm;
    if (m_pFrame) {
        m_fw.scanDPI = m_pFrame->m_nScanDPI;
        m_fw.outputDPI = m_pFrame->m_nOutputDPI;
    } else if (g_bEnableDefaultDPI[f]) {
        m_fw.scanDPI = m_fw.outputDPI = g_nDefaultDPI[f];
    } else {
        m_fw.scanDPI = g_nDPI;
        m_fw.outputDPI = g_nOutputDPI;
    }
    m_fw.resolutions.clear();
    for (int i = 0; i < m_sc.m_nResolutionCount && i < 20; ++i)
        m_fw.resolutions.push_back(m_sc.m_inquiry.awResolutions[i]);
    m_fw.scanDPI = ScanClampResolution(m_fw.scanDPI, m_fw.resolutions);
    m_fw.outputDPI = ScanClampResolution(m_fw.outputDPI, m_fw.resolutions);
    m_sc.m_scanParam.nResolution = ScanDeviceResolution(m_nModel, m_fw.scanDPI, g_nDPI);
    Report("****** 1. dpi = %d", g_nDPI);
}

// 5.2 Area: the selection mapped through the frame's edits to device inches.
void ScanJob::SetArea(const OrvikSelection& sel)
{
    ScanParam& p = m_sc.m_scanParam;
    static const std::vector<std::unique_ptr<OrvikImageModify>> kNoEdits;
    m_fw.turn = Model(IPModelFacts::Rotates) && m_sc.m_nHolderKind != 3;
    const OrvikSelection mapped = ScanMapSelection(sel, m_pFrame ? m_pFrame->m_lstEdits : kNoEdits, m_fw.turn);
    // A selection without its own resolution refers to the preview.
    const ScanArea area = ScanAreaInches(mapped, sel.m_nResolution > 0 ? sel.m_nResolution : m_nPreviewDPI);
    p.fLeft = area.left;
    p.fTop = area.top;
    p.fRight = area.right;
    p.fBottom = area.bottom;
}

// 5.3, 5.4 and 5.6 to 5.8: the nearest prescan crop and its exposure, the device scan into
// "scan_cropNN_sdkRGB.raw" (and "_sdkIR.raw"), the film-base values of the controller kept as they
// were.
void ScanJob::DeviceScan(const OrvikSelection& sel)
{
    const int f = m_nFilm;
    ScanParam& p = m_sc.m_scanParam;

    // 5.3 Nearest prescan crop.
    const std::vector<OrvikCropRecord>& crops = ScanCurrentCropList();
    const int nearest = ScanNearestCrop(sel, crops);
    m_fw.cropIndex = nearest < 0 ? 0 : nearest;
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

    // 5.6 Files and pipeline values.
    const wxString rgbName = Crop("scan_crop%02d_sdkRGB.raw");
    m_fw.irName = Crop("scan_crop%02d_sdkIR.raw");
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
    const int64_t start = NowMs();
    const uint8_t modelByte = Model(IPModelFacts::ScanArgumentByte) ? (m_bRerun ? 1 : 0) : 0;
    bool ok;
    if (twoPass) {
        p.wPipelineValue947 = 1;
        p.nFormat = 7;
        ok = m_sc.Scan(rgbName, m_fw.irName, modelByte);
        p.wPipelineValue947 = 256;
        p.nFormat = 12;
        for (int c = 0; c < 3; ++c)
            m_sc.m_dmin[c] = 100;
        if (ok)
            ok = m_sc.Scan(rgbName, m_fw.irName, modelByte);
    } else {
        ok = m_sc.Scan(rgbName, m_fw.irName, modelByte);
    }
    dmin.Restore();
    m_sc.m_strProgressText.clear();
    if (!ok) {
        m_monitor->m_bCancelled = 1;
        throw ScanAbort();
    }

    // 5.8 After the scan.
    if (m_sc.m_bReverseLines) {
        Text(DeviceText("Base_Process") + "...");
        m_sc.ProcessBackScan();
    }
    Report("Scan Crop %d Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
    m_fw.w = m_sc.m_nWidth;
    m_fw.h = m_sc.m_nHeight;
    m_fw.bits = m_sc.m_nBits;
    Geometry();
    m_fw.cur = Work(rgbName);
    Debug(Crop("scan_crop%02d_sdkRGB"));
    if (g_bIR[f])
        Debug(Crop("scan_crop%02d_sdkIR"), true);
}

// One library step from the current file into the working file `outFormat` (with the selection's
// number); a step that fails ends the job with `failure`.
template <typename Step>
void ScanJob::FileStep(const char* outFormat, const char* failure, Step step)
{
    const wxString out = Work(Crop(outFormat));
    Geometry();
    if (!step(Narrow(m_fw.cur), Narrow(out))) {
        Check();
        Fail(failure);
    }
    m_fw.cur = out;
}

// Resizes the current file by (fx, fy) into `outFormat`; the picture's size follows.
void ScanJob::ResizeStep(const char* outFormat, double fx, double fy, const char* failure)
{
    const wxString out = Work(Crop(outFormat));
    Geometry();
    if (!ResizeRawFile(m_fw.cur, out, fx, fy, 3)) {
        Check();
        Fail(failure);
    }
    m_fw.w = RawGeometry().width;
    m_fw.h = RawGeometry().height;
    m_fw.cur = out;
}

// 5.10 Noise reduction.
void ScanJob::NoiseReductionStep()
{
    const int f = m_nFilm;
    if (!g_bDNR[f])
        return;
    Text(DeviceText("Base_Process") + "...");
    const int64_t start = NowMs();
    FileStep("scan_crop%02d_dnr_rgb.raw", "NoiseReduction failed", [&](const std::string& in, const std::string& out) {
        return NoiseReduction(in.c_str(), out.c_str(), g_nDNRIntensity[f]);
    });
    Report("Scan Crop %d DNR RGB Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
    Debug(Crop("scan_crop%02d_dnr_rgb"));
    Check();
}

// 5.11 Infrared dust removal: the frame searched on copies reduced to the device's infrared
// resolution limit, then the cleaning at full size.
void ScanJob::InfraredDustRemoval()
{
    const int f = m_nFilm;
    uint16_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&m_sc.m_inquiry) + 139, 2);
    const int irLimit = word;
    const double factor = irLimit > 0 && irLimit < m_fw.scanDPI ? static_cast<double>(irLimit) / m_fw.scanDPI : 1.0;
    const wxString irFull = Work(m_fw.irName);
    const wxString irSmall = Work(Crop("scan_crop%02d_sdkIR_resize.raw"));
    const wxString rgbSmall = Work(Crop("scan_crop%02d_sdkRGB_resize.raw"));
    int64_t start = NowMs();
    // At the scan's own resolution the reduced pair would be a copy of the pair: the search reads
    // the scan's files themselves.
    const bool reduce = factor != 1.0;
    Geometry();
    if (reduce && !ResizeRawFile(irFull, irSmall, factor, factor, 1)) {
        Check();
        Fail("Resize IR failed");
    }
    Geometry();
    if (reduce && !ResizeRawFile(m_fw.cur, rgbSmall, factor, factor, 3)) {
        Check();
        Fail("Resize RGB failed");
    }
    const wxString irSearch = reduce ? irSmall : irFull, rgbSearch = reduce ? rgbSmall : m_fw.cur;
    Report("Resize IR %d %d", RawGeometry().width, RawGeometry().height);
    Debug(Crop("scan_crop%02d_sdkRGB_resize"), false, rgbSearch);
    Debug(Crop("scan_crop%02d_sdkIR_resize"), true, irSearch);
    g_nIsdrFilmClass = CIP_ImageProcess::FilmClassForType(f);
    IsdrSetRunInputs(g_nIsdrFilmClass == 4 ? 2 : static_cast<int>(g_nIsdrFilmClass),
                     static_cast<int>(m_fw.scanDPI * factor));
    const IPCropRecord irCrop = ScanIrCrop(Narrow(rgbSearch).c_str(), Narrow(irSearch).c_str(), m_sc.m_nHolderKind);
    // The search answers a rectangle 3 % inside the infrared frame (for steady statistics); the
    // cleaning gets the frame itself, so the frame's edges are cleaned too.
    IPRect r = irCrop.rect;
    const int padX = (r.right - r.left + 1) * 3 / 94, padY = (r.bottom - r.top + 1) * 3 / 94;
    r.left = std::max(0, static_cast<int>((r.left - padX) / factor));
    r.top = std::max(0, static_cast<int>((r.top - padY) / factor));
    r.right = std::min(m_fw.w - 1, static_cast<int>((r.right + padX + 1) / factor));
    r.bottom = std::min(m_fw.h - 1, static_cast<int>((r.bottom + padY + 1) / factor));
    Report("Scan Auto Crop IR %d Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
    Report("IR Crop %d %d %d %d", r.left, r.top, r.right, r.bottom);
    Check();
    Report("Start IR");
    ORVIK_LOG("IR Start", LOG_MESSAGE);
    start = NowMs();
    const wxString out = Work(Crop("scan_crop%02d_isdr.raw"));
    g_bIsdrDebugDump = g_bEngineerMode != 0;
    Geometry();
    const int bands = IrDustRemoval(Narrow(m_fw.cur).c_str(), Narrow(g_strWorkDir).c_str(), Narrow(irFull).c_str(),
                                    Narrow(out).c_str(), &r, m_fw.scanDPI);
    g_bIsdrDebugDump = false;
    Geometry();
    DebugIsdrBands(bands);
    Geometry();
    Report("Scan Crop %d ISDR Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
    ORVIK_LOG("IR End", LOG_MESSAGE);
    Report("End IR");
    if (bands > 0) {
        m_fw.cur = out;
        Debug(Crop("scan_crop%02d_isdr"));
    } else {
        Check();
        ORVIK_LOG("Scan : infrared dust removal did not run (no usable infrared plane)", LOG_WARNING);
    }
}

// The dust removal's band images as debug pictures (engineer mode); their numbers count anyway.
void ScanJob::DebugIsdrBands(int bands)
{
    for (int b = 0; b < bands; ++b) {
        if (!g_bEngineerMode) {
            s_nDebugCounter += 3;  // the three band images count even when skipped
            continue;
        }
        // The band dumps hold whole rows of the band; their height follows from their size.
        const wxString rgbBand = Work(wxString::Format("RGB_%02d.raw", b));
        const uint64_t row = static_cast<uint64_t>(m_fw.w) * 6;
        const wxULongLong size = wxFileName::GetSize(rgbBand);
        RawGeometry().height = size == wxInvalidSize || row == 0 ? 0 : static_cast<int>(size.GetValue() / row);
        if (RawGeometry().height <= 0)
            continue;
        const wxString bb = wxString::Format("%02d", b);
        Debug(Crop("scan_crop%02d_RGB_") + bb, false, rgbBand);
        Debug(Crop("scan_crop%02d_IR_") + bb, true, Work(wxString::Format("IR_%02d.raw", b)));
        Debug(Crop("scan_crop%02d_IDSR_") + bb, false, Work(wxString::Format("ISDR_%02d.raw", b)));
    }
}

// 5.12 Rotating models: the device delivers the picture turned.
void ScanJob::TurnRotated()
{
    Check();
    if (!m_fw.turn)
        return;
    const int64_t start = NowMs();
    Geometry();
    if (!RotateRawFile(m_fw.cur, RawLayout::Colour16, m_monitor)) {
        Check();
        Fail("rotation failed");
    }
    m_fw.w = RawGeometry().width;
    m_fw.h = RawGeometry().height;
    if (!m_bOverlap) {  // the device is scanning the next frame into these otherwise
        m_sc.m_nWidth = m_fw.w;
        m_sc.m_nHeight = m_fw.h;
    }
    Report("Scan Crop %d Rotate Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
}

// 5.13 to 5.17: the prescan's tables for the nearest crop (balance, colour cast, gamma curve), the
// film terms, and the late colour cast of tone models.
void ScanJob::ColourTables()
{
    const int f = m_nFilm;
    // 5.13 Balance tables.
    Check();
    m_scan.ResetTables();
    if (m_bAutoBalance || m_bAutoColor) {
        if (!wxFileExists(Work(wxString::Format("autobalance_%d_%d.tab", m_nFrameIndex, m_fw.cropIndex))))
            m_fw.cropIndex = 0;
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
            const int64_t start = NowMs();
            FileStep("scan_crop%02d_saturation.raw", "Saturation failed",
                     [](const std::string& in, const std::string& out) {
                         return IPAnalysis().Saturation(in.c_str(), out.c_str());
                     });
            ORVIK_LOG("Saturation Process End", LOG_MESSAGE);
            Report("Scan Crop %d Saturation Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
            Debug(Crop("scan_crop%02d_saturation"));
        }
    } else if (m_bAutoColor) {
        Tables("autocolor", false);
    }

    // 5.15 Gamma-curve tables.
    Check();
    Progress(50);
    const bool balanced = m_bAutoBalance || m_bAutoColor;
    if (!m_bROC) {
        const bool skip = m_bTone ? (balanced && f != 0) : (balanced && f == 0);
        if (!skip)
            Tables("gammacurve", false);
    }

    // 5.16 Film terms and the first table application.
    Check();
    if (!m_bROC) {
        const int64_t start = NowMs();
        if (m_bTone && m_bAutoBalance)
            m_scan.ResetTables();
        CIP_ImageProcess& ip = IPAnalysis();
        ip.ComposeFilmTerm(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB, !balanced ? 1 : 0);
        if (Model(IPModelFacts::FilmCatalogue))
            ip.ComposeCatalogueFilmTerm(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB);
        Check();
        if (f == 0) {
            ip.ComposeFilmTerm(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB, balanced ? 2 : 3);
            Check();
        }
        ApplyTables("scan_crop%02d_gamma.raw");
        Report("Scan Crop %d FilmTermGamma Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
        Debug(Crop("scan_crop%02d_gamma"));
    }

    // 5.17 Late colour cast (tone models).
    Progress(70);
    Check();
    if (m_bTone && f != 0 && m_bAutoColor) {
        const int64_t start = NowMs();
        Tables("autocolor", true);
        ApplyTables("scan_crop%02d_autocolor.raw");
        Report("Scan Crop %d autocolor Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
        Debug(Crop("scan_crop%02d_autocolor"));
    }
}

// 5.18 Contrast, measured on a copy reduced to the scanner's lowest resolution.
void ScanJob::Contrast()
{
    Progress(80);
    if (!m_bAutoContrast)
        return;
    const int64_t start = NowMs();
    const double factor =
        m_fw.resolutions.empty() || m_fw.scanDPI <= 0 ? 1.0 : static_cast<double>(m_fw.resolutions.front()) / m_fw.scanDPI;
    const wxString small = Work(Crop("scan_crop%02d_resize.raw"));
    Geometry();
    if (!ResizeRawFile(m_fw.cur, small, factor, factor, 3)) {
        Check();
        Fail("Resize for AutoContrast failed");
    }
    const int sw = RawGeometry().width, sh = RawGeometry().height;
    Report("scan Crop%d Resize Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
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
    Report("Scan Crop %d FilmTermGamma Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
}

// 5.19 Midtone and dark gamma (tone models).
void ScanJob::MidtoneAndDarkGamma()
{
    if (m_bTone && m_bMidtone) {
        Tables("midtonecurve", true);
        ApplyTables("scan_crop%02d_midtone.raw");
        Debug(Crop("scan_crop%02d_midtone"));
    }
    if (m_bTone && m_nFilm == 2) {
        m_scan.ResetTables();
        IPAnalysis().ComposeFilmTerm(m_scan.m_pTableR, m_scan.m_pTableG, m_scan.m_pTableB, 4);
        ApplyTables("scan_crop%02d_darkgamma.raw");
        Debug(Crop("scan_crop%02d_darkgamma"));
    }
}

// One unsharp mask into `outFormat`.
void ScanJob::UnsharpStep(const char* outFormat, const char* debugFormat, const char* reportFormat)
{
    const int64_t start = NowMs();
    FileStep(outFormat, "UnsharpMask failed", [&](const std::string& in, const std::string& out) {
        return UnsharpMask(in.c_str(), out.c_str(), m_fw.scanDPI);
    });
    Report(reportFormat, m_fw.sel, static_cast<int>(NowMs() - start));
    Debug(Crop(debugFormat));
}

// 5.20 to 5.24: unsharp mask, the median filter of mode 3 on a small picture enlarged for it,
// colour restoration's inversion of negatives, and the second unsharp mask.
void ScanJob::Sharpen()
{
    // 5.20 Unsharp mask.
    Progress(90);
    if (g_nDPI <= 5000) {
        Text("UnsharpMask start ......");
        UnsharpStep("scan_crop%02d_UnsharpMask.raw", "scan_crop%02d_UnsharpMask", "Scan Crop %d UnsharpMask Time: %d");
    }

    // 5.21 Small images are enlarged for the filters that follow.
    Progress(100);
    Check();
    const int enlarge = PrescanSmallImageFactor(m_fw.w, m_fw.h);
    if (enlarge > 1)
        ResizeStep("scan_crop%d_resize.raw", enlarge, enlarge, "Resize (enlarge) failed");
    const bool median = Model(IPModelFacts::MedianInSpeedMode) && g_nScanMode == 3;
    if (!Model(IPModelFacts::MedianInSpeedMode) || g_nScanMode == 3)
        Report("****** 2. g_dpi = %d\t,\tdpi = %d", g_nDPI, m_fw.scanDPI);
    Report("Scan Crop %d Gem Time: %d", m_fw.sel, 0);

    // 5.22 Median filter in mode 3 on the models that want it.
    if (median) {
        ORVIK_LOG("MedianFilter Process Start", LOG_MESSAGE);
        const int64_t start = NowMs();
        FileStep("scan_crop%02d_median_filter.raw", "MedianFilter failed",
                 [](const std::string& in, const std::string& out) { return MedianFilter(in.c_str(), out.c_str()); });
        ORVIK_LOG("MedianFilter Process End", LOG_MESSAGE);
        Report("Scan Crop %d MedianFilter Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
        Debug(Crop("scan_crop%02d_median_filter"));
    }

    // 5.23 Back to the size before the enlargement; colour restoration inverts negatives.
    if (enlarge > 1)
        ResizeStep("scan_crop%d_resize2.raw", 1.0 / enlarge, 1.0 / enlarge, "Resize (reduce) failed");
    if (m_bROC && m_nFilm != 0)
        FileStep("scan_crop%d_invertcolor.raw", "InvertColors failed",
                 [](const std::string& in, const std::string& out) { return InvertColors(in.c_str(), out.c_str()); });

    // 5.24 Unsharp mask again, always.
    Check();
    UnsharpStep("scan_crop%02d_ShowScale.raw", "scan_crop%02d_ShowScale", "Scan Crop %d Show Scale Time: %d");
}

// 5.25 Resolution interpolation where the device cannot deliver the resolution.
void ScanJob::Resample()
{
    Report("****** 3. g_dpi = %d\t,\tdpi = %d", g_nDPI, m_fw.scanDPI);
    double fx = 1.0, fy = 1.0;
    bool interpolate = false;
    if (Model(IPModelFacts::Interpolate3600)) {
        if (m_fw.scanDPI > 3600) {
            fx = fy = static_cast<double>(m_fw.scanDPI) / 3600.0;
            interpolate = true;
        }
    } else if (ScanInterpolationFactors(m_nModel, m_fw.scanDPI, fx, fy)) {
        Report("****** 4. dpi = %d\t,\tbase dpi = %d", m_fw.scanDPI, IPModelFor(m_nModel).baseResolution);
        interpolate = true;
    }
    if (!interpolate)
        return;
    const int64_t start = NowMs();
    ResizeStep("scan_crop%02d_resize.raw", fx, fy, "Resize (interpolation) failed");
    if (!m_bOverlap) {
        m_sc.m_nWidth = m_fw.w;
        m_sc.m_nHeight = m_fw.h;
    }
    if (Model(IPModelFacts::Interpolate3600))
        Report("scan Crop%d Resize Time: %d", m_fw.sel, static_cast<int>(NowMs() - start));
}

// 5.27 Disk-space test (working folder; and the output folder, which may be another disk).
void ScanJob::DiskSpaceTest(const wxString& output)
{
    Progress(100);
    Check();
    const bool spaceOk = DiskSpaceEnough(g_strWorkDir, m_fw.w, m_fw.h) &&
                         (g_bHostMode || DiskSpaceEnough(output.BeforeLast('/') + "/", m_fw.w, m_fw.h));
    if (spaceOk)
        return;
    ORVIK_LOG("Scan : not enough free disk space", LOG_ERROR);
    Report("Disk Full");
    m_monitor->m_bCancelled = 1;
    g_bDiskFull = 1;
    throw ScanAbort();
}

// 5.28 Host mode: the result file and the hand-shake.
void ScanJob::HostHandOff()
{
    const int code = m_nColorDepth == 0 && m_fw.bits == 16 ? kBitCode160 : m_fw.bits;
    WriteHostImage(m_fw.w, m_fw.h, code, Work("image.tmp"), m_fw.outputDPI, m_nFilm == 2, m_fw.cur);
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
}

void ScanJob::Run(bool positionCheck)
{
    m_nModel = g_nModelCode;
    m_bTone = Model(IPModelFacts::Tone);
    m_nFilm = FilmTypeIndex();
    m_nFrameIndex = m_sc.m_nFilmIndex;
    const int f = m_nFilm;
    m_bROC = g_bROC[f] != 0;
    m_bAutoBalance = g_bAutoBalance[f] && !m_bROC;
    m_bAutoColor = g_bAutoColor[f] && !m_bROC;
    m_bAutoContrast = g_bAutoContrast[f] && !m_bROC;
    m_bMidtone = f != 0 || m_bAutoBalance;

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
    if (m_bOverlap) {
        OverlappedSelections(count, positionCheck);
    } else {
        for (m_fw.sel = 0; m_fw.sel < count; ++m_fw.sel) {
            Check();
            ScanSelection(*m_lstSel[m_fw.sel], count, positionCheck);
            if (ScanHooks().selectionDone)
                ScanHooks().selectionDone(m_fw.sel);
        }
        Check();
        AdvanceStartNumber();
    }

    // 6. End of the job.
    Report("Scan Total Time: %d", static_cast<int>(NowMs() - jobStart));
    g_nProgress = 100;
    SetProgressText(wxString());
    CloseReport();
    if (!g_bHostMode && g_bScanOpenOutputFolder && !OpenOutputFolder(g_strSaveDir))
        g_bOutputFolderNotOpened = 1;
    if (!m_bOverlap)
        ++g_nRunFrameCounter;
}

// The next job's file names follow this job's.
void ScanJob::AdvanceStartNumber()
{
    if (!g_bHostMode && g_nStartNumber >= 0)
        g_nStartNumber = ScanAdvanceStartNumber(g_nStartNumber, g_nDigits);
}

// The device's files of the selection in m_fw get names of this frame, so the next frame's device
// scan (same selection numbers) cannot write over them while they are processed.
void ScanJob::KeepDeviceFiles()
{
    const wxString suffix = wxString::Format("_frame%d.raw", m_nFrameIndex);
    const wxString rgb = m_fw.cur.BeforeLast('.') + suffix;
    if (!wxRenameFile(m_fw.cur, rgb, true))
        Fail("cannot rename " + m_fw.cur);
    m_fw.cur = rgb;
    if (g_bIR[m_nFilm]) {
        const wxString irFrom = Work(m_fw.irName), ir = m_fw.irName.BeforeLast('.') + suffix;
        if (!wxRenameFile(irFrom, Work(ir), true))
            Fail("cannot rename " + irFrom);
        m_fw.irName = ir;
    }
}

void ScanJob::OverlappedSelections(int count, bool& positionCheck)
{
    std::vector<ScanFrameWork> frames;
    for (m_fw.sel = 0; m_fw.sel < count; ++m_fw.sel) {
        Check();
        GetFrame(*m_lstSel[m_fw.sel], count, positionCheck);
        KeepDeviceFiles();
        frames.push_back(m_fw);
    }
    if (ScanHooks().frameDelivered)
        ScanHooks().frameDelivered(m_nFrameIndex);
    Check();
    // The hand-over: what the processing reads of the analysis is copied before the next frame's
    // prescan analyses into it; the names and the counter move on for the next frame.
    const std::unique_ptr<CIP_ImageProcess> analysis = IPAnalysis().Clone();
    AdvanceStartNumber();
    ++g_nRunFrameCounter;
    if (OrvikJobMonitor* next = m_scan.m_pFinishMonitor) {
        // The device part's monitor ends here as a finished job; the processing reports to `next`.
        OrvikJobMonitor* first = m_monitor;
        m_monitor = next;
        m_scan.m_pDialog = next;
        next->m_bDeviceDone = 1;
        first->m_bDeviceDone = 1;
        first->m_bFinished = 1;
        first->JobEnded();
    }
    m_monitor->m_bDeviceDone = 1;
    const int64_t waitStart = NowMs();
    while (!m_monitor->m_bFinishAllowed) {
        Check();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The time the frame waited for the one before it (part of the total time below).
    Report("Scan Wait Time: %d", static_cast<int>(NowMs() - waitStart));
    // The processing works in memory of its own, so the device side's steps keep the shared buffer.
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[IP_WORK_BUFFER_BYTES]);
    const IPThreadWorkBuffer buffer(memory.get(), memory ? IP_WORK_BUFFER_BYTES : 0);
    const IPThreadAnalysis own(*analysis);
    // A stop of the next frame's scan does not end this frame: it ends with its own job.
    const IPThreadAbort abort(&m_monitor->m_bCancelled);
    for (const ScanFrameWork& fw : frames) {
        Check();
        m_fw = fw;
        FinishFrame(count);
        if (!g_bEngineerMode) {
            wxRemoveFile(fw.cur);
            if (g_bIR[m_nFilm])
                wxRemoveFile(Work(fw.irName));
        }
        if (ScanHooks().selectionDone)
            ScanHooks().selectionDone(m_fw.sel);
    }
    Check();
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
                m_pDialog->m_bCancelled = 1;
                failed = true;
                break;
            }
        }
    }
    // Cancellation path or normal end: the flags go last, the front end may end at once. (A series
    // job reports to the monitor its processing was handed to.)
    OrvikJobMonitor* monitor = m_pDialog;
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
