/*
 * Runs the prescan job. PreparePrescan sets the analysis library's state, an OrvikPrescan thread
 * runs PrescanSteps, and RunPrescanJob waits for that thread, hands the result to a displayed
 * frame and deletes the working raw files. PrescanSteps::Run acquires the prescan, either as one
 * scan or as one rescan per detected frame. It then takes each crop through balance, film-term,
 * tone and small-image stages, pastes the crop results into one image, detects frames again and
 * fills g_lstCurrentCrops. Steps pass data through files in g_strWorkDir and the shared
 * RawGeometry. They end the job by throwing PrescanAbort.
 */
#include "pipeline/prescan.h"

#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "device/device_hooks.h"
#include "device/model_table.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/film_term.h"
#include "imageproc/image_process.h"
#include "imageproc/model_facts.h"
#include "imageproc/raw_file.h"
#include "pipeline/exposure_util.h"
#include "pipeline/file_output.h"
#include "pipeline/job_monitor.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/raw_ops.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------- small rules

bool PrescanInfraredFlag(int model, int filmType, bool autoExposure, int scanMode, int holderKind)
{
    // The model's facts are tested in order. Rotating models take infrared unless auto exposure is
    // on, the film is black and white, or a speed model is in scan mode 0. InfraredA models take
    // it only for positives in holder kind 0, and InfraredB models for positives. Any other model
    // gets no infrared.
    const IPModelFacts& m = IPModelFor(model);
    if (m.Has(IPModelFacts::Rotates))  // no infrared in the speed model's scan mode 0
        return !autoExposure && filmType != 2 && (!m.Has(IPModelFacts::SpeedMode) || scanMode != 0);
    if (m.Has(IPModelFacts::InfraredA))
        return filmType == 0 && holderKind == 0;
    if (m.Has(IPModelFacts::InfraredB))
        return filmType == 0;
    return false;
}

int PrescanFormat(bool infrared, bool multipleExposure, int model)
{
    // Infrared gives format 12 with multiple exposure or on a 16-bit-infrared model, else 8.
    // Without infrared, multiple exposure gives 7, else 3. Orientation reads 7 and 12 as 16-bit
    // colour and only 12 as 16-bit infrared.
    if (infrared)
        return multipleExposure || IPModelHas(model, IPModelFacts::Infrared16Bit) ? 12 : 8;
    return multipleExposure ? 7 : 3;
}

int PrescanSmallImageFactor(int width, int height)
{
    // A side under 512 makes the factor start at 2 and double while either side times the factor
    // is still at most 512. For example 300x600 gives 2, because 600 and 1200 both exceed 512.
    // 100x800 gives 8, because 200 and 400 fit but 800 does not.
    if (width >= 512 && height >= 512)
        return 1;
    int f = 2;
    // The product is taken in 64 bits so a large side times a large factor cannot overflow int.
    while (static_cast<int64_t>(width) * f <= 512 || static_cast<int64_t>(height) * f <= 512) {
        // A side of zero or less never passes 512, so the 2^20 cap is what ends the loop for it.
        if (f >= (1 << 20))
            break;  // a degenerate size: stop rather than overflow
        f *= 2;
    }
    return f;
}

namespace {

// Mean brightness, truncated, of columns x0..x1 over rows y0..y1 (inclusive) of a colour file.
bool MeanBrightness(const std::string& path, int width, int bits, int x0, int x1, int y0, int y1, int64_t& mean)
{
    // Each row is reached by seeking to y x width x 3 x sample bytes, so only one row is held in
    // memory. A failed seek or short read ends the loop early, and the mean covers only the rows
    // read.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const int sample = bits == 16 ? 2 : 1;
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 3 * sample;
    std::vector<uint8_t> row(rowBytes);
    uint64_t sum = 0, count = 0;
    for (int y = y0; y <= y1; ++y) {
        if (fseeko(f, static_cast<off_t>(rowBytes * static_cast<uint64_t>(y)), SEEK_SET) != 0 ||
            std::fread(row.data(), 1, rowBytes, f) != rowBytes)
            break;
        for (int x = x0; x <= x1; ++x) {
            int v[3];
            for (int c = 0; c < 3; ++c) {
                const uint8_t* p = row.data() + (static_cast<uint64_t>(x) * 3 + c) * sample;
                // 16-bit samples are little-endian: the low byte comes first.
                v[c] = sample == 2 ? p[0] | (p[1] << 8) : p[0];
            }
            sum += static_cast<uint64_t>(CIP_ImageProcess::Brightness(v[0], v[1], v[2]));
            ++count;
        }
    }
    std::fclose(f);
    // When not one pixel was read, the result is false and mean is left untouched.
    if (!count)
        return false;
    // Integer division truncates the mean, for example 725 / 3 gives 241.
    mean = static_cast<int64_t>(sum / count);
    return true;
}

}  // namespace

bool PrescanPositionCheck(const wxString& path, int width, int height, int bits)
{
    // The result is true when the frame sits well or nothing can be measured. Only a width of zero
    // or less, or a height of 1 or less, skips the check, because H/4 >= H-1 holds only there.
    const int W = width, H = height;
    if (W <= 0 || H <= 0 || H / 4 >= H - 1)
        return true;
    // Brightness threshold: 240 for 8-bit, and 61440 (240 x 256) for 16-bit.
    const int64_t threshold = bits == 16 ? 61440 : 240;
    // The columns are the middle fifth of the width. For example W = 1000 gives columns 400 to
    // 600.
    const int x0 = W * 40 / 100, x1 = std::min(W - 1, W * 60 / 100);
    const std::string file = NarrowPath(path);
    int64_t mean = 0;
    // The first band is the bottom H/100 + 1 rows. For example H = 1000 gives rows 989 to 999.
    if (!MeanBrightness(file, W, bits, x0, x1, std::max(0, H - H / 100 - 1), H - 1, mean))
        return true;  // nothing to measure: no reason to move the film
    // A dark bottom band passes the check.
    if (mean < threshold)
        return true;
    // A bright bottom band is followed by a second test on H/100 + 1 rows from 20% of the height,
    // rows 200 to 210 when H = 1000. If that band is dark the check fails, and Orientation moves
    // the film and scans again.
    const int y0 = H * 20 / 100, y1 = std::min(H - 1, H / 100 + H * 20 / 100);
    if (!MeanBrightness(file, W, bits, x0, x1, y0, y1, mean))
        return true;
    return mean >= threshold;
}

// ---------------------------------------------------------------- options

OrvikPrescanOptions OrvikPrescanOptions::Reanalysis(FILE* scanReport)
{
    // Options for running the analysis again over a scan. Lines go to the scan's report and the
    // scan timing formats are used. The balance file takes a preview_crop name, film-term failures
    // carry the re-analysis prefixes, the free-memory line has no unit, and no preview_final.raw
    // is written.
    OrvikPrescanOptions o;
    o.report = scanReport;
    o.scanTimings = true;
    o.freeMemoryUnit = false;
    o.balanceName = "preview_crop%d_rgbbalance.raw";
    o.prefixListMissing[0] = "11. Preview";
    o.prefixNoList[0] = "11. Scan";
    o.prefixListMissing[1] = o.prefixNoList[1] = "12.";
    o.prefixListMissing[2] = o.prefixNoList[2] = "13.";
    o.writeFinal = false;
    return o;
}

// ---------------------------------------------------------------- shared pieces

namespace {

// Counts live prescan threads. The OrvikPrescan constructor raises it and the end of Entry lowers
// it, and RunPrescanJob waits until it is back at zero.
std::atomic<int32_t> g_nPrescanThreads{0};

std::string WorkPath(const wxString& name) { return NarrowPath(g_strWorkDir + name); }

// The format takes one %d, the crop number. For example "preview_crop%d_gamma.raw" with 2 gives
// preview_crop2_gamma.raw.
wxString CropName(const char* format, int crop) { return wxString::Format(format, crop); }

// A trailing ".raw" is dropped because PrescanDebugImage adds ".raw" to the source name and ".tif"
// to the output name.
wxString Stem(const wxString& name)
{
    wxString s = name;
    if (s.EndsWith(".raw"))
        s.RemoveLast(4);
    return s;
}

// Each new progress text starts the progress value again at 0.
void SetText(const wxString& text)
{
    g_nProgress = 0;
    SetProgressText(text);
}

wxString ProcessText() { return DeviceText("Base_Process") + "..."; }

long long ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Width, height and bits of one working raw file. SetGeometry copies it into RawGeometry before a
// call that reads that file.
struct Geometry {
    int32_t width = 0, height = 0, bits = 8;
};

// RawGeometry is the single shared size that the raw-file helpers and library calls read, so every
// step sets it just before it hands a file over.
void SetGeometry(const Geometry& g)
{
    RawGeometry().width = g.width;
    RawGeometry().height = g.height;
    RawGeometry().bits = g.bits;
}

// /proc/meminfo values in KiB.
struct MemoryStatus {
    long long totalKb = 0, availableKb = 0, swapTotalKb = 0, swapFreeKb = 0, commitLimitKb = 0, committedKb = 0;
};

// Reads /proc/meminfo line by line. A line that does not start with a key and a number is skipped,
// and any key not found stays 0; without the file every value is 0.
MemoryStatus ReadMemoryStatus()
{
    MemoryStatus m;
    std::ifstream in("/proc/meminfo");
    std::string key;
    long long value = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        if (!(ls >> key >> value))
            continue;
        if (key == "MemTotal:") m.totalKb = value;
        else if (key == "MemAvailable:") m.availableKb = value;
        else if (key == "SwapTotal:") m.swapTotalKb = value;
        else if (key == "SwapFree:") m.swapFreeKb = value;
        else if (key == "CommitLimit:") m.commitLimitKb = value;
        else if (key == "Committed_AS:") m.committedKb = value;
    }
    return m;
}

