/*
 * The scanner controller over one library entry point, m_pFunc: loading, finding and opening a
 * device, film moves, calibration, scans, firmware writes and a status thread. The expected call
 * order is Init to load the library, FindScanner to list descriptors, then SetScanner to open the
 * first one, read its identity and start the status thread; Close frees the library. Device calls
 * take m_lock and run Check first; the status thread only tries the lock, so a long ID_Scan makes
 * it skip passes. During ID_Scan, data blocks reach OnData through a thread-local pointer and are
 * written to raw and IR files in the work folder, which ProcessBackScan can turn upside down
 * afterwards.
 */
#include "device/orvik_scanner.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/globals.h"
#include "app/log.h"
#include "device/device_hooks.h"
#include "imageproc/ip_curve.h"
#include "imageproc/model_facts.h"
#include "settings/lang_format.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {
// The scanner whose ID_Scan runs on this thread: the data callback's way back to its controller.
thread_local OrvikScanner* t_pScanning = nullptr;

// Guards the default film base, which SelectModel replaces through SetDefaultFilmBase and every
// holder removal copies into m_dmin.
OrvikMutex g_defaultFilmBaseLock;
int16_t g_defaultFilmBase[3] = {100, 101, 101};

// The name FindScanner places in the first descriptor it sends.
const char kMstName[] = "MST";
// Upper bound on the descriptors FindScanner collects.
constexpr int kMaxScanners = 25;
// Put in by CountResolutions when a device reports no resolution at all.
constexpr uint16_t kDefaultResolutions[17] = {72, 150, 300, 600, 720, 900, 1200, 1500, 1800,
                                              2100, 2400, 2700, 3000, 3600, 4800, 6000, 7200};

// Takes long long so that the "%lld" formats match int32_t codes once they are widened.
wxString Fmt(const char* format, long long value)
{
    return wxString::Format(format, value);
}

bool IsBusy(int32_t code) { return code == kDeviceErrorBusy; }

// The pause after a busy answer: the poll interval, at most 100 ms, so a device that answers busy
// for ever is asked at a steady pace (not in a tight loop) and a short busy spell costs little.
int BusyPause(int pollMs) { return std::max(1, std::min(100, pollMs)); }

// Joins the work folder and the name, then narrows the result for std::filesystem.
fs::path WorkPath(const wxString& name) { return fs::path(NarrowPath(g_strWorkDir + name)); }
}  // namespace

void OrvikScannerDataCallback(ScanDataBlock* block)
{
    // A block that arrives on a thread with no ID_Scan of its own finds a null pointer and is
    // dropped.
    if (t_pScanning && block)
        t_pScanning->OnData(block);
}

void OrvikScanner::SetDefaultFilmBase(int16_t r, int16_t g, int16_t b)
{
    OrvikAutoMutex lock(g_defaultFilmBaseLock);
    g_defaultFilmBase[0] = r;
    g_defaultFilmBase[1] = g;
    g_defaultFilmBase[2] = b;
}

void OrvikScanner::GetDefaultFilmBase(int16_t out[3])
{
    OrvikAutoMutex lock(g_defaultFilmBaseLock);
    std::memcpy(out, g_defaultFilmBase, sizeof g_defaultFilmBase);
}

OrvikScanner::OrvikScanner()
{
    // A new controller starts from whatever default film base SelectModel last set.
    ApplyFilmBaseDefaults();
}

OrvikScanner::~OrvikScanner()
{
    // Setting state 0 asks the status thread to stop. It sets 2 after its last pass, and the wait
    // in 100 ms steps keeps it from touching this object or the library past Close.
    if (m_pStatusThread) {
        m_nStatusThreadState = 0;
        while (m_nStatusThreadState != 2)
            OrvikSleep(100);
        m_pStatusThread = nullptr;
    }
    Close();
    CloseRawFiles();
}

void OrvikScanner::ApplyFilmBaseDefaults()
{
    GetDefaultFilmBase(m_dmin);
    // The second and third film-base sets always restart at 100.
    for (int i = 0; i < 3; ++i)
        m_dmin2[i] = m_dmin3[i] = 100;
}

bool OrvikScanner::Check(CheckLevel level)
{
    // kNeedLibrary needs the loaded library and its entry point; kNeedDevice also needs an opened
    // descriptor. Each failure is logged.
    if (!m_library.IsLoaded()) {
        ORVIK_LOG("Don't Load DLL Library", LOG_ERROR);
        return false;
    }
    if (!m_pFunc) {
        ORVIK_LOG("!m_pFunc", LOG_ERROR);
        return false;
    }
    if (level == kNeedDevice && !m_pDevice) {
        ORVIK_LOG("!m_pDevice", LOG_ERROR);
        return false;
    }
    return true;
}

int32_t OrvikScanner::ErrorCode()
{
    int32_t code = 0;
    // 0 when there is no entry point or the query itself fails, so callers cannot tell "no error"
    // from "could not ask".
    if (m_pFunc && !m_pFunc(ID_GetErrorCode, &code))
        code = 0;
    return code;
}

void OrvikScanner::LogErrorCode()
{
    ORVIK_LOG(Fmt("Error Code = %lld", ErrorCode()), LOG_ERROR);
}

void OrvikScanner::CloseRawFiles()
{
    if (m_fpRaw)
        std::fclose(m_fpRaw);
    if (m_fpIR)
        std::fclose(m_fpIR);
    m_fpRaw = m_fpIR = nullptr;
}