// Film-term failure: "SaveLog.txt" lines and the message box. `call` 0 first, 1 positive second,
// 2 dark gamma.
void FilmTermFailure(int code, int call, const OrvikPrescanOptions& o, const std::string& filmName,
                     const wxString& input, const wxString& output, OrvikJobMonitor* monitor)
{
    // call selects the prefixes from the options, so the prescan and the re-analysis log different
    // step labels.
    const wxString name = wxString::FromUTF8(filmName.c_str());
    const wxString listMissing = o.prefixListMissing[call] + " FilmTermGamma : Can not read the film term list(" + name + ")!";
    const wxString noList = o.prefixNoList[call] + " FilmTermGamma : No any film term list!";
    wxString log = "\n";
    wxString message;
    // Codes 1 and 4 report the film-term list with the call's prefix, and 2 and 3 name the input
    // or output path. Any other code is only logged and shows no message box, because message
    // stays empty.
    switch (code) {
    case 1:
        log += "******" + listMissing + "\n";
        message = listMissing;
        break;
    case 2:
        log += "FilmTermGamma : Open szFilenameRGB file fail!\nszFilenameRGB file path : " + input + "\n";
        message = "FilmTermGamma : Open szFilenameRGB file fail!\n file path : " + input;
        break;
    case 3:
        log += "FilmTermGamma : Open szFilenameOut file fail!\nszFilenameOut file path : " + output + "\n";
        message = "FilmTermGamma : Open szFilenameOut file fail!\n file path : " + output;
        break;
    case 4:
        log += "******" + noList + "\n";
        message = noList;
        break;
    default:
        log += "FilmTermGamma : Unknow the result!\n";
        break;
    }
    log += "\n";
    WriteSaveLog(log);
    ORVIK_LOG(wxString::Format("FilmTermGamma failed with %d", code), LOG_ERROR);
    if (!message.empty() && monitor)
        monitor->AskUser(message, "Message", OrvikJobMonitor::ButtonsOk);
}

// Thrown inside the steps to end the job (caught by RunPrescanSteps, which answers Aborted), and
// by the frame-position check to make the acquisition again.
struct PrescanAbort {};
// Caught only by Run's acquisition loop, which then makes one more pass with the position check
// off.
struct PrescanRestart {};

// One run of the steps.
class PrescanSteps {
public:
    // ip is the shared analysis object. Crop lists, exposure values and gamma tables pass between
    // steps through it.
    PrescanSteps(OrvikScanner& scanner, OrvikJobMonitor* monitor, const OrvikPrescanOptions& options, OrvikPrescanRun& run)
        : m_scanner(scanner), m_pMonitor(monitor), m_options(options), m_run(run), ip(IPAnalysis())
    {
    }

    PrescanResult Run();

private:
    // The one way a step ends the job.
    [[noreturn]] void Abort() { throw PrescanAbort(); }

    // ---- report
    void Report(const wxString& line)
    {
        // Without a report file the line is dropped. Each line ends in CR LF and is flushed at
        // once, so the file keeps every line written before a throw ends the job.
        if (!m_fpReport)
            return;
        const std::string text = std::string(line.utf8_str().data()) + "\r\n";
        std::fwrite(text.data(), 1, text.size(), m_fpReport);
        std::fflush(m_fpReport);
    }
    // A timing line: the prescan's format or the re-analysis's (either may be null). A format with
    // two "%d" takes the crop index first.
    void Timing(const char* prescanFormat, const char* scanFormat, int crop, long long ms)
    {
        // scanTimings selects the re-analysis format, and a null format writes nothing. With two
        // %d the crop comes first. For example "Preview Crop%d AutoColor Time: %d" with crop 1 and
        // 35 ms gives "Preview Crop1 AutoColor Time: 35".
        const char* f = m_options.scanTimings ? scanFormat : prescanFormat;
        if (!f)
            return;
        const std::string fs(f);
        const size_t first = fs.find("%d");
        const bool two = first != std::string::npos && fs.find("%d", first + 2) != std::string::npos;
        Report(two ? wxString::Format(f, crop, static_cast<int>(ms)) : wxString::Format(f, static_cast<int>(ms)));
    }
    void Debug(const wxString& name, bool infrared = false)
    {
        // An injected debugImage hook replaces PrescanDebugImage, which numbers its images through
        // m_run.debugCounter.
        if (m_options.debugImage)
            m_options.debugImage(name, infrared);
        else
            PrescanDebugImage(name, infrared, m_run.debugCounter);
    }
    void DebugFile(const wxString& file, const Geometry& g, bool infrared = false)
    {
        // RawGeometry is set first because the debug writer takes its sizes from it.
        SetGeometry(g);
        Debug(Stem(file), infrared);
    }
    int ResampleDpi() const
    {
        // Uses the Preferences film type when it lies in 0 to kFilmTypeCount - 1, and the run's
        // film type when it is still -1. Its PrescanDPI is the resampling target.
        const int t = g_nPreferencesFilmType >= 0 && g_nPreferencesFilmType < kFilmTypeCount ? g_nPreferencesFilmType
                                                                                               : m_nFilmType;
        return g_nPrescanDPI[t];
    }
    // Without a monitor there is no cancel flag, so the job cannot be cancelled.
    bool Cancelled() const { return m_pMonitor && m_pMonitor->m_bCancelled.load(); }
    void AbortIfCancelled()
    {
        if (Cancelled())
            Abort();
    }
    void Show(const wxString& text)
    {
        // Logged as an error and shown with only an OK button. The caller decides whether the job
        // goes on.
        ORVIK_LOG(text, LOG_ERROR);
        if (m_pMonitor)
            m_pMonitor->AskUser(text, "Message", OrvikJobMonitor::ButtonsOk);
    }

    // ---- steps (each ends the job through Abort)
    struct CropPass;
    void SetParameters();
    bool DeviceScan(const wxString& rgb, const wxString& ir);
    void Acquire(bool& checkPosition);
    void ScanWhole(const wxString& rgb, const wxString& ir, const DminKeeper* dmin, const char* scanTiming, int crop);
    void ReverseLines();
    void Orientation(bool& checkPosition, const wxString& rgb, const wxString& ir, bool irPresent, int format,
                     Geometry& g, bool mainScan);
    void ShowAndTurnPrescan(bool& checkPosition, bool irPresent, Geometry& g);
    void Detect(const wxString& file, bool infraredFile, const Geometry& g);
    void AcquireA(bool& checkPosition);
    void RescanCrop(int i, const IPCropRecord& c, const int32_t startExposure[3], Geometry& rg);
    void AcquireB(bool& checkPosition);
    void ProcessCrop(int i, const IPCropRecord& crop);
    void CropBalance(CropPass& c);
    void CropFilmTerms(CropPass& c);
    void CropToneStages(CropPass& c);
    void CropSmallImage(CropPass& c);
    bool Assemble(const std::vector<wxString>& files, const std::vector<Geometry>& sizes, const char* cutFormat,
                  const wxString& combineName);
    void FinalDetection(const wxString& assembled, const Geometry& ag);
    void CropRecords();
    void ReportBlock();

    OrvikScanner& m_scanner;              // s
    OrvikJobMonitor* m_pMonitor;
    const OrvikPrescanOptions& m_options;  // o
    OrvikPrescanRun& m_run;                // r
    CIP_ImageProcess& ip;

    FILE* m_fpReport = nullptr;
    int m_nModel = 0, m_nFilmType = 0, m_nFormat = 3, m_nHolderKind = 0, m_nFrame = 0;
    // Does the run's model have `flag` (imageproc/model_facts.h)?
    bool Model(IPModelFacts::Flag flag) const { return IPModelHas(m_nModel, flag); }
    bool m_bInfrared = false;          // IR
    bool m_bAutoExposure = false;      // AE
    bool m_bMultipleExposure = false;  // ME
    bool m_bAutoBalance = false;       // AB
    bool m_bAutoColor = false;         // AC
    bool m_bAutoContrast = false;      // ACt
    bool m_bROC = false;               // colour restoration
    float m_fArea[4] = {0, 0, 0, 0};
    // The prescan colour file and its geometry (the assembled rescans on the auto-exposure path).
    wxString m_strPrescan = "preview_sdkRGB.raw";
    Geometry m_geomPrescan;
    // Multiple-exposure sets computed on the normal path.
    int32_t m_nHigh[3] = {100, 100, 100}, m_nLow[3] = {100, 100, 100};
    // Per crop of the per-crop phase: final file and size.
    std::vector<wxString> m_vFinal;
    std::vector<Geometry> m_vFinalSize;
};

void PrescanSteps::SetParameters()
{
    ScanParam& p = m_scanner.m_scanParam;
    // Fixed prescan parameters, then the holder, scan mode, dpi and format of this pass.
    p.byPipeline944 = 1;
    p.byPipeline945 = 0;
    p.byPipeline946 = 0;
    p.wPipelineValue947 = 0;
    p.byPrescan = 1;
    // The first-frame flag is set only for holder format 2 starting at frame 0.
    p.byHolderFirstFrame = g_nHolderFormatCode == 2 && g_nStartFrame == 0 ? 1 : 0;
    p.byScanMode = static_cast<uint8_t>(g_nScanMode);
    p.nResolution = g_nPrescanDPI[m_nFilmType];
    p.nFormat = m_nFormat;
    // A zero optical dpi counts as 1, so the divisions below cannot be by zero.
    const double optical = m_scanner.m_inquiry.wOpticalDpi ? m_scanner.m_inquiry.wOpticalDpi : 1;
    m_fArea[0] = 0;
    m_fArea[1] = 0;
    // The scan area is the device's whole maximum width and height over its optical dpi. It is
    // kept in m_fArea so every later DeviceScan covers the same area.
    m_fArea[2] = static_cast<float>(m_scanner.m_inquiry.wMaxWidth / optical);
    m_fArea[3] = static_cast<float>(m_scanner.m_inquiry.wMaxHeight / optical);
    p.fLeft = m_fArea[0];
    p.fTop = m_fArea[1];
    p.fRight = m_fArea[2];
    p.fBottom = m_fArea[3];
}

bool PrescanSteps::DeviceScan(const wxString& rgb, const wxString& ir)
{
    // A cancel before the scan returns false, so the caller takes its own abort path; ScanWhole
    // puts the film base back first.
    if (Cancelled())
        return false;
    ScanParam& p = m_scanner.m_scanParam;
    // The area is written again before every scan, so each scan of the job covers the area
    // SetParameters set.
    p.fLeft = m_fArea[0];
    p.fTop = m_fArea[1];
    p.fRight = m_fArea[2];
    p.fBottom = m_fArea[3];
    return m_scanner.Scan(rgb, ir, 0);
}