void OrvikScanner::CountResolutions(InquiryData& inquiry)
{
    int count = 0;
    // Counts nonzero entries, at most 20. Example: 72, 150, 300, 0 gives 3; a list that starts
    // with 0 is replaced by the 17 defaults.
    while (count < 20 && inquiry.awResolutions[count] != 0)
        ++count;
    if (count == 0) {
        std::memcpy(inquiry.awResolutions, kDefaultResolutions, sizeof kDefaultResolutions);
        count = 17;
    }
    m_nResolutionCount = count;
}

bool OrvikScanner::Init(const wxString& path, const wxString& name)
{
    // A path containing "_x64" is refused before anything is loaded.
    if (path.Contains("_x64"))
        return false;
    OrvikScannerAutoLock lock(m_lock);
    m_pFunc = nullptr;
    if (!m_library.Load(path))
        return false;
    m_pFunc = m_library.EntryPoint();
    if (!m_pFunc) {
        m_library.Unload();
        return false;
    }
    // A fresh library starts with no device and an empty list, so no descriptor pointer outlives
    // it.
    m_pDevice = nullptr;
    m_scanners.clear();
    if (m_pFunc(ID_LoadLibrary, nullptr)) {
        ORVIK_LOG("Init-ok (ID_LoadLibrary)", LOG_MESSAGE);
        return true;
    }
    ORVIK_LOG("ID_LoadLibrary", LOG_ERROR);
    return false;
}

bool OrvikScanner::ChooseDevice(const std::string& name)
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedLibrary))
        return false;
    // Copied into a NUL-terminated buffer because the entry point takes a writable char pointer.
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    return m_pFunc(ID_ChooseDevice, text.data()) != 0;
}

std::vector<DeviceListEntry> OrvikScanner::ListDevices()
{
    OrvikScannerAutoLock lock(m_lock);
    std::vector<DeviceListEntry> out;
    if (!Check(kNeedLibrary))
        return out;
    // Indices are asked from 0 upward until the library refuses one, at most 1000.
    for (int32_t i = 0; i < 1000; ++i) {
        DeviceListEntry e{};
        e.nIndex = i;
        if (!m_pFunc(ID_GetDeviceListEntry, &e))
            break;
        // The texts are the library's: make sure each ends inside its field.
        e.acName[sizeof e.acName - 1] = e.acVendor[sizeof e.acVendor - 1] = 0;
        e.acModel[sizeof e.acModel - 1] = e.acType[sizeof e.acType - 1] = 0;
        out.push_back(e);
    }
    return out;
}

bool OrvikScanner::FindScanner()
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedLibrary))
        return false;
    // Clearing the list also drops m_pDevice, which points into it.
    m_pDevice = nullptr;
    m_scanners.clear();
    ScannerDescriptor desc{};
    desc.pszName = kMstName;
    if (!m_pFunc(ID_FindFirstScanner, &desc))
        return false;
    m_scanners.push_back(desc);
    while (static_cast<int>(m_scanners.size()) < kMaxScanners) {
        // Reserved and device-data fields are zeroed before each next query; the name and the
        // other fields of the previous answer are kept.
        std::memset(desc.abReserved0, 0, sizeof desc.abReserved0);
        std::memset(desc.abDeviceData, 0, sizeof desc.abDeviceData);
        desc.byTail = 0;
        if (!m_pFunc(ID_FindNextScanner, &desc))
            break;
        m_scanners.push_back(desc);
    }
    ORVIK_LOG("FindScanner & ID_FindNextScanner -ok", LOG_MESSAGE);
    // At least one descriptor here, since an empty first answer returned false above.
    return !m_scanners.empty();
}

ScannerDescriptor* OrvikScanner::SetScanner()
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedLibrary))
        return nullptr;
    m_pDevice = nullptr;
    if (m_scanners.empty()) {
        ORVIK_LOG("SetScanner-ok", LOG_MESSAGE);
        return nullptr;
    }
    // Always the first descriptor found.
    ScannerDescriptor* device = &m_scanners.front();
    if (!m_pFunc(ID_SetScanner, device)) {
        // Kept for OpenErrorText, which turns a busy or access-denied answer into the user's
        // message.
        m_nOpenError = ErrorCode();
        ORVIK_LOG(Fmt("Error Code = %lld", m_nOpenError), LOG_ERROR);
        return nullptr;
    }
    // Set before the queries below, so the device counts as open even if they fail.
    m_pDevice = device;

    std::memset(&m_inquiry, 0, sizeof m_inquiry);
    m_inquiry.byLength = sizeof(InquiryData);
    // A failed inquiry is only logged; the record stays zeroed, so the model code is 0 and
    // CountResolutions puts in the defaults.
    if (!m_pFunc(ID_GetInquiryData, &m_inquiry))
        LogErrorCode();
    ORVIK_LOG("ID_GetInquiryData-ok", LOG_MESSAGE);

    // Set before LoadModelSettings and the IPModelHas checks below, which all depend on it.
    g_nModelCode = m_inquiry.wModelCode;
    LoadModelSettings();
    CountResolutions(m_inquiry);

    std::memset(&m_functionInfo, 0, sizeof m_functionInfo);
    m_functionInfo.byLength = sizeof(FunctionInfo);
    if (!m_pFunc(ID_GetFunctionInfo, &m_functionInfo))
        LogErrorCode();
    ORVIK_LOG("ID_GetFunctionInfo-ok", LOG_MESSAGE);

    int32_t count = 0;
    m_nScanCount = m_pFunc(ID_GetScanCount, &count) ? count : 0;

    DriverVersionRecord version{};
    version.nSelector = 1;
    if (m_pFunc(ID_GetDriverVersion, &version)) {
        version.acText[sizeof version.acText - 1] = '\0';
        m_strVersion = wxString::FromUTF8(version.acText);
        // DottedVersion example: "124" becomes "1.24", the form CompareFirmwareVersion expects.
        if (IPModelHas(g_nModelCode, IPModelFacts::DottedVersion) && !m_strVersion.empty())
            m_strVersion = m_strVersion.Left(1) + "." + m_strVersion.Mid(1);
    }
    DriverVersionRecord second{};
    second.nSelector = 2;
    // The answer to the second selector is not kept.
    m_pFunc(ID_GetDriverVersion, &second);
    ORVIK_LOG("ID_GetDriverVersion-ok", LOG_MESSAGE);

    // "1.24" gives 1.24; a text that does not start with a number gives 0.
    g_fDeviceVersion = static_cast<float>(std::atof(NarrowPath(m_strVersion).c_str()));

    // Started only once per controller; state 1 keeps its loop running until the destructor sets
    // 0.
    if (!m_pStatusThread) {
        m_nStatusThreadState = 1;
        m_pStatusThread = new OrvikScannerUpdate(this);
        m_pStatusThread->Start();
    }
    // Points into m_scanners, so every call that clears the list also nulls m_pDevice.
    return m_pDevice;
}