void PrescanSteps::Orientation(bool& checkPosition, const wxString& rgb, const wxString& ir, bool irPresent,
                               int format, Geometry& g, bool mainScan)
{
    // Only models that rotate turn their files, and holder kind 3 is never turned.
    if (m_nHolderKind == 3 || !Model(IPModelFacts::Rotates))
        return;
    const auto start = std::chrono::steady_clock::now();
    SetText(ProcessText());
    // The position check runs at most once per job. The flag is cleared before the test, so the
    // second pass never checks again.
    if (mainScan && Model(IPModelFacts::PositionCheck) && checkPosition) {
        checkPosition = false;
        if (!PrescanPositionCheck(g_strWorkDir + rgb, g.width, g.height, g.bits)) {
            ORVIK_LOG("frame position check failed: the film is moved and scanned again", LOG_MESSAGE);
            // The film is moved forward and back. Failures of either move are only logged, and
            // PrescanRestart makes Run acquire once more.
            if (!m_scanner.FilmNext())
                ORVIK_LOG("FilmNext failed", LOG_ERROR);
            if (!m_scanner.FilmPrev())
                ORVIK_LOG("FilmPrev failed", LOG_ERROR);
            throw PrescanRestart();
        }
    }
    SetGeometry(g);
    // Formats 7 and 12 hold 16-bit colour; only format 12 holds 16-bit infrared.
    if (!RotateRawFile(g_strWorkDir + rgb, format == 7 || format == 12 ? RawLayout::Colour16 : RawLayout::Colour8,
                       m_pMonitor))
        Abort();
    if (irPresent) {
        SetGeometry(g);
        if (!RotateRawFile(g_strWorkDir + ir, format == 12 ? RawLayout::Infrared16 : RawLayout::Infrared8, m_pMonitor))
            Abort();
    }
    // Turning swaps the sides, so 1200x800 becomes 800x1200. The scanner and RawGeometry get the
    // new size for the steps that follow.
    std::swap(g.width, g.height);
    m_scanner.m_nWidth = g.width;
    m_scanner.m_nHeight = g.height;
    SetGeometry(g);
    // Only the prescan itself records a rotate time and debug images; the per-frame rescans do
    // not.
    if (mainScan) {
        Timing(nullptr, "Preview Rotate Time: %d", 0, ElapsedMs(start));
        DebugFile(rgb, g);
        if (irPresent)
            DebugFile(ir, g, true);
    }
}

// The prescan's files ("preview_sdkRGB.raw", the infrared one when present) shown, turned upright
// and their size kept as the prescan's.
void PrescanSteps::ShowAndTurnPrescan(bool& checkPosition, bool irPresent, Geometry& g)
{
    DebugFile("preview_sdkRGB.raw", g);
    if (irPresent)
        DebugFile("preview_sdkIR.raw", g, true);
    Orientation(checkPosition, "preview_sdkRGB.raw", "preview_sdkIR.raw", irPresent, m_nFormat, g, true);
    // Kept as the base file size for per-crop processing. AcquireA replaces it later with the
    // first rescan's size.
    m_geomPrescan = g;
}

// Frame detection on a colour file (AutoCrop) or an infrared file (AutoCropInfrared); logged.
void PrescanSteps::Detect(const wxString& file, bool infraredFile, const Geometry& g)
{
    SetGeometry(g);
    ORVIK_LOG("AutoCrop Start", LOG_MESSAGE);
    // The library writes the frames it finds into ip.m_vCrops.
    const bool ok = infraredFile ? ip.AutoCropInfrared(WorkPath(file).c_str()) : ip.AutoCrop(WorkPath(file).c_str());
    ORVIK_LOG("AutoCrop End", LOG_MESSAGE);
    if (!ok || ip.m_vCrops.empty()) {
        // No picture found: the whole prescan stands for one, so the pipeline still has a frame.
        ORVIK_LOG("AutoCrop found no frame on " + file + ": the whole prescan is used", LOG_WARNING);
        ip.m_vCrops.clear();
        IPCropRecord whole;
        whole.rect = IPRect{0, 0, g.width - 1, g.height - 1};
        whole.prescanWidth = g.width;
        whole.prescanHeight = g.height;
        ip.m_vCrops.push_back(whole);
    }
}

// The device scan of the whole area into `rgb` (and `ir`), the model's resampling and the reversal of
// lines scanned backwards. `dmin`, when given, is put back on every way out.
void PrescanSteps::ScanWhole(const wxString& rgb, const wxString& ir, const DminKeeper* dmin, const char* scanTiming,
                             int crop)
{
    // The film base is put back before Abort because the throw skips the Restore calls the caller
    // makes later.
    auto abort = [&] {
        if (dmin)
            dmin->Restore();
        Abort();
    };
    const auto start = std::chrono::steady_clock::now();
    if (!DeviceScan(rgb, ir))
        abort();
    Timing(nullptr, scanTiming, crop, ElapsedMs(start));
    // Model88Resample runs after each whole-area scan at ResampleDpi, and its failure also ends
    // the job.
    if (!Model88Resample(m_scanner, rgb, ir, m_scanner.m_bHasIR != 0, ResampleDpi()))
        abort();
}

void PrescanSteps::ReverseLines()
{
    // Only scanners that report reversed lines need ProcessBackScan. Its failure ends the job.
    if (!m_scanner.m_bReverseLines)
        return;
    SetText(ProcessText());
    if (!m_scanner.ProcessBackScan())
        Abort();
}

// Acquisition with auto exposure: a prescan to find the frames, then one rescan per frame at the
// frame's own exposure, the rescans assembled into one picture.
void PrescanSteps::AcquireA(bool& checkPosition)
{
    ScanParam& p = m_scanner.m_scanParam;
    // Infrared on clears the flag and infrared off sets it to 1, for the prescan scan only.
    p.nFlags = m_bInfrared ? 0 : 1;
    p.nFormat = m_nFormat;
    ScanWhole("preview_sdkRGB.raw", "preview_sdkIR.raw", nullptr, "Preview Scan Time: %d", 0);
    // Read straight after this scan, because each rescan later overwrites m_bHasIR.
    const bool irPresent = m_scanner.m_bHasIR != 0;
    ReverseLines();
    Geometry g{m_scanner.m_nWidth, m_scanner.m_nHeight, m_scanner.m_nBits};
    Report(wxString::Format("AutoExposure Width: %d", m_scanner.m_nWidth));
    Report(wxString::Format("AutoExposure Height: %d", m_scanner.m_nHeight));
    Report(wxString::Format("AutoExposure ColorBit: %d", m_scanner.m_nBits));

    ShowAndTurnPrescan(checkPosition, irPresent, g);
    AbortIfCancelled();

    auto start = std::chrono::steady_clock::now();
    // Negatives are inverted into a separate file for detection. preview_sdkRGB.raw stays
    // unchanged because RescanCrop measures exposure on it.
    if (m_nFilmType == 1) {
        SetGeometry(g);
        if (!InvertColors(WorkPath("preview_sdkRGB.raw").c_str(), WorkPath("preview_invertcolor.raw").c_str()))
            Abort();
        Timing("Negative Invert Color Time: %d", nullptr, 0, ElapsedMs(start));
        DebugFile("preview_invertcolor.raw", g);
        const auto detect = std::chrono::steady_clock::now();
        Detect("preview_invertcolor.raw", false, g);
        Timing("Negative Auto Crop Analysis Time: %d", nullptr, 0, ElapsedMs(detect));
    } else {
        Detect("preview_sdkRGB.raw", false, g);
    }
    Timing(nullptr, "Preview Auto Crop Time: %d", 0, ElapsedMs(start));

    // One rescan per frame at the frame's own exposure.
    const std::vector<IPCropRecord> crops = ip.m_vCrops;
    const int32_t* exposure = ip.ExposureValues();
    const int32_t startExposure[3] = {exposure[0], exposure[1], exposure[2]};
    std::vector<wxString> files;
    std::vector<Geometry> sizes;
    // One record per frame, in crop order. CropRecords matches them to the final crops by index.
    m_run.rescans.clear();
    for (size_t n = 0; n < crops.size(); ++n) {
        AbortIfCancelled();
        Geometry rg;
        RescanCrop(static_cast<int>(n), crops[n], startExposure, rg);
        files.push_back(CropName("preview_AutoExposure_crop%d_RGB.raw", static_cast<int>(n)));
        sizes.push_back(rg);
    }

    // Later rescans are pasted into the first one as bands, so the first rescan's file stands for
    // the whole prescan from here on.
    if (!Assemble(files, sizes, "preview_AutoExposure_crop%d_crop.raw", "preview_AutoExposure_combine"))
        Abort();
    // With no frames nothing was rescanned, so the prescan file and its size stay.
    m_strPrescan = files.empty() ? wxString("preview_sdkRGB.raw") : files[0];
    if (!sizes.empty())
        m_geomPrescan = sizes[0];
    // With infrared, frames are detected again at the first rescan's size, on its colour file or
    // on its infrared file depending on the model. ip.m_vCrops then refers to the rescanned image.
    if (m_bInfrared) {
        start = std::chrono::steady_clock::now();
        if (Model(IPModelFacts::DetectFramesOnColour))
            Detect(m_strPrescan, false, m_geomPrescan);
        else
            Detect("preview_AutoExposure_crop0_IR.raw", true, m_geomPrescan);
        Timing("AutoCrop Analysis Time: %d", nullptr, 0, ElapsedMs(start));
    }
}