bool OrvikScanner::Close()
{
    ORVIK_LOG(wxString::Format("MacOSX 10.%d.%d", 0, 0), LOG_MESSAGE);
    OrvikScannerAutoLock lock(m_lock);
    CloseRawFiles();
    // While firmware is being written, only the raw files are closed; the library stays loaded and
    // the call reports success.
    if (m_bFirmwareUpdating)
        return true;
    if (!m_library.IsLoaded()) {
        ORVIK_LOG("Don't Load DLL Library", LOG_ERROR);
        return false;
    }
    bool result = false;
    if (m_pFunc) {
        // Devices with focus and eject get the holder ejected before the library is freed.
        if (m_functionInfo.byFocusAndEject && m_pDevice) {
            FilmMoveRecord eject{1, 0};
            m_pFunc(ID_FilmEject, &eject);
        }
        result = m_pFunc(ID_FreeLibrary, nullptr) != 0;
    }
    // The library is unloaded even when ID_FreeLibrary fails; the result only reports that call.
    m_pFunc = nullptr;
    m_library.Unload();
    m_pDevice = nullptr;
    m_scanners.clear();
    ORVIK_LOG("Close-ok", LOG_MESSAGE);
    return result;
}

bool OrvikScanner::FilmEject(int16_t side, const char* okText)
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedDevice))
        return false;
    // Side 1 ejects left and 2 right; the second field is 0 as in Close's eject.
    int16_t record[2] = {side, 0};
    if (!m_pFunc(ID_FilmEject, record)) {
        LogErrorCode();
        return false;
    }
    ORVIK_LOG(okText, LOG_MESSAGE);
    return true;
}

bool OrvikScanner::FilmEjectLeft() { return FilmEject(1, "FilmEjectLeft-ok"); }
bool OrvikScanner::FilmEjectRight() { return FilmEject(2, "FilmEjectRight-ok"); }

bool OrvikScanner::FilmMove(int16_t direction, const char* okText)
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedDevice))
        return false;
    // Direction 1 moves back and 2 forward, one frame at a time.
    FilmMoveRecord record{direction, 1};
    if (!m_pFunc(ID_FilmMove, &record)) {
        LogErrorCode();
        return false;
    }
    ORVIK_LOG(okText, LOG_MESSAGE);
    return true;
}

bool OrvikScanner::FilmPrev() { return FilmMove(1, "FilmPrev-ok"); }
bool OrvikScanner::FilmNext() { return FilmMove(2, "FilmNext-ok"); }

bool OrvikScanner::FilmMoveStep(int16_t direction, int16_t steps, const char* okText)
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedDevice))
        return false;
    FilmMoveRecord record{direction, steps};
    if (!m_pFunc(ID_FilmMoveStep, &record)) {
        LogErrorCode();
        return false;
    }
    ORVIK_LOG(okText, LOG_MESSAGE);
    return true;
}

bool OrvikScanner::FilmPrevStep(int16_t steps)
{
    // FilmStepsSwapped models swap the direction codes, so "previous" sends 2 on them.
    return FilmMoveStep(IPModelHas(g_nModelCode, IPModelFacts::FilmStepsSwapped) ? 2 : 1, steps, "FilmPrevStep-ok");
}

bool OrvikScanner::FilmNextStep(int16_t steps)
{
    return FilmMoveStep(IPModelHas(g_nModelCode, IPModelFacts::FilmStepsSwapped) ? 1 : 2, steps, "FilmNextStep-ok");
}

bool OrvikScanner::SetFilmIndex(int32_t index)
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedDevice))
        return false;
    if (!m_pFunc(ID_SetFilmIndex, &index)) {
        LogErrorCode();
        return false;
    }
    ORVIK_LOG("SetFilmIndex-ok", LOG_MESSAGE);
    return true;
}

bool OrvikScanner::Reset()
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedDevice))
        return false;
    if (!m_pFunc(ID_Reset, nullptr)) {
        LogErrorCode();
        return false;
    }
    ORVIK_LOG("Reset-ok", LOG_MESSAGE);
    const bool devicePolled = m_functionInfo.byFilmIndex != 0;
    // Released before the wait, because the status thread needs the lock to bring the new frame
    // index.
    lock.Release();
    if (!devicePolled) {
        // Devices without a frame index report none to poll, so 0 is set at once.
        m_nFilmIndex = 0;  // no frame index to wait for
        return true;
    }
    // The status thread brings the new index; a device that never reports 0 ends the wait.
    for (int waited = 0; m_nFilmIndex != 0; waited += 100) {
        // Also ends when polling has stopped, since no new index can come then. Example: with a
        // 3000 ms limit the loop sleeps at most 30 times.
        if (waited >= m_nResetTimeoutMs || m_bPollingStopped) {
            ORVIK_LOG("Reset: the frame index did not return to 0", LOG_ERROR);
            return false;
        }
        OrvikSleep(100);
    }
    return true;
}