// One frame of the auto-exposure path: its exposure measured on the prescan (from the exposure the
// prescan was made with), the rescan at that exposure, turned upright; `rg` gets its size.
void PrescanSteps::RescanCrop(int i, const IPCropRecord& c, const int32_t startExposure[3], Geometry& rg)
{
    ScanParam& p = m_scanner.m_scanParam;
    int32_t* exposure = ip.ExposureValues();
    // The start exposure is written back so this frame's AutoExposure starts from the prescan's
    // values and not from the previous frame's result.
    std::memcpy(exposure, startExposure, 3 * sizeof(int32_t));
    // AutoExposure reads the prescan file, so RawGeometry gets the prescan's size rather than the
    // last rescan's.
    SetGeometry(m_geomPrescan);
    auto start = std::chrono::steady_clock::now();
    ip.AutoExposure(WorkPath("preview_sdkRGB.raw").c_str(), c.rect.left, c.rect.top, c.rect.right, c.rect.bottom);
    Timing("AutoExposure Analysis Time: %d", "Cal AutoExposure Crop %d Time: %d", i, ElapsedMs(start));
    Report(wxString::Format("AutoExposure Crop %d: %d %d %d %d", i, c.rect.left, c.rect.top, c.rect.right,
                            c.rect.bottom));
    Report(wxString::Format("AutoExposure crop_%d: %d %d %d", i, exposure[0], exposure[1], exposure[2]));

    // On rotating models every film type except black and white turns infrared on for the rescans.
    if (Model(IPModelFacts::Rotates))
        m_bInfrared = m_nFilmType != 2;
    p.nFlags = 0;
    // Only the first rescan can carry infrared. With infrared and multiple exposure, crop 0 takes
    // format 12 and crop 1 takes format 7.
    const int format = i == 0 ? PrescanFormat(m_bInfrared, m_bMultipleExposure, m_nModel) : (m_bMultipleExposure ? 7 : 3);
    p.nFormat = format;
    OrvikCropRecord kept;
    if (m_bMultipleExposure) {
        // Multiple exposure scans with flag 4 and the high and low sets computed here. The sets
        // are kept in this frame's record.
        p.nFlags = 4;
        ip.ComputeMultipleExposure(kept.highSet, kept.lowSet);
        Report(wxString::Format("Multiple Exposure crop_%d: %d %d %d", i, exposure[0], exposure[1], exposure[2]));
        Report(wxString::Format("Multiple Exposure H crop_%d: %d %d %d", i, kept.highSet[0], kept.highSet[1],
                                kept.highSet[2]));
        Report(wxString::Format("Multiple Exposure L crop_%d: %d %d %d", i, kept.lowSet[0], kept.lowSet[1],
                                kept.lowSet[2]));
    }
    // Holds the scanner's film-base values. They are overwritten below with this frame's exposure
    // for the rescan, and Restore is called on every path out, including failures.
    const DminKeeper dmin(m_scanner);
    for (int ch = 0; ch < 3; ++ch) {
        if (m_bMultipleExposure) {
            // The sets and exposures are narrowed to 16 bits when stored in the scanner.
            m_scanner.m_dmin2[ch] = static_cast<int16_t>(kept.highSet[ch]);
            m_scanner.m_dmin3[ch] = static_cast<int16_t>(kept.lowSet[ch]);
        }
        m_scanner.m_dmin[ch] = static_cast<int16_t>(exposure[ch]);
    }
    const wxString rgb = CropName("preview_AutoExposure_crop%d_RGB.raw", i);
    const wxString ir = CropName("preview_AutoExposure_crop%d_IR.raw", i);
    ScanWhole(rgb, ir, &dmin, "Preview Crop %d Scan Time: %d", i);
    const bool rescanIR = m_scanner.m_bHasIR != 0;
    if (m_bMultipleExposure)
        g_bMultipleExposureUsed = 1;
    // The device exposure bytes this rescan used are kept in the record, and CropRecords copies
    // them on when multiple exposure is on.
    std::memcpy(kept.deviceExposure, p.abDeviceExposure, sizeof kept.deviceExposure);
    kept.deviceByte = p.byDeviceByte;
    if (m_scanner.m_bReverseLines) {
        SetText(ProcessText());
        if (!m_scanner.ProcessBackScan()) {
            dmin.Restore();
            Abort();
        }
    }
    dmin.Restore();
    rg = Geometry{m_scanner.m_nWidth, m_scanner.m_nHeight, m_scanner.m_nBits};
    DebugFile(rgb, rg);
    if (i == 0 && rescanIR)
        DebugFile(ir, rg, true);
    start = std::chrono::steady_clock::now();
    // The position check belongs to the prescan only, so a throwaway flag is passed.
    bool unused = false;
    Orientation(unused, rgb, ir, rescanIR, format, rg, false);
    Timing(nullptr, "Preview Crop %d Rotate AutoExposure Time: %d", i, ElapsedMs(start));
    // These are the exposure values AutoExposure produced for this frame, which CropRecords gives
    // to the final crop of the same index.
    for (int ch = 0; ch < 3; ++ch)
        kept.exposure[ch] = exposure[ch];
    m_run.rescans.push_back(kept);
}

// Acquisition without auto exposure: one prescan (multiple exposure when asked), then the frames
// found on it.
void PrescanSteps::AcquireB(bool& checkPosition)
{
    ScanParam& p = m_scanner.m_scanParam;
    p.nFlags = 0;
    p.nFormat = m_nFormat;
    // The same film-base save as in RescanCrop. Here it covers the multiple-exposure sets written
    // into the scanner before the single scan.
    const DminKeeper dmin(m_scanner);
    if (m_bMultipleExposure) {
        p.nFlags = 4;
        // The sets also stay in m_nHigh and m_nLow, from which CropRecords fills every crop.
        ip.ComputeMultipleExposure(m_nHigh, m_nLow);
        for (int c = 0; c < 3; ++c) {
            m_scanner.m_dmin2[c] = static_cast<int16_t>(m_nHigh[c]);
            m_scanner.m_dmin3[c] = static_cast<int16_t>(m_nLow[c]);
        }
        const int32_t* e = ip.ExposureValues();
        Report(wxString::Format("Multiple Exposure: %d %d %d", e[0], e[1], e[2]));
        Report(wxString::Format("Multiple Exposure H: %d %d %d", m_nHigh[0], m_nHigh[1], m_nHigh[2]));
        Report(wxString::Format("Multiple Exposure L: %d %d %d", m_nLow[0], m_nLow[1], m_nLow[2]));
    }
    ScanWhole("preview_sdkRGB.raw", "preview_sdkIR.raw", &dmin, "Preview Scan Time: %d", 0);
    const bool irPresent = m_scanner.m_bHasIR != 0;
    if (m_bMultipleExposure)
        g_bMultipleExposureUsed = 1;
    // Restored once the scan is done, before ReverseLines or the later steps can abort without
    // restoring it.
    dmin.Restore();
    ReverseLines();
    Report(wxString::Format("SDK Size: %d %d", m_scanner.m_nWidth, m_scanner.m_nHeight));
    Geometry g{m_scanner.m_nWidth, m_scanner.m_nHeight, m_scanner.m_nBits};

    ShowAndTurnPrescan(checkPosition, irPresent, g);
    m_strPrescan = "preview_sdkRGB.raw";
    AbortIfCancelled();

    const auto start = std::chrono::steady_clock::now();
    // Infrared detection runs only when the device delivered an infrared file. Otherwise negatives
    // are inverted for detection as on the auto-exposure path, and other films are detected on the
    // scan itself.
    if (m_bInfrared && irPresent) {
        if (Model(IPModelFacts::DetectFramesOnColour))
            Detect("preview_sdkRGB.raw", false, g);
        else
            Detect("preview_sdkIR.raw", true, g);
        Timing("AutoCrop Analysis Time: %d", nullptr, 0, ElapsedMs(start));
    } else if (m_nFilmType == 1) {
        SetGeometry(g);
        if (!InvertColors(WorkPath("preview_sdkRGB.raw").c_str(), WorkPath("preview_invertcolor2.raw").c_str()))
            Abort();
        DebugFile("preview_invertcolor2.raw", g);
        Detect("preview_invertcolor2.raw", false, g);
    } else {
        Detect("preview_sdkRGB.raw", false, g);
    }
    Timing(nullptr, "Preview Auto Crop Time: %d", 0, ElapsedMs(start));
}

// One crop's pass over the whole prescan image: the file the next stage reads, its size, and the
// ways a stage runs.
struct PrescanSteps::CropPass {
    using StageOp = std::function<bool(const char*, const char*)>;

    PrescanSteps& steps;
    int i;          // the crop's number
    IPRect rect;    // the crop on the prescan
    // The file the next stage reads. Each successful stage replaces it with its own output.
    wxString current;
    // The size of current. Only CropSmallImage changes it.
    Geometry g;

    static std::string Path(const wxString& name) { return WorkPath(name); }
    // Table names take the film index, then the crop. For example "gammacurve_%d_%d.tab" with
    // frame 3 and crop 1 gives gammacurve_3_1.tab.
    wxString Table(const char* format) const { return wxString::Format(format, steps.m_nFrame, i); }
    bool SaveTable(const char* format)
    {
        const wxString name = Table(format);
        // Saves the gamma table the library built in the last stage. A failure is logged and
        // returned.
        const bool ok = steps.ip.SaveGammaTable(Path(name).c_str());
        if (!ok)
            ORVIK_LOG("SaveGammaTable - " + name + " failed !", LOG_ERROR);
        return ok;
    }
    // One stage from the current file into `out`, logged as "<step> Start" and "<step> End".
    bool Stage(const wxString& step, const wxString& out, const StageOp& op)
    {
        // Every stage reads the current file at size g, so RawGeometry is set first.
        SetGeometry(g);
        ORVIK_LOG(step + " Start", LOG_MESSAGE);
        const bool ok = op(Path(current).c_str(), Path(out).c_str());
        ORVIK_LOG(step + " End", LOG_MESSAGE);
        if (!ok)
            ORVIK_LOG("stage failed: " + out, LOG_ERROR);
        return ok;
    }
    // A stage whose result, when there is one, becomes the current file.
    void Optional(const wxString& step, const wxString& out, const StageOp& op)
    {
        // A failed optional stage leaves current in place, so the next stage reads the last good
        // file.
        if (Stage(step, out, op)) {
            current = out;
            steps.DebugFile(current, g);
        }
    }
    // A timed analysis stage that keeps its table; a failure leaves the current file in place.
    void Analysis(const wxString& step, const wxString& out, const char* analysisTiming, const char* cropTiming,
                  const char* tableFormat, const StageOp& op)
    {
        // Timed whether it succeeds or not. A table that cannot be saved is only logged here,
        // unlike Required.
        const auto start = std::chrono::steady_clock::now();
        const bool ok = Stage(step, out, op);
        steps.Timing(analysisTiming, cropTiming, i, ElapsedMs(start));
        if (ok) {
            current = out;
            steps.DebugFile(current, g);
            SaveTable(tableFormat);
        }
    }
    // A stage the crop cannot do without: a failure, or its table not saved, is shown and ends the
    // prescan. Timed only when it succeeds.
    void Required(const wxString& step, const wxString& out, const char* analysisTiming, const char* cropTiming,
                  const char* tableFormat, const StageOp& op)
    {
        // The failure path aborts before the timing line, so only a successful run is timed.
        const auto start = std::chrono::steady_clock::now();
        if (!Stage(step, out, op)) {
            steps.Show(step + " - " + out + " failed !");
            steps.Abort();
        }
        steps.Timing(analysisTiming, cropTiming, i, ElapsedMs(start));
        current = out;
        steps.DebugFile(current, g);
        if (!SaveTable(tableFormat)) {
            steps.Show("SaveGammaTable - " + Table(tableFormat) + " failed !");
            steps.Abort();
        }
    }
};