bool OrvikScanner::GetStatusLastFrame()
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedDevice))
        return false;
    StatusRecord record{0x10, 0};
    if (!m_pFunc(ID_GetStatus, &record)) {
        LogErrorCode();
        return false;
    }
    ORVIK_LOG("GetStatusLastFrame-ok", LOG_MESSAGE);
    // False both when the query fails and when the bit is clear; callers cannot tell these apart.
    return (record.nStatus & kStatusLastFrame) != 0;
}

bool OrvikScanner::GetHardwareError(int32_t& value)
{
    OrvikScannerAutoLock lock(m_lock);
    value = 0;
    if (!Check(kNeedDevice))
        return false;
    if (!m_pFunc(ID_GetHardwareError, &value)) {
        LogErrorCode();
        return false;
    }
    return true;
}

bool OrvikScanner::AutoFocus()
{
    OrvikScannerAutoLock lock(m_lock);
    // Needs only the library, not an opened device.
    if (!Check(kNeedLibrary))
        return false;
    FocusPointRecord point{0.716667f, 0.476667f};
    if (!m_pFunc(ID_AutoFocus, &point)) {
        ORVIK_LOG("m_pFunc-ID_AutoFocus", LOG_ERROR);
        LogErrorCode();
        return false;
    }
    return true;
}

bool OrvikScanner::DoCalibration()
{
    // Opened before the lock is taken and closed on every path; a duration in ms is appended only
    // after a successful calibration.
    FILE* timeLog = std::fopen(NarrowPath(g_strWorkDir + "SaveTime.log").c_str(), "a");
    OrvikScannerAutoLock lock(m_lock);
    bool ok = false;
    if (Check(kNeedLibrary)) {
        ORVIK_LOG("DoCalibration Start", LOG_MESSAGE);
        const auto start = std::chrono::steady_clock::now();
        if (m_pFunc(ID_DoCalibration, nullptr)) {
            const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
            if (timeLog)
                std::fprintf(timeLog, "Do Calibration : %lld\r\n", ms);
            ok = true;
        } else {
            ORVIK_LOG("m_pFunc-ID_DoCalibration", LOG_ERROR);
            LogErrorCode();
        }
    }
    if (timeLog)
        std::fclose(timeLog);
    return ok;
}

bool OrvikScanner::DminAlignment()
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedLibrary))
        return false;
    m_bAligning = 1;
    DminRecord values{{100, 100, 100}};
    // The film variant fills `values`; the plain variant takes none, so on success m_dmin becomes
    // the record's start values 100, 100, 100.
    const bool ok = FilmTypeIndex() != 0 ? m_pFunc(ID_DminAlignmentFilm, &values) != 0
                                                    : m_pFunc(ID_DminAlignment, nullptr) != 0;
    if (ok) {
        std::memcpy(m_dmin, values.anValue, sizeof m_dmin);
    } else {
        ORVIK_LOG("m_pFunc-ID_DminAlignment", LOG_ERROR);
        LogErrorCode();
    }
    m_bAligning = 0;
    return ok;
}

bool OrvikScanner::Scan(const wxString& rawName, const wxString& irName, uint8_t modelByte)
{
    OrvikScannerAutoLock lock(m_lock);
    // Stored before Check so OnData and ProcessBackScan use this scan's names even when the scan
    // stops early.
    m_strRawFile = rawName;
    m_strIRFile = irName;
    if (!Check(kNeedDevice))
        return false;
    ORVIK_LOG("OrvikScanner::Scan-start", LOG_MESSAGE);
    g_strIPWorkDir = NarrowPath(g_strWorkDir);

    m_bCancel = 0;
    m_nLastScanError = 0;
    g_bStopConfirmed = 0;  // a stop confirmed for an earlier device scan does not carry over
    CloseRawFiles();
    m_nWidth = m_nHeight = 0;
    m_nBits = 16;

    const int filmType = FilmTypeIndex();
    // Identity tone tables, valid for the duration of ID_Scan.
    std::vector<uint16_t> tone(4096);
    for (int i = 0; i < 4096; ++i)
        tone[i] = static_cast<uint16_t>(i);
    FillScanParam(filmType, tone.data(), modelByte);
    m_nLinesReceived = 0;

    g_nProgress = 0;
    SetProgressText(DeviceText("Dialog_Calibrating"));

    ScanParam& p = m_scanParam;
    // Holder kinds 2 and 3 are prepared before every scan that is not a prescan.
    if ((m_nHolderKind == 2 || m_nHolderKind == 3) && p.byPrescan == 0)
        m_pFunc(ID_HolderPrepare, nullptr);

    // Set only around ID_Scan, so the callback reaches this controller only while its scan runs on
    // this thread.
    t_pScanning = this;
    const bool ok = m_pFunc(ID_Scan, &p) != 0;
    t_pScanning = nullptr;
    for (int c = 0; c < 3; ++c)
        p.pToneTable[c] = nullptr;  // they die with this frame
    if (ok)
        return ScanSucceeded(filmType);

    const int32_t code = ErrorCode();
    m_nLastScanError = code;
    ORVIK_LOG(Fmt("Error Code = %lld", code), LOG_ERROR);
    const wxString text = ScanErrorText(code);
    CloseRawFiles();
    m_nLinesReceived = 0;
    // The files are closed and the counters zeroed, so the next scan's first block starts fresh
    // files.
    m_bCancel = 1;
    g_nProgress = 0;
    if (!text.empty()) {
        // The box waits for the user; the device is left alone meanwhile.
        lock.Release();
        DeviceMessage(text, DeviceText("Base_AppName"));
    }
    return false;
}

void OrvikScanner::FillScanParam(int filmType, uint16_t* tone, uint8_t modelByte)
{
    // Scan mode 0 replaces m_dmin with fixed values per film type; FilmTypeIndex must be 0 to 2 to
    // index the rows, so type 1 gives 114, 244, 415.
    if (g_nScanMode == 0) {
        static const int16_t kDefaults[3][3] = {{102, 107, 101}, {114, 244, 415}, {180, 180, 180}};
        std::memcpy(m_dmin, kDefaults[filmType], sizeof m_dmin);
    }
    ScanParam& p = m_scanParam;
    std::memcpy(p.anDmin, m_dmin, sizeof p.anDmin);
    p.anExposure[0] = static_cast<int16_t>(g_nExposureR);
    p.anExposure[1] = static_cast<int16_t>(g_nExposureG);
    p.anExposure[2] = static_cast<int16_t>(g_nExposureB);
    for (int c = 0; c < 3; ++c)
        p.pToneTable[c] = tone;
    p.nReserved64 = 0;
    p.byReserved66 = 0;
    // Film type 1 maps to negative, 2 to black and white, anything else to positive.
    p.byFilmType = filmType == 1 ? kFilmTypeNegative : filmType == 2 ? kFilmTypeBlackWhite : kFilmTypePositive;
    p.byConstOne = 1;
    p.byConst128 = 128;
    p.pCallback = &OrvikScannerDataCallback;
    p.nConst255 = 255;
    std::memcpy(p.anDmin2, m_dmin2, sizeof p.anDmin2);
    std::memcpy(p.anDmin3, m_dmin3, sizeof p.anDmin3);
    p.nConstOne932 = 1;
    p.nRunFrameCount = m_nRunFrameCount;
    // The model byte reaches the device only for ScanArgumentByte models; others send 0.
    p.byModel88 = IPModelHas(g_nModelCode, IPModelFacts::ScanArgumentByte) ? modelByte : 0;
}

bool OrvikScanner::ScanSucceeded(int filmType)
{
    const ScanParam& p = m_scanParam;
    ++g_nScanCount;
    // A measured film base replaces m_dmin only when ID_GetDmin succeeds; otherwise the old values
    // stay.
    if (p.nFlags & kScanFlagMeasureFilmBase) {
        DminRecord values{};
        if (m_pFunc(ID_GetDmin, &values))
            std::memcpy(m_dmin, values.anValue, sizeof m_dmin);
    }
    CloseRawFiles();
    // Kinds 2 and 3 are prepared again after the scan, except after a prescan when auto exposure
    // is on for this film type.
    if ((m_nHolderKind == 2 || m_nHolderKind == 3) && !(p.byPrescan && g_bAutoExposure[filmType]))
        m_pFunc(ID_HolderPrepare, nullptr);
    m_nLinesReceived = 0;
    g_nProgress = 0;
    ORVIK_LOG("OrvikScanner::Scan-End", LOG_MESSAGE);
    return true;
}

wxString OrvikScanner::ScanErrorText(int32_t code)
{
    if (code == kDeviceErrorPastLastFrame) {
        // The holder ran empty here: the frame before this one was its last.
        int32_t index = m_nFilmIndex;
        // The index is read fresh; if the read fails, the last polled index stays. Example: index
        // 12 gives "no frame 13: its last frame is 12".
        m_pFunc(ID_GetFilmIndex, &index);
        const wxString text = FormatLangText(g_pLang, "Dialog_FilmMove_PastLastFrame", {index + 1, index});
        return !text.empty() ? text
                             : wxString::Format("The holder has no frame %d: its last frame is %d.", index + 1, index);
    }
    const char* key = nullptr;
    if (code == kDeviceErrorNoHolder1 || code == kDeviceErrorNoHolder2)
        key = "ScanError_FilmBox_NoInserted";
    else if (code == kDeviceErrorFilmStuck1 || code == kDeviceErrorFilmStuck2 || code == kDeviceErrorFilmStuck3)
        key = "Msg_Film_Stuck";
    else if (code == kDeviceErrorTrayCoverOpen)
        key = "ScanError_TrayCover_Open";
    else if (code == kDeviceErrorDeviceLost)
        key = "Dialog_Init_ErrorMsg";  // the scanner stopped answering: check it is connected
    else if (code == kDeviceErrorBusy)
        key = "ScanError_DeviceBusy";
    else if (code == kDeviceErrorAccessDenied)
        key = "ScanError_AccessDenied";
    // An unknown code gives an empty text, and Scan then shows no box.
    return key ? DeviceText(key) : wxString();
}