// One crop's stages over the whole prescan image; the result file and its size are kept for the
// band assembly.
void PrescanSteps::ProcessCrop(int i, const IPCropRecord& crop)
{
    // Each crop starts again from the whole prescan file and size, not from the previous crop's
    // result.
    CropPass c{*this, i, crop.rect, m_strPrescan, m_geomPrescan};
    const IPRect& rect = c.rect;
    Report(wxString::Format("preview Crop %d: %d %d %d %d", i, rect.left, rect.top, rect.right, rect.bottom));
    SetText(ProcessText());
    // The progress value marks the stages: 20, 40, 60, 80, 90, then 100 in CropSmallImage.
    g_nProgress = 20;
    CropBalance(c);
    CropFilmTerms(c);
    AbortIfCancelled();
    CropToneStages(c);
    CropSmallImage(c);
    // Colour restoration shows the negative inverted.
    if (m_bROC && m_nFilmType != 0) {
        const wxString out = CropName("preview_crop%d_invertcolor.raw", i);
        SetGeometry(c.g);
        if (InvertColors(CropPass::Path(c.current).c_str(), CropPass::Path(out).c_str()))
            c.current = out;
    }
    // One result per crop, in order. Assemble pastes the later ones into the first.
    m_vFinal.push_back(c.current);
    m_vFinalSize.push_back(c.g);
}

// Colour balance, the early colour cast, the gamma curve and the saturation of tone models.
void PrescanSteps::CropBalance(CropPass& c)
{
    const int i = c.i, ft = m_nFilmType;
    const IPRect rect = c.rect;
    const bool tone = Model(IPModelFacts::Tone);
    // Either flag counts as balanced. Run has already cleared both when colour restoration is on.
    const bool balanced = m_bAutoBalance || m_bAutoColor;
    // Colour balance.
    if (balanced)
        c.Analysis("AutoRGBBalance", wxString::Format(m_options.balanceName, i), "AutoRGBBalance Analysis Time: %d",
                   "Preview Crop%d AutoRGBBalance Time: %d", "autobalance_%d_%d.tab",
                   [&](const char* in, const char* out) { return ip.AutoRGBBalance(in, out, rect); });
    g_nProgress = 40;
    AbortIfCancelled();

    // Colour cast (early on every model but the tone models).
    if (!tone && m_bAutoColor)
        c.Analysis("AutoColor", CropName("preview_crop%d_autocolor.raw", i), "AutoColor Analysis Time: %d",
                   "Preview Crop%d AutoColor Time: %d", "autocolor_%d_%d.tab",
                   [&](const char* in, const char* out) { return ip.AutoColor(in, out, rect); });
    g_nProgress = 60;
    AbortIfCancelled();

    // Gamma curve.
    if (!m_bROC && (!balanced || ft != 0)) {
        std::error_code ec;
        // The current file is copied to preview_sdkRGB.tem before GammaCurve runs. A failed copy
        // is only logged, and the stage still runs.
        fs::copy_file(CropPass::Path(c.current), CropPass::Path("preview_sdkRGB.tem"),
                      fs::copy_options::overwrite_existing, ec);
        if (ec)
            ORVIK_LOG("cannot copy " + c.current + " to preview_sdkRGB.tem", LOG_ERROR);
        c.Analysis("GammaCurve", CropName("preview_crop%d_gammacurve.raw", i), "Compute Gamma Curve Analysis Time: %d",
                   "Preview Crop%d GammaCurve Time: %d", "gammacurve_%d_%d.tab",
                   [&](const char* in, const char* out) { return ip.GammaCurve(in, out, rect); });
    }
    g_nProgress = 80;
    AbortIfCancelled();

    // Saturation (tone models).
    if (tone && !m_bROC && ft != 0 && g_nScanMode != 0)
        c.Optional("Saturation Process", CropName("preview_crop%d_saturation.raw", i),
                   [&](const char* in, const char* out) { return ip.Saturation(in, out); });
}

// Film terms: the film's gamma, the catalogue film term where the model has one, and the second
// gamma of positives.
void PrescanSteps::CropFilmTerms(CropPass& c)
{
    // Colour restoration skips every film-term stage.
    if (m_bROC)
        return;
    const int i = c.i;
    const bool balanced = m_bAutoBalance || m_bAutoColor;
    const Geometry& g = c.g;
    SetText(ProcessText());
    const wxString out = CropName("preview_crop%d_gamma.raw", i);
    std::string name;
    SetGeometry(g);
    auto start = std::chrono::steady_clock::now();
    // Mode 0 when balanced, else 1. name receives the film the library looked up, used in the
    // failure message.
    int code = ip.FilmTermGamma(CropPass::Path(c.current).c_str(), balanced ? 0 : 1, CropPass::Path(out).c_str(), &name);
    Timing(nullptr, "Preview Crop%d FilmTermGamma Time: %d", i, ElapsedMs(start));
    // A failed first film-term gamma is reported and always ends the prescan.
    if (code != 0) {
        FilmTermFailure(code, 0, m_options, name, CropPass::Path(c.current), CropPass::Path(out), m_pMonitor);
        Abort();
    }
    // The pause after each successful film-term stage is g_nFilmTermWaitMs, shortened in tests.
    OrvikSleep(g_nFilmTermWaitMs);
    c.current = out;
    DebugFile(c.current, g);
    if (Model(IPModelFacts::FilmCatalogue)) {
        const wxString ftOut = CropName("preview_crop%d_filmterm.raw", i);
        SetGeometry(g);
        // The catalogue film term counts as successful only when it returns 0. Otherwise the gamma
        // output stays current.
        if (ip.FilmTerm(CropPass::Path(c.current).c_str(), CropPass::Path(ftOut).c_str()) == 0) {
            c.current = ftOut;
            DebugFile(c.current, g);
        }
    }
    // Only positives take the second gamma, in mode 2 when balanced and 3 otherwise. Its failure
    // is reported, and the crop goes on with the earlier result.
    if (m_nFilmType != 0)
        return;
    const wxString out2 = CropName("preview_crop%d_gamma2.raw", i);
    SetGeometry(g);
    start = std::chrono::steady_clock::now();
    code = ip.FilmTermGamma(CropPass::Path(c.current).c_str(), balanced ? 2 : 3, CropPass::Path(out2).c_str(), &name);
    Timing(nullptr, "Preview Crop%d FilmTermGamma2 Time: %d", i, ElapsedMs(start));
    if (code != 0) {
        FilmTermFailure(code, 1, m_options, name, CropPass::Path(c.current), CropPass::Path(out2), m_pMonitor);
    } else {
        OrvikSleep(g_nFilmTermWaitMs);
        c.current = out2;
        DebugFile(c.current, g);
    }
}

// The late colour cast (tone models), contrast, the midtone curve and the dark gamma of tone models.
void PrescanSteps::CropToneStages(CropPass& c)
{
    const int i = c.i, ft = m_nFilmType;
    const IPRect rect = c.rect;
    const bool tone = Model(IPModelFacts::Tone);
    // The midtone curve applies to negatives and black and white, and to positives only with auto
    // balance.
    const bool midtone = ft != 0 || m_bAutoBalance;  // N
    // Colour cast, late (tone models).
    if (tone && ft != 0 && m_bAutoColor)
        c.Required("AutoColor", CropName("preview_crop%d_autocolor.raw", i), "AutoColor Analysis Time: %d",
                   "Preview Crop%d AutoColor Time: %d", "autocolor_%d_%d.tab",
                   [&](const char* in, const char* out) { return ip.AutoColor(in, out, rect); });
    g_nProgress = 90;

    // Contrast.
    if (m_bAutoContrast) {
        // The timing covers the stage whether or not it produced a file.
        const auto start = std::chrono::steady_clock::now();
        c.Optional("AutoContrast", CropName("preview_crop%d_autocontrast.raw", i),
                   [&](const char* in, const char* out) { return ip.AutoContrast(in, out, rect); });
        Timing(nullptr, "Preview Crop%d AutoContrast Time: %d", i, ElapsedMs(start));
    }
    AbortIfCancelled();

    // Midtone (tone models).
    if (tone && midtone)
        c.Required("AdjustMidtoneCurve", CropName("preview_crop%d_midtone.raw", i), nullptr, nullptr,
                   "midtonecurve_%d_%d.tab",
                   [&](const char* in, const char* out) { return ip.AdjustMidtoneCurve(in, out, rect); });

    // Dark gamma (tone models, black and white).
    if (tone && ft == 2) {
        const wxString out = CropName("preview_crop%d_darkgamma.raw", i);
        std::string name;
        SetGeometry(c.g);
        const int code = ip.FilmTermGamma(CropPass::Path(c.current).c_str(), 4, CropPass::Path(out).c_str(), &name);
        if (code != 0) {
            FilmTermFailure(code, 2, m_options, name, CropPass::Path(c.current), CropPass::Path(out), m_pMonitor);
        } else {
            c.current = out;
            DebugFile(c.current, c.g);
        }
    }
}

// Small images: enlarged and reduced again.
void PrescanSteps::CropSmallImage(CropPass& c)
{
    g_nProgress = 100;
    const int i = c.i;
    Geometry& g = c.g;
    const auto gemStart = std::chrono::steady_clock::now();
    // For example a 300x400 crop gives factor 2, so it is enlarged to about 600x800 and reduced
    // back.
    const int f = PrescanSmallImageFactor(g.width, g.height);
    if (f > 1) {
        const wxString up = CropName("preview_crop%d_resize.raw", i), down = CropName("preview_crop%d_resize2.raw", i);
        SetGeometry(g);
        if (!ResizeRawFile(g_strWorkDir + c.current, g_strWorkDir + up, f, f, 3))
            Abort();
        // The enlarged size comes back through RawGeometry, which ResizeRawFile leaves at its
        // output size.
        const Geometry big{RawGeometry().width, RawGeometry().height, g.bits};
        DebugFile(up, big);
        SetGeometry(big);
        // Reducing by 1/f brings the image back, and g takes the size the reduction reports.
        if (!ResizeRawFile(g_strWorkDir + up, g_strWorkDir + down, 1.0 / f, 1.0 / f, 3))
            Abort();
        g.width = RawGeometry().width;
        g.height = RawGeometry().height;
        c.current = down;
        DebugFile(c.current, g);
    }
    // Recorded for every crop, even when no resize was needed.
    Timing(nullptr, "Preview Crop%d Gem Time: %d", i, ElapsedMs(gemStart));
}

bool PrescanSteps::Assemble(const std::vector<wxString>& files, const std::vector<Geometry>& sizes,
                            const char* cutFormat, const wxString& combineName)
{
    // No files means nothing to paste, and neither sizes nor RawGeometry change.
    if (files.empty())
        return true;
    std::vector<PrescanBand> bands;
    for (size_t n = 0; n < files.size(); ++n)
        bands.push_back(PrescanBand{files[n], sizes[n].width, sizes[n].height, sizes[n].bits});
    // ip.m_vCrops gives each band's cut position. Cut bands are shown as debug images.
    if (!PrescanAssembleBands(bands, ip.m_vCrops, cutFormat, [&](const wxString& name) { Debug(name); }))
        return false;
    // The assembled image keeps the first band's size, written to the scanner and RawGeometry
    // before the combined debug image.
    m_scanner.m_nWidth = sizes[0].width;
    m_scanner.m_nHeight = sizes[0].height;
    SetGeometry(sizes[0]);
    Debug(combineName);
    return true;
}

void PrescanSteps::ReportBlock()
{
    // Indexed by the run's film type: 0, 1 or 2.
    static const char* const kFilm[3] = {"POSITIVE", "NEGATIVE", "BW"};
    const MemoryStatus m = ReadMemoryStatus();
    auto three = [&](const char* label, const uint8_t* v) {
        Report(wxString::Format("%s : %d  %d  %d", label, v[0], v[1], v[2]));
    };
    // The whole block is written once per final crop, so three crops give three copies.
    for (size_t i = 0; i < g_lstCurrentCrops.size(); ++i) {
        const OrvikCropRecord& c = g_lstCurrentCrops[i];
        Report(wxString::Format("Final Crop %d: %d %d %d %d", static_cast<int>(i), c.left, c.top, c.right, c.bottom));
        Report("");
        Report("OS : " + OsDescription());
        Report(wxString("Film Type : ") + kFilm[m_nFilmType]);
        Report(wxString::Format("Scan Counter : %d", m_scanner.m_nScanCount));
        Report(wxString::Format("Model Code : %d", g_nModelCode));
        Report(wxString::Format("SW version : %d", 10075));
        Report("FW version : " + m_scanner.m_strVersion);
        // KiB to MiB by integer division. For example 2,097,152 KiB gives 2048.
        const long long freeMiB = m.availableKb / 1024;
        // freeMemoryUnit adds " M"; the re-analysis options leave it off.
        Report(m_options.freeMemoryUnit ? wxString::Format("Free Memory : %lld M", freeMiB)
                                : wxString::Format("Free Memory : %lld", freeMiB));
        Report("");
        Report("Scan Settings : ");
        // Each setting is printed with its three per-film-type values.
        three("Magic Touch or ICE", g_bIR);
        three("Multiple Exposure", g_bMultipleExposure);
        three("Multiple Sampling", g_bMultipleSampling);
        three("Auto Exposure", g_bAutoExposure);
        three("Auto Balance", g_bAutoBalance);
        three("Auto Color", g_bAutoColor);
        three("Auto Contrast", g_bAutoContrast);
        three("DNR", g_bDNR);
        three("GEM", g_bGEM);
        three("ROC", g_bROC);
        Report("");
        // The share of physical memory in use. A total of 16,000,000 KiB with 4,000,000 available
        // gives 75, and it is 0 when MemTotal is missing.
        const long load = m.totalKb > 0 ? static_cast<long>((m.totalKb - m.availableKb) * 100 / m.totalKb) : 0;
        // The commit limit minus committed memory, never below 0.
        const long long virtualFree = std::max(0LL, m.commitLimitKb - m.committedKb);
        // %*ld takes the width, 7, before the value.
        Report(wxString::Format("There is  %*ld percent of memory in use.", 7, load));
        Report(wxString::Format("There are %*lld total KB of physical memory.", 7, m.totalKb));
        Report(wxString::Format("There are %*lld free  KB of physical memory.", 7, m.availableKb));
        Report(wxString::Format("There are %*lld total KB of paging file.", 7, m.swapTotalKb));
        Report(wxString::Format("There are %*lld free  KB of paging file.", 7, m.swapFreeKb));
        Report(wxString::Format("There are %*lld total KB of virtual memory.", 7, m.commitLimitKb));
        Report(wxString::Format("There are %*lld free  KB of virtual memory.", 7, virtualFree));
        Report(wxString::Format("There are %*lld free  KB of extended memory.", 7, 0LL));
    }
}

// Steps 2 to 7 for one pass: device parameters, display levels, focus, film-base measurement and
// acquisition. Throws PrescanRestart when the frame-position check wants the film scanned again.
void PrescanSteps::Acquire(bool& checkPosition)
{
    // Recomputed on each pass, because the speed model's scan mode can differ from one pass to the
    // next.
    m_bInfrared = PrescanInfraredFlag(m_nModel, m_nFilmType, m_bAutoExposure, g_nScanMode, m_nHolderKind);
    m_nFormat = PrescanFormat(m_bInfrared, m_bMultipleExposure, m_nModel);
    // 2. Device parameters.
    SetParameters();
    // 3. Levels for the displayed image.
    if (Model(IPModelFacts::GemRoc)) {
        // A level is 0 when its feature is off for the film type, and both are 0 on models without
        // GEM and ROC.
        g_nPrescanGEMLevel = g_bGEM[m_nFilmType] ? g_nGEMLevel[m_nFilmType] : 0;
        g_nPrescanROCLevel = g_bROC[m_nFilmType] ? g_nROCLevel[m_nFilmType] : 0;
    } else {
        g_nPrescanGEMLevel = g_nPrescanROCLevel = 0;
    }
    // 4. Is a film-base measurement wanted?
    int16_t defaults[3];
    OrvikScanner::GetDefaultFilmBase(defaults);
    // The film base is measured only for negatives and black and white. That happens when the
    // model's DMin setting is on, or when the scanner's film base still equals the defaults.
    bool dmin = m_nFilmType != 0 && ((Model(IPModelFacts::DMinSetting) && g_bDMin) ||
                                     std::memcmp(m_scanner.m_dmin, defaults, sizeof defaults) == 0);
    // 5. Focus once per run and holder class (kind 1, other kinds); alignment once per run.
    if (m_scanner.m_functionInfo.byAutoFocus || m_scanner.m_functionInfo.byFocusAndEject) {
        // Focus happens only on devices with auto focus or focus-and-eject.
        uint8_t& focusDone = g_abFocusDone[FocusMarkIndex(m_nHolderKind)];
        if (!focusDone) {
            // The mark is set before focusing, so a failed AutoFocus is not tried again in this
            // run and holder class.
            focusDone = 1;
            if (!m_scanner.AutoFocus())
                ORVIK_LOG("AutoFocus failed", LOG_ERROR);
        }
        // Alignment runs on holder kind 1 and also marks the film base as done.
        if (m_nHolderKind == 1 && !g_bAlignmentDone) {
            g_bAlignmentDone = 1;
            g_bDminDone = 1;
            if (!m_scanner.DminAlignment())
                ORVIK_LOG("DminAlignment failed", LOG_ERROR);
        }
    }
    // After alignment has run, the film-base measurement is skipped even when it was wanted above.
    if (g_bDminDone)
        dmin = false;
    // 6. Film-base measurement.
    if (dmin) {
        // Flag 8 makes this scan measure the film base. scan.raw and scanIR.raw receive its files,
        // and the new values are reported.
        m_scanner.m_scanParam.nFlags = 8;
        const auto start = std::chrono::steady_clock::now();
        if (!DeviceScan("scan.raw", "scanIR.raw"))
            Abort();
        Timing(nullptr, "Preview Dmin Time: %d", 0, ElapsedMs(start));
        Report(wxString::Format("Dmin: %d %d %d", m_scanner.m_dmin[0], m_scanner.m_dmin[1], m_scanner.m_dmin[2]));
    }
    // 7. Acquisition.
    if (m_bAutoExposure && g_nScanMode != 0)
        AcquireA(checkPosition);
    else
        AcquireB(checkPosition);
}