void OrvikScanner::OnData(ScanDataBlock* block)
{
    // Each block carries the cancel flag back to the library, so a cancel takes effect at the next
    // block.
    block->byCancel = m_bCancel.load();
    if (block->byCancel) {
        ORVIK_LOG("Cancel Scan", LOG_MESSAGE);
        return;
    }
    if (block->nLines <= 0)
        return;
    const int bpp = BytesPerDevicePixel(block->nFormat);
    // An unknown format gives 0 bytes per pixel and cancels the scan instead of writing bytes of
    // unknown size.
    if (!bpp || block->nWidth <= 0 || !block->pData) {
        ORVIK_LOG("bad scan data block", LOG_ERROR);
        m_bCancel = 1;
        block->byCancel = 1;
        return;
    }
    // The first block of a scan removes the old files, opens new ones, and fixes width, bit depth
    // and IR from its format: 8 bits for RGB8 and RGBI8, 16 for the rest.
    if (m_nLinesReceived == 0) {
        CloseRawFiles();
        std::error_code ec;
        fs::remove(WorkPath(m_strRawFile), ec);
        if (!m_strIRFile.empty())
            fs::remove(WorkPath(m_strIRFile), ec);
        m_fpRaw = std::fopen(NarrowPath(g_strWorkDir + m_strRawFile).c_str(), "w+b");
        m_nWidth = block->nWidth;
        m_nHeight = block->nTotalLines;
        m_nBits = block->nFormat == kFormatRGB8 || block->nFormat == kFormatRGBI8 ? 8 : 16;
        m_bHasIR = block->nFormat == kFormatRGBI8 || block->nFormat == kFormatRGBI16;
        if (m_bHasIR)
            m_fpIR = std::fopen(NarrowPath(g_strWorkDir + m_strIRFile).c_str(), "w+b");
        if (!m_fpRaw || (m_bHasIR && !m_fpIR)) {
            // A file that cannot be written stops the scan rather than losing its data silently.
            ORVIK_LOG("Scan: cannot create " + m_strRawFile, LOG_ERROR);
            m_bCancel = 1;
            block->byCancel = 1;
            return;
        }
    }
    {
        OrvikAutoMutex progress(g_hProgressLock);
        if (m_strProgressText.empty()) {
            const wxString format = DeviceText("Dialog_Scan_Msg");
            // A format with "%" gets the 1-based frame number, so index 4 shows 5.
            g_strProgress = format.Contains("%") ? wxString::Format(format, static_cast<int>(m_nFilmIndex + 1)) : format;
        } else {
            g_strProgress = m_strProgressText;
        }
    }
    // Computed in size_t so a large width times line count does not overflow int.
    const size_t pixels = static_cast<size_t>(block->nWidth) * static_cast<size_t>(block->nLines);
    bool written = true;
    if (!m_bHasIR) {
        // Without IR, each block is written as it came, bpp bytes per pixel.
        written = std::fwrite(block->pData, bpp, pixels, m_fpRaw) == pixels;
    } else {
        // With IR, each pixel's first three samples go to the colour file and the fourth to the IR
        // file. At 16 bits the sample is 2 bytes, so 6 colour bytes and 2 IR bytes per pixel.
        const int sample = m_nBits / 8;
        const size_t colourBytes = pixels * 3 * sample, irBytes = pixels * sample;
        uint8_t* colour = nullptr;
        uint8_t* ir = nullptr;
        std::vector<uint8_t> local;
        // The shared work buffer is split in halves. The IR data is a third of the colour data, so
        // when the colour part fits in one half, the IR part fits in the other.
        if (IPWorkBuffer() && static_cast<size_t>(IPWorkBufferSize()) / 2 >= colourBytes) {
            colour = IPWorkBuffer();
            ir = IPWorkBuffer() + IPWorkBufferSize() / 2;
        } else {
            local.resize(colourBytes + irBytes);
            colour = local.data();
            ir = local.data() + colourBytes;
        }
        const uint8_t* src = block->pData;
        for (size_t i = 0; i < pixels; ++i) {
            std::memcpy(colour + i * 3 * sample, src, 3 * sample);
            std::memcpy(ir + i * sample, src + 3 * sample, sample);
            src += bpp;
        }
        written = std::fwrite(colour, 1, colourBytes, m_fpRaw) == colourBytes &&
                  std::fwrite(ir, 1, irBytes, m_fpIR) == irBytes;
    }
    if (!written) {
        ORVIK_LOG("Scan: write failed " + m_strRawFile, LOG_ERROR);
        m_bCancel = 1;
        block->byCancel = 1;
        return;
    }
    // A device that did not know the height in advance raises the total with its blocks; the last
    // block's total is the picture's height.
    if (block->nTotalLines > 0)
        m_nHeight = block->nTotalLines;
    m_bReverseLines = block->nBottomUp == 1;
    m_nLinesReceived += block->nLines;
    ORVIK_LOG(wxString::Format("width=%d height=%d line=%d index_line=%d", block->nWidth, block->nTotalLines,
                               block->nLines, m_nLinesReceived), LOG_MESSAGE);
    // Example: 250 of 1000 lines gives 25; the 64-bit product keeps the multiply by 100 from
    // overflowing.
    if (block->nTotalLines > 0)
        g_nProgress = static_cast<int32_t>(static_cast<int64_t>(m_nLinesReceived) * 100 / block->nTotalLines);
}