// 11. Final frame detection on the assembled image (the frames found before are kept when it finds
// none), then the bound cleared.
void PrescanSteps::FinalDetection(const wxString& assembled, const Geometry& ag)
{
    // The frames found during acquisition, kept so they can be put back if this detection finds
    // none.
    const std::vector<IPCropRecord> before = ip.m_vCrops;
    auto start = std::chrono::steady_clock::now();
    SetGeometry(ag);
    ORVIK_LOG("AutoCrop Start Final", LOG_MESSAGE);
    // The finished preview's tones can take dark picture edges down to the mount's black; the mount
    // trim keeps the lines the first detection found to be picture.
    ip.m_bTrimKeep = !before.empty() && before[0].prescanWidth == ag.width && before[0].prescanHeight == ag.height;
    if (ip.m_bTrimKeep)
        ip.m_trimKeep = before[0].rect;
    bool found;
    // Infrared detection is used unless the model detects frames on the colour file. When
    // preview_sdkIR.raw is missing, the first rescan's infrared file is used.
    if (m_bInfrared && !Model(IPModelFacts::DetectFramesOnColour)) {
        wxString irFile = "preview_sdkIR.raw";
        std::error_code ec;
        if (!fs::exists(WorkPath(irFile), ec))
            irFile = "preview_AutoExposure_crop0_IR.raw";
        found = ip.AutoCropInfrared(WorkPath(irFile).c_str());
    } else {
        found = ip.AutoCrop(WorkPath(assembled).c_str());
    }
    // Cleared straight after the detection so later AutoCrop calls are not trimmed.
    ip.m_bTrimKeep = false;
    ORVIK_LOG("AutoCrop End Final", LOG_MESSAGE);
    if (!found || ip.m_vCrops.empty()) {
        ORVIK_LOG("final AutoCrop found no frame: the frames found before are kept", LOG_WARNING);
        // A failed or empty detection restores the earlier frames, so a crop list always remains.
        ip.m_vCrops = before;
    }
    Timing(nullptr, "Preview Final AutoCrop Time: %d", 0, ElapsedMs(start));
    start = std::chrono::steady_clock::now();
    SetGeometry(ag);
    // ClearBound works on the assembled file, at the assembled size.
    ip.ClearBound(WorkPath(assembled).c_str());
    Timing(nullptr, "Preview ClearBound Time: %d", 0, ElapsedMs(start));
}

// 12. Exposure values into the new crop records: the rescans' on the auto-exposure path, the
// multiple-exposure sets, else the film-base values the prescan was made with.
void PrescanSteps::CropRecords()
{
    // The list is rebuilt from the final crops, so nothing from an earlier prescan remains.
    g_lstCurrentCrops.clear();
    const int32_t* e = ip.ExposureValues();
    for (size_t n = 0; n < ip.m_vCrops.size(); ++n) {
        OrvikCropRecord rec = CropRecordFrom(ip.m_vCrops[n]);
        if (m_bAutoExposure && g_nScanMode != 0) {
            // A final crop past the number of rescans keeps the exposure CropRecordFrom gave it.
            if (n < m_run.rescans.size()) {
                const OrvikCropRecord& k = m_run.rescans[n];
                std::memcpy(rec.exposure, k.exposure, sizeof rec.exposure);
                if (m_bMultipleExposure) {
                    std::memcpy(rec.highSet, k.highSet, sizeof rec.highSet);
                    std::memcpy(rec.lowSet, k.lowSet, sizeof rec.lowSet);
                    std::memcpy(rec.deviceExposure, k.deviceExposure, sizeof rec.deviceExposure);
                    rec.deviceByte = k.deviceByte;
                }
            }
        } else if (m_bMultipleExposure) {
            for (int c = 0; c < 3; ++c) {
                // All crops share the current exposure values, the sets from AcquireB, and the
                // device exposure bytes of the single scan.
                rec.exposure[c] = e[c];
                rec.highSet[c] = m_nHigh[c];
                rec.lowSet[c] = m_nLow[c];
            }
            std::memcpy(rec.deviceExposure, m_scanner.m_scanParam.abDeviceExposure, sizeof rec.deviceExposure);
            rec.deviceByte = m_scanner.m_scanParam.byDeviceByte;
        } else {
            // Without auto or multiple exposure, each crop takes the film-base values the prescan
            // was made with.
            for (int c = 0; c < 3; ++c)
                rec.exposure[c] = m_scanner.m_dmin[c];
        }
        g_lstCurrentCrops.push_back(rec);
    }
}

PrescanResult PrescanSteps::Run()
{
    // 1. Start.
    SetText(ProcessText());
    // A report passed in the options belongs to the caller. Only a file opened here is closed
    // here.
    bool ownReport = false;
    if (m_options.report) {
        m_fpReport = m_options.report;
    } else {
        // Opening preview_info.txt failing is only logged, and Report then drops every line.
        m_fpReport = std::fopen(WorkPath("preview_info.txt").c_str(), "w+b");
        ownReport = m_fpReport != nullptr;
        if (!m_fpReport)
            ORVIK_LOG("cannot open preview_info.txt", LOG_ERROR);
    }
    // Closes an owned report on every exit, including a throw. Close clears the pointer, so later
    // Report calls write nothing.
    struct CloseReport {
        FILE*& f;
        bool own;
        void Close()
        {
            if (own && f)
                std::fclose(f);
            own = false;
            f = nullptr;
        }
        ~CloseReport() { Close(); }
    } closer{m_fpReport, ownReport};

    m_nModel = g_nModelCode;
    m_nFilmType = FilmTypeIndex();
    m_nHolderKind = m_scanner.m_nHolderKind;
    m_nFrame = m_scanner.m_nFilmIndex;
    m_bAutoExposure = g_bAutoExposure[m_nFilmType] != 0;
    m_bMultipleExposure = g_bMultipleExposure[m_nFilmType] != 0;
    m_bROC = g_bROC[m_nFilmType] != 0;
    // Colour restoration turns auto balance, auto colour and auto contrast off for the whole run.
    m_bAutoBalance = g_bAutoBalance[m_nFilmType] && !m_bROC;
    m_bAutoColor = g_bAutoColor[m_nFilmType] && !m_bROC;
    m_bAutoContrast = g_bAutoContrast[m_nFilmType] && !m_bROC;
    ip.SetFilmType(m_nFilmType);

    // 2 to 7, a second time when the frame-position check moved the film.
    bool checkPosition = m_options.positionCheck;
    // At most two passes. A restart on the first pass runs Acquire again with the check off, so
    // the second pass cannot restart.
    for (int pass = 0; pass < 2; ++pass) {
        try {
            Acquire(checkPosition);
        } catch (const PrescanRestart&) {
            checkPosition = false;
            continue;
        }
        break;
    }
    AbortIfCancelled();

    // 9. Per-crop processing.
    const std::vector<IPCropRecord> crops = ip.m_vCrops;
    m_vFinal.clear();
    m_vFinalSize.clear();
    for (size_t i = 0; i < crops.size(); ++i) {
        AbortIfCancelled();
        ProcessCrop(static_cast<int>(i), crops[i]);
    }

    // 10. Band assembly.
    if (!Assemble(m_vFinal, m_vFinalSize, "preview_crop%d_crop.raw", "preview_combine"))
        Abort();
    // The result is the first crop's file with the others pasted in. With no crops it is the
    // prescan itself.
    const wxString assembled = m_vFinal.empty() ? m_strPrescan : m_vFinal[0];
    const Geometry ag = m_vFinalSize.empty() ? m_geomPrescan : m_vFinalSize[0];
    // The scanner's size and bits follow the assembled image, and CurrentPrescanResult reads them
    // later.
    m_scanner.m_nWidth = ag.width;
    m_scanner.m_nHeight = ag.height;
    m_scanner.m_nBits = ag.bits;
    AbortIfCancelled();

    FinalDetection(assembled, ag);
    CropRecords();

    // 13. The report block.
    ReportBlock();

    // What the run produced, for callers of RunPrescanSteps.
    m_run.infrared = m_bInfrared;
    m_run.format = m_nFormat;
    m_run.finalFile = assembled;
    m_run.width = ag.width;
    m_run.height = ag.height;
    m_run.bits = ag.bits;

    // 14. The finished preview.
    closer.Close();
    // CurrentPrescanResult names preview_final.raw. A failed copy ends the job.
    if (m_options.writeFinal) {
        std::error_code ec;
        fs::copy_file(WorkPath(assembled), WorkPath("preview_final.raw"), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            ORVIK_LOG("cannot write preview_final.raw: " + wxString::FromUTF8(ec.message().c_str()), LOG_ERROR);
            Abort();
        }
    }
    // RawGeometry is left at the result's size for the hand-off.
    SetGeometry(ag);
    return PrescanResult::Done;
}

}  // namespace

bool PrescanAssembleBands(const std::vector<PrescanBand>& bands, const std::vector<IPCropRecord>& crops,
                          const char* cutFormat, const std::function<void(const wxString&)>& debugImage)
{
    if (bands.empty())
        return true;
    const PrescanBand& base = bands[0];
    // Band n cuts below crop n-1's bottom, so bands past crops.size() are left out. For example
    // three bands and one crop paste only band 1.
    for (size_t n = 1; n < bands.size() && n <= crops.size(); ++n) {
        const int i = static_cast<int>(n);
        const PrescanBand& b = bands[n];
        // A band whose size or bits differ from the base cannot be pasted at the same coordinates,
        // so it is skipped.
        if (b.bits != base.bits || b.width != base.width || b.height != base.height) {
            ORVIK_LOG("band assembly: " + b.file + " does not match the base image; left out", LOG_WARNING);
            continue;
        }
        const int B = crops[n - 1].rect.bottom;
        // The region starts b.height / 36 rows below the previous crop's bottom and reaches the
        // last row and column, skipping column 0. For example height 3600 and bottom 1000 give
        // rows 1100 to 3599.
        const int left = 1, top = B + b.height / 36, right = b.width - 1, bottom = b.height - 1;
        // A region that would start below the last row is skipped.
        if (top > bottom || left > right)
            continue;
        const wxString cut = wxString::Format(cutFormat, i);
        // CutRect reads the band, so RawGeometry takes the band's size.
        RawGeometry().width = b.width;
        RawGeometry().height = b.height;
        RawGeometry().bits = b.bits;
        if (!CutRect(WorkPath(b.file).c_str(), WorkPath(cut).c_str(), left, top, right, bottom)) {
            ORVIK_LOG(wxString("CutRect failed: ") + IPLastError(), LOG_ERROR);
            return false;
        }
        if (debugImage)
            debugImage(Stem(cut));  // RawGeometry is the cut's size here
        // PasteRect writes into the base file, so RawGeometry goes back to the base size.
        RawGeometry().width = base.width;
        RawGeometry().height = base.height;
        RawGeometry().bits = base.bits;
        if (!PasteRect(WorkPath(base.file).c_str(), WorkPath(cut).c_str(), left, top, right, bottom)) {
            ORVIK_LOG(wxString("PasteRect failed: ") + IPLastError(), LOG_ERROR);
            return false;
        }
    }
    // On success RawGeometry ends at the base size, even when nothing was pasted.
    RawGeometry().width = base.width;
    RawGeometry().height = base.height;
    RawGeometry().bits = base.bits;
    return true;
}