bool OrvikScanner::ReverseFile(const wxString& name, int bytesPerPixel)
{
    const std::string path = NarrowPath(g_strWorkDir + name);
    FILE* in = nullptr;
    // Opening is tried 5 times, 500 ms apart, so at most about 2 s of waiting.
    for (int attempt = 0; attempt < 5 && !in; ++attempt) {
        in = std::fopen(path.c_str(), "rb");
        if (!in && attempt < 4)
            OrvikSleep(500);
    }
    if (!in) {
        DeviceMessage("ProcessBackScan : open file failed - read", "Message");
        return false;
    }
    const uint64_t lineBytes = static_cast<uint64_t>(m_nWidth) * bytesPerPixel;
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (ec || lineBytes == 0) {
        std::fclose(in);
        return false;
    }
    // A trailing partial line is dropped. Example: width 1000 at 6 bytes gives 6000-byte lines, so
    // a 12 003 000-byte file gives 2000 lines and its last 3000 bytes are not written back.
    const uint64_t lines = size / lineBytes;
    auto openWrite = [](const std::string& p) {
        FILE* f = nullptr;
        for (int attempt = 0; attempt < 5 && !f; ++attempt) {
            f = std::fopen(p.c_str(), "wb");
            if (!f && attempt < 4)
                OrvikSleep(500);
        }
        return f;
    };
    bool ok = true;
    // A file that fits the work buffer and stays under IP_SHARED_FILE_LIMIT is read whole, then
    // rewritten in place with its lines in reverse order.
    if (size < IP_SHARED_FILE_LIMIT && IPWorkBuffer() && size <= static_cast<uint64_t>(IPWorkBufferSize())) {
        ok = std::fread(IPWorkBuffer(), 1, size, in) == size;
        std::fclose(in);
        if (!ok)
            return false;
        FILE* out = openWrite(path);
        if (!out) {
            DeviceMessage("ProcessBackScan : open file failed - write", "Message");
            return false;
        }
        for (uint64_t i = 0; i < lines && ok; ++i) {
            ok = std::fwrite(IPWorkBuffer() + (lines - 1 - i) * lineBytes, 1, lineBytes, out) == lineBytes;
            g_nProgress = static_cast<int32_t>((i + 1) * 100 / lines);
        }
        ok = std::fclose(out) == 0 && ok;
    } else {
        // Line by line into a temporary file, then over the scan's file.
        const wxString tempName = &name == &m_strIRFile ? "tempIR.raw" : "temp.raw";
        const std::string temp = NarrowPath(g_strWorkDir + tempName);
        FILE* out = openWrite(temp);
        if (!out) {
            std::fclose(in);
            DeviceMessage("ProcessBackScan : open file failed - write", "Message");
            return false;
        }
        std::vector<uint8_t> line(lineBytes);
        for (uint64_t i = 0; i < lines && ok; ++i) {
            // Each reversed line is read by seeking to its offset, so memory use stays at one
            // line.
            ok = fseeko(in, static_cast<off_t>((lines - 1 - i) * lineBytes), SEEK_SET) == 0 &&
                 std::fread(line.data(), 1, lineBytes, in) == lineBytes &&
                 std::fwrite(line.data(), 1, lineBytes, out) == lineBytes;
            g_nProgress = static_cast<int32_t>((i + 1) * 100 / lines);
        }
        std::fclose(in);
        ok = std::fclose(out) == 0 && ok;
        // The scan's file is overwritten only when every line went through; the temporary file is
        // removed either way.
        if (ok)
            fs::copy_file(temp, path, fs::copy_options::overwrite_existing, ec);
        ok = ok && !ec;
        fs::remove(temp, ec);
    }
    return ok;
}

bool OrvikScanner::ProcessBackScan()
{
    g_nProgress = 0;
    bool ok = ReverseFile(m_strRawFile, m_nBits == 8 ? 3 : 6);
    if (ok && m_bHasIR)
        ok = ReverseFile(m_strIRFile, m_nBits == 8 ? 1 : 2);
    g_nProgress = 100;
    return ok;
}

bool OrvikScanner::UpdateFirmware(void* image, const char* path)
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedDevice))
        return false;
    // Raised before the write, so from here on the status thread skips its passes and Close leaves
    // the library loaded.
    m_bFirmwareUpdating = 1;
    if (IPModelHas(g_nModelCode, IPModelFacts::FirmwareFromFile))
        return m_pFunc(ID_UpdateFirmwareFile, const_cast<char*>(path)) != 0;
    return m_pFunc(ID_UpdateFirmware, image) != 0;
}

bool OrvikScanner::SetLogFolder()
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedLibrary))
        return false;
    std::string folder = NarrowPath(g_strWorkDir);
    // The folder is given only in engineer mode; otherwise the library gets null.
    return m_pFunc(ID_SetLogFolder, g_bEngineerMode ? &folder[0] : nullptr) != 0;
}

bool OrvikScanner::SetWorkFolder()
{
    OrvikScannerAutoLock lock(m_lock);
    if (!Check(kNeedLibrary))
        return false;
    std::string folder = NarrowPath(g_strWorkDir);
    return m_pFunc(ID_SetWorkFolder, &folder[0]) != 0;
}

// --- status thread

void OrvikScannerUpdate::Entry()
{
    // `polling` lives across passes, so a stop decided in one pass holds until StatusPass sees the
    // device ready again.
    bool polling = true;
    while (m_pScanner->m_nStatusThreadState != 0)
        m_pScanner->StatusPass(polling);
    m_pScanner->m_nStatusThreadState = 2;  // the controller may be gone from here on
}

void OrvikScanner::LogPollError(int32_t code, const char* format)
{
    // A run of the same nonzero code is counted rather than logged. Example: three busy answers in
    // a row log once, and "repeated 2 times" follows when the run ends.
    if (code == m_nPollErrorCode && code != 0) {
        ++m_nPollErrorRepeats;
        return;
    }
    EndPollErrorRun();
    m_nPollErrorCode = code;
    ORVIK_LOG(Fmt(format, code), LOG_ERROR);
}

void OrvikScanner::EndPollErrorRun()
{
    if (m_nPollErrorRepeats > 0)
        ORVIK_LOG(wxString::Format("Error Code = %lld repeated %d times", static_cast<long long>(m_nPollErrorCode),
                                   m_nPollErrorRepeats),
                  LOG_ERROR);
    m_nPollErrorCode = 0;
    m_nPollErrorRepeats = 0;
}

// One pass of the status thread: under the device lock (skipped when another caller holds it), the
// status record, then the frame index; a busy device is asked again after a short pause, any other
// failure ends polling until the device is ready again.
void OrvikScanner::StatusPass(bool& polling)
{
    const int pause = m_nPollSleepMs;
    // Ready turns polling back on; this is the only place it resumes after StopPolling.
    if (m_bReady) {
        polling = true;
        m_bPollingStopped = 0;
    }
    // TryLock lets a pass give way to any device call that holds the lock, rather than wait for
    // it.
    if (m_bFirmwareUpdating || !polling || !m_lock.TryLock()) {
        OrvikSleep(pause);
        return;
    }
    if (!m_pFunc || !m_library.IsLoaded() || !m_pDevice) {
        m_lock.Unlock();
        OrvikSleep(pause);
        return;
    }
    PollStep step = PollStatusRecord(polling);
    if (step == PollStep::Next) {
        // The pause between the two queries is at most 100 ms.
        OrvikSleep(std::min(100, pause));
        step = PollFilmIndex(polling);
        if (step == PollStep::Next) {
            // Only a pass whose two queries both went through closes the error run and counts.
            EndPollErrorRun();
            ++m_nStatusPasses;
        }
    }
    m_lock.Unlock();
    // Busy: keep everything and ask again soon.
    OrvikSleep(step == PollStep::Busy ? BusyPause(pause) : pause);
}

void OrvikScanner::StopPolling(bool& polling)
{
    // Clearing ready also stops StatusPass from turning polling back on by itself.
    m_bReady = 0;
    m_nHolderEvent = 0;
    polling = false;
    m_bPollingStopped = 1;
}

OrvikScanner::PollStep OrvikScanner::PollStatusRecord(bool& polling)
{
    StatusRecord status{0x2F, 0};
    if (!m_pFunc(ID_GetStatus, &status)) {
        const int32_t code = ErrorCode();
        LogPollError(code, "Error Code = %lld");
        if (IsBusy(code))
            return PollStep::Busy;
        StopPolling(polling);
        // A failed poll counts as the holder being removed, so the film base returns to its
        // defaults.
        if (m_bHolderInserted) {
            ApplyFilmBaseDefaults();
            m_bHolderInserted = 0;
        }
        return PollStep::Ended;
    }
    const int32_t s = status.nStatus;
    // Without HolderKindFromInsertion the kind follows the status bit on every pass, 1 or 0.
    if (!IPModelHas(g_nModelCode, IPModelFacts::HolderKindFromInsertion))
        m_nHolderKind = (s & kStatusHolderKind2) ? 1 : 0;
    m_bStatusBit7 = (s & kStatusBit7) ? 1 : 0;
    const bool inserted = (s & kStatusHolderInserted) != 0;
    const bool becomesReady = !m_bReady && (s & kStatusReady);
    // The event is latched until StopPolling clears it; event 1 wins when both bits are set.
    if (m_nHolderEvent == 0) {
        if (s & kStatusHolderEvent1)
            m_nHolderEvent = 1;
        else if (s & kStatusHolderEvent2)
            m_nHolderEvent = 2;
    }
    // Handled only when the inserted bit changes. A busy answer during the change returns before
    // ready is set, so the next pass repeats the change.
    if (inserted != static_cast<bool>(m_bHolderInserted) && PollHolderChange(s, inserted, polling) == PollStep::Busy)
        return PollStep::Busy;
    // Published last: whoever sees the device ready also sees the identity read in this pass.
    if (becomesReady && polling)
        m_bReady = 1;
    return PollStep::Next;
}

OrvikScanner::PollStep OrvikScanner::PollHolderChange(int32_t s, bool inserted, bool& polling)
{
    if (inserted) {
        // Read into a scratch record so a failed read leaves m_inquiry as it was.
        InquiryData scratch{};
        scratch.byLength = sizeof(InquiryData);
        if (m_pFunc(ID_GetInquiryData, &scratch)) {
            std::memcpy(&m_inquiry, &scratch, sizeof scratch);
            ORVIK_LOG("ID_GetInquiryData-ok", LOG_MESSAGE);
        } else {
            const int32_t code = ErrorCode();
            LogPollError(code, "Error Code = %lld");
            if (IsBusy(code))
                return PollStep::Busy;
            // As a failed status poll: the holder counts as removed and polling ends.
            StopPolling(polling);
            inserted = false;
        }
    }
    if (inserted) {
        CountResolutions(m_inquiry);
        // Focus-and-eject devices give kind 1 or 0. Others give 0 when the kind-2 bit is set, else
        // 2 or 3 by the kind-6 bit: the kinds that Scan prepares with ID_HolderPrepare.
        if (m_functionInfo.byFocusAndEject)
            m_nHolderKind = (s & kStatusHolderKind2) ? 1 : 0;
        else
            m_nHolderKind = (s & kStatusHolderKind2) ? 0 : 2 + ((s & kStatusHolderKind6) ? 1 : 0);
    } else {
        ApplyFilmBaseDefaults();
    }
    m_bHolderInserted = inserted ? 1 : 0;
    return PollStep::Next;
}

OrvikScanner::PollStep OrvikScanner::PollFilmIndex(bool& polling)
{
    // Devices without a frame index skip this query.
    if (!m_functionInfo.byFilmIndex)
        return PollStep::Next;
    int32_t index = 0;
    if (m_pFunc(ID_GetFilmIndex, &index)) {
        m_nFilmIndex = index;
        return PollStep::Next;
    }
    const int32_t code = ErrorCode();
    // Logged in hex, unlike the decimal codes of the status query.
    LogPollError(code, "Error Code = %llx");
    if (IsBusy(code))
        return PollStep::Busy;
    StopPolling(polling);
    // Returns Next even after stopping, so the pass ends with the normal pause rather than the
    // busy one.
    return PollStep::Next;
}

// 0 when there is no controller.
int32_t ScannerFilmIndex() { return g_pScanner ? g_pScanner->m_nFilmIndex.load() : 0; }