PrescanResult RunPrescanSteps(OrvikScanner& scanner, OrvikJobMonitor* monitor, const OrvikPrescanOptions& options,
                              OrvikPrescanRun& run)
{
    // Only PrescanAbort is caught here and becomes Aborted. PrescanRestart is handled inside Run.
    PrescanSteps steps(scanner, monitor, options, run);
    try {
        return steps.Run();
    } catch (const PrescanAbort&) {
        return PrescanResult::Aborted;
    }
}

// ---------------------------------------------------------------- preparation, thread, hand-off

void PreparePrescan(OrvikJobMonitor* monitor)
{
    CIP_ImageProcess& ip = IPAnalysis();
    const int ft = FilmTypeIndex();
    // 1. The adjustment state of the previous preview.
    g_nContrastLevel = 0;
    g_nBrightnessLevel = 0;
    g_nExposurePercent = 100;
    // 2. The film type for the library.
    ip.SetFilmType(ft);
    // 3. The film catalogue's chosen film.
    if (IPModelHas(g_nModelCode, IPModelFacts::FilmCatalogue)) {
        // With no brand or film term chosen, a generic film is used. Black and white always goes
        // through GetFilmName.
        if (g_nBrandType == 0 && g_nFilmTermType == 0 && ft != 2)
            ip.m_strChosenFilm = ft == 1 ? "Generic Negative" : "Generic Positive";
        else
            ip.m_strChosenFilm = GetFilmName(ft, g_nBrandType, g_nFilmTermType, [](const std::string& key) {
                // Film-name keys are looked up through DeviceText, so the chosen film is named in
                // the device's texts.
                return std::string(DeviceText(wxString::FromUTF8(key.c_str())).utf8_str().data());
            });
        ip.m_bCatalogueInUse = true;
        // A catalogue film term that cannot be loaded is only a warning.
        if (!ip.LoadCatalogueFilmTerm())
            ORVIK_LOG(wxString("catalogue film term not loaded: ") + ip.m_strChosenFilm, LOG_WARNING);
    }
    // 4. Holder setting, holder format code and start frame (the medium-format frame code of the
    // 120 holders). ClearBound whitens outside the frame only when the holder setting is not 0.
    const int kind = g_pScanner ? g_pScanner->m_nHolderKind.load() : 0;
    g_nHolderFormatCode = HolderFormatForKind(kind);
    ip.SetHolderSetting(kind);
    ip.SetHolderFormat(g_nHolderFormatCode);
    // Only holder formats 1 and 2 take the FilmIndex setting as start frame. Otherwise
    // g_nStartFrame keeps its earlier value.
    if (g_nHolderFormatCode != 0)
        g_nStartFrame = g_nFilmIndex;
    ip.SetMediumFrame(g_nStartFrame);
    // 5. Progress and the cancelled flag.
    g_nProgress = 0;
    // A stale cancel from an earlier job must not stop this one.
    if (monitor)
        monitor->m_bCancelled = 0;
    // 6. Film terms.
    if (ip.BuildFilmTermPathList() == 0) {
        ORVIK_LOG("No find any Film TermFile Path !", LOG_WARNING);
        if (monitor)
            monitor->AskUser("No find any Film TermFile Path !", "Message", OrvikJobMonitor::ButtonsOk);
    }
    ip.LoadStandardFilmTerms();
    if (ip.m_vStandardFilmTerms.empty()) {
        wxString log = "\n*.ft path : " + wxString::FromUTF8(ip.FilmTermPattern().c_str()) + "\n";
        if (ip.m_vFilmTermPaths.empty())
            log += "No find any Film TermFile Path !\n";
        log += "\n";
        WriteSaveLog(log);
        ORVIK_LOG("No any film term!", LOG_WARNING);
        if (monitor)
            monitor->AskUser("No any film term!", "Message", OrvikJobMonitor::ButtonsOk);
    }
}

void PrescanDebugImage(const wxString& name, bool infrared, int32_t& counter)
{
    // The counter advances even outside engineer mode, so debug image numbers depend only on the
    // order of calls.
    const int32_t number = counter++;
    if (!g_bEngineerMode)
        return;
    SetText("Output Debug Image-" + name);
    const int frame = g_pScanner ? g_pScanner->m_nFilmIndex.load() : 0;
    // For frame 2 and image 5 the name is preview_02_05_ followed by name and ".tif".
    const wxString out = g_strWorkDir + wxString::Format("preview_%02d_%02d_", frame, number) + name + ".tif";
    const wxString description = OutputDescription(g_nModelCode, g_pScanner ? g_pScanner->m_strVersion : wxString());
    const wxString source = g_strWorkDir + name + ".raw";
    // Infrared files are written as one-sample TIFFs. A failed write is only a warning.
    const bool ok = infrared ? WriteDebugTifIR(source, out, description, g_nDPI)
                             : WriteDebugTif(source, out, description, g_nDPI);
    if (!ok)
        ORVIK_LOG("debug image not written: " + out, LOG_WARNING);
}

OrvikPrescan::OrvikPrescan(OrvikJobMonitor* dialog, int32_t debugCounter)
    : m_pDialog(dialog), m_nDebugCounter(debugCounter)
{
    // Counted from construction, so RunPrescanJob keeps waiting until Entry has fully ended.
    ++g_nPrescanThreads;
}

OrvikPrescan::~OrvikPrescan() = default;

void OrvikPrescan::Entry()
{
    OrvikPrescanOptions options;
    OrvikPrescanRun run;
    run.debugCounter = m_nDebugCounter;
    // Without a scanner the job counts as aborted.
    PrescanResult result = PrescanResult::Aborted;
    if (g_pScanner)
        result = RunPrescanSteps(*g_pScanner, m_pDialog, options, run);
    else
        ORVIK_LOG("prescan without a scanner", LOG_ERROR);
    SetProgressText(wxString());
    // An aborted job shows full progress and sets the failed flag before the finished flag.
    if (result == PrescanResult::Aborted) {
        g_nProgress = 100;
        m_pDialog->m_bFailed = 1;
    }
    // Finished is set, then JobEnded is called, and only then is the thread count lowered.
    // RunPrescanJob waits for the count as well as the flag.
    m_pDialog->m_bFinished = 1;
    m_pDialog->JobEnded();
    --g_nPrescanThreads;
}

bool PrescanThreadsRunning() { return g_nPrescanThreads.load() > 0; }

bool RunPrescanJob(OrvikJobMonitor* monitor, const std::function<void()>& onTick, int pollMs)
{
    // Needs both a scanner and a monitor, and returns false without either.
    if (!g_pScanner || !monitor)
        return false;
    monitor->m_bFinished = 0;
    monitor->m_bFailed = 0;
    PreparePrescan(monitor);
    // The frame index is taken before the thread starts, so the hand-off goes to the frame that
    // was prescanned.
    const int32_t frame = g_pScanner->m_nFilmIndex;
    (new OrvikPrescan(monitor, 0))->Start();
    // Polls every pollMs, calling onTick, until the job has finished and no prescan thread is
    // left.
    while (!monitor->m_bFinished.load() || PrescanThreadsRunning()) {
        if (onTick)
            onTick();
        OrvikSleep(pollMs);
    }
    // One last tick, so the front end sees the final state.
    if (onTick)
        onTick();
    g_nProgress = 100;
    // A cancelled job counts as failed, even if the steps finished.
    const bool ok = !monitor->m_bFailed && !monitor->m_bCancelled;
    if (ok)
        PrescanHandOff(frame);
    // Working raw files are removed whether or not the job succeeded.
    PrescanCleanup();
    return ok;
}

namespace {

OrvikPrescanResult CurrentPrescanResult()
{
    OrvikScanner* s = g_pScanner;
    OrvikPrescanResult result;
    result.path = "preview_final.raw";
    // The scanner's size, set at the end of Run, is used when there is a scanner; otherwise
    // RawGeometry's.
    result.width = s ? s->m_nWidth : RawGeometry().width;
    result.height = s ? s->m_nHeight : RawGeometry().height;
    result.bits = s ? s->m_nBits : RawGeometry().bits;
    const int ft = FilmTypeIndex();
    result.blackAndWhite = ft == 2;
    const bool roc = g_bROC[ft] != 0;
    // Colour restoration reports auto colour and auto balance as 0, as Run treated them.
    result.autoColor = roc ? 0 : g_bAutoColor[ft];
    result.autoBalance = roc ? 0 : g_bAutoBalance[ft];
    result.autoExposure = g_bAutoExposure[ft];
    result.multipleExposure = g_bMultipleExposure[ft];
    result.gemLevel = g_nPrescanGEMLevel;
    result.rocLevel = g_nPrescanROCLevel;
    result.crops = g_lstCurrentCrops;
    return result;
}

}  // namespace

void PrescanHandOffTo(OrvikImage& frame)
{
    // The frame's copy of the crop list is this prescan's, not an addition to an earlier one.
    frame.m_lstCrops.clear();
    // The frame takes the film-type flags, the levels and a copy of g_lstCurrentCrops.
    frame.TakePrescanResult(CurrentPrescanResult());
}

OrvikImage* PrescanHandOff(int32_t frameIndex)
{
    const OrvikPrescanResult result = CurrentPrescanResult();
    // The frame for frameIndex gets the result's size and bits before it takes the result.
    OrvikImage* frame = AddOrRenewFrame(frameIndex, result.width, result.height, result.bits);
    PrescanHandOffTo(*frame);
    return frame;
}

void PrescanCleanup()
{
    // Engineer mode keeps the working raw files.
    if (!g_bEngineerMode)
        DeleteFilesIn(g_strWorkDir, ".raw");
}
