/*
 * Reads the update information, decides what to offer, runs the downloads and starts a pending
 * update at close time. ParseUpdateInfo turns "update.xml" into model records, which
 * FindUpdateOffer compares with the running program and the device; the path helpers turn a record
 * into server and working-folder names. OrvikUpdateDownload keeps a state under its mutex: Start
 * moves it to running, and ThreadUpdate moves it to finished after fetching the file and its
 * ".sig" and verifying them, writing the marker only then. At close time TakePendingFirmware and
 * StartPendingSoftwareUpdate act only when a marker exists, delete it first and verify the
 * signature again before use.
 */
#include "update/update.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>
#include <tinyxml2.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/globals.h"
#include "app/log.h"
#include "update/http_client.h"
#include "update/update_settings.h"
#include "update/update_signature.h"

// Handed to posix_spawn so the updater inherits this process's environment.
extern char** environ;

namespace fs = std::filesystem;

std::atomic<uint8_t> g_bUpdateDownloadFinished{0};
std::atomic<uint8_t> g_bUpdateDownloadFailed{0};

namespace {

// An attribute read as a real number the way atof does (leading number, the rest ignored); a
// missing or unreadable attribute reads as 0.
double ReadReal(const tinyxml2::XMLElement* e, const char* name)
{
    const char* text = e->Attribute(name);
    if (!text)
        return 0;
    // from_chars rejects the leading white space and '+' that atof accepts, so both are skipped
    // here: " +1.5abc" reads 1.5, while "+ 1" still reads 0.
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '+')
        ++text;
    double v = 0;
    const auto r = std::from_chars(text, text + std::strlen(text), v);
    // An out-of-range number, and the "inf" or "nan" that from_chars accepts, both read as 0.
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0;
    return v;
}

int64_t Truncate(double v, double lo, double hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return static_cast<int64_t>(v);
}

// A real read into a 32-bit float, kept inside the float range.
float ToFloat(double v)
{
    // Just under the largest float, so the cast never yields infinity.
    const double limit = 3.0e38;
    return static_cast<float>(v < -limit ? -limit : v > limit ? limit : v);
}

bool FileExists(const wxString& path)
{
    // The error_code overloads here and below report a failure as false or do nothing, instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(NarrowPath(path), ec);
}

void RemoveFile(const wxString& path)
{
    std::error_code ec;
    fs::remove(NarrowPath(path), ec);
}

bool CreateEmptyFile(const wxString& path)
{
    std::ofstream out(NarrowPath(path), std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

}  // namespace

// --- update information and versions

bool ParseUpdateInfo(const std::string& xmlText, std::vector<UpdateModelInfo>& models)
{
    // Cleared first, so a text that fails to parse leaves an empty list.
    models.clear();
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xmlText.data(), xmlText.size()) != tinyxml2::XML_SUCCESS)
        return false;
    // The root's name is not checked; any first element is accepted, and only its direct "model"
    // children are read.
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (!root)
        return false;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement("model"); e; e = e->NextSiblingElement("model")) {
        UpdateModelInfo m;
        // A fractional code is truncated ("64.9" gives 64); a missing attribute gives code 0.
        m.code = static_cast<int32_t>(Truncate(ReadReal(e, "code"), INT32_MIN, INT32_MAX));
        m.swVersion = ToFloat(ReadReal(e, "sw_version"));
        m.swSubversion = static_cast<int32_t>(Truncate(ReadReal(e, "sw_subversion"), INT32_MIN, INT32_MAX));
        m.fwVersion = ToFloat(ReadReal(e, "fw_version"));
        // A negative or missing size becomes 0, which callers treat as "no size announced"; the
        // upper bound is exactly representable, so the cast stays exact.
        m.fileSize = Truncate(ReadReal(e, "file_size"), 0, 9.0e15);
        models.push_back(m);
    }
    return true;
}

bool LoadUpdateInfo(const wxString& path, std::vector<UpdateModelInfo>& models)
{
    models.clear();
    std::ifstream in(NarrowPath(path), std::ios::binary);
    if (!in)
        return false;
    std::string text;
    char buf[4096];
    // The last, short read sets the fail state but still reports its byte count through gcount, so
    // the tail of the file is appended.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<size_t>(in.gcount()));
        // Checked after each 4 KiB piece, so at most one piece past 16 MiB is read before giving
        // up with the list empty.
        if (text.size() > (16u << 20))
            return false;  // no update information file is this large
    }
    return ParseUpdateInfo(text, models);
}

float CurrentSoftwareVersion()
{
    return g_fProgramVersion + static_cast<float>(kProgramBuildNumber) / 10000.0f;
}

float PublishedSoftwareVersion(const UpdateModelInfo& info)
{
    return info.swVersion + static_cast<float>(info.swSubversion) / 10000.0f;
}

// One build step is 0.0001, above this threshold, while equal versions built the same way differ
// by far less, so only a real step counts as newer.
bool SoftwareIsNewer(float published, float current) { return published - current > 0.00001f; }
// A firmware difference under a thousandth, such as 1.2405 against 1.24, is not newer.
bool FirmwareIsNewer(float published, float device) { return published - device > 0.001f; }

UpdateOffer FindUpdateOffer(const std::vector<UpdateModelInfo>& models, int32_t modelCode, float currentSoftware,
                            float deviceVersion)
{
    // Records for other models are skipped, and a matching record that offers nothing does not end
    // the search; no match gives an offer with both flags false.
    for (const UpdateModelInfo& m : models) {
        if (m.code != modelCode)
            continue;
        UpdateOffer offer;
        offer.info = m;
        offer.software = SoftwareIsNewer(PublishedSoftwareVersion(m), currentSoftware);
        offer.firmware = FirmwareIsNewer(m.fwVersion, deviceVersion);
        if (offer.Any())
            return offer;
    }
    return UpdateOffer();
}

std::string FormatVersion2(double value)
{
    // Keeps llround within the range of long long.
    if (!std::isfinite(value) || std::fabs(value) > 1e9)
        return "0.00";
    // Rounds to hundredths, with the sign taken from the rounded value: 1.2449 gives 124, "1.24";
    // -0.004 gives 0, "0.00" without a minus.
    const long long hundredths = std::llround(value * 100.0);
    const long long whole = std::llabs(hundredths) / 100, frac = std::llabs(hundredths) % 100;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", hundredths < 0 ? "-" : "", whole, frac);
    return buf;
}

std::string SoftwarePackagePath(const UpdateModelInfo& info)
{
    // Published version minus 0.005 so that two places show the version without the build.
    const float shown = PublishedSoftwareVersion(info) - 0.005f;
    // Example: sw_version 1.00 and sw_subversion 76 publish 1.0076; minus 0.005 that is 1.0026,
    // printed "1.00", giving "Quorin_Linux_1.00.76.tar.gz". Without the subtraction, 1.0076 would
    // print "1.01".
    return "Software/Quorin/Quorin_Linux_" + FormatVersion2(shown) + "." + std::to_string(info.swSubversion) + ".tar.gz";
}

std::string FirmwareImagePath(int32_t modelCode, float fwVersion)
{
    const std::string code = std::to_string(modelCode);
    return "Firmware/Model" + code + "/MC" + code + "_V" + FormatVersion2(fwVersion) + ".bin";
}

// --- working-folder files

wxString UpdateInfoFile() { return g_strWorkDir + "update.xml"; }
// g_strWorkDir is joined without a separator here and below, so it must already end with one.
wxString SoftwareTargetFile() { return g_strWorkDir + "sw.tar.gz"; }
wxString SoftwareMarkerFile() { return g_strWorkDir + "sw.ok"; }
wxString FirmwareTargetFile(int32_t modelCode) { return g_strWorkDir + wxString::Format("fw_%d.bin", modelCode); }
wxString FirmwareMarkerFile(int32_t modelCode) { return g_strWorkDir + wxString::Format("fw_%d.ok", modelCode); }
wxString SignatureFileOf(const wxString& file) { return file + ".sig"; }
wxString UpdaterCopyFile() { return g_strWorkDir + "OrvikUpdate"; }

void DeletePendingUpdateFiles(int32_t modelCode)
{
    // Missing files are harmless, because RemoveFile ignores errors.
    for (const wxString& f : {SoftwareTargetFile(), SoftwareMarkerFile(), FirmwareTargetFile(modelCode),
                              FirmwareMarkerFile(modelCode), UpdaterCopyFile()})
        RemoveFile(f);
    RemoveFile(SignatureFileOf(SoftwareTargetFile()));
    RemoveFile(SignatureFileOf(FirmwareTargetFile(modelCode)));
}

bool FetchUpdateInfo()
{
    HttpOptions options;
    options.connectTimeoutSec = 10;
    // update.xml must arrive whole within 10 s and under 1 MiB.
    options.totalTimeoutSec = 10;
    options.maxBytes = 1 << 20;
    std::string body;
    const HttpResponse r = OrvikHttpGetText(UpdateBaseURL() + "update.xml", body, options);
    if (r.result != HttpResult::Ok) {
        ORVIK_LOG(wxString::FromUTF8(("update.xml: " + r.error).c_str()), LOG_WARNING);
        return false;
    }
    // Written beside and renamed, so a reader never sees half a file.
    const std::string path = NarrowPath(UpdateInfoFile());
    // The body goes to "update.xml.part" first; the old update.xml stays in place until the
    // rename.
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(body.data(), static_cast<std::streamsize>(body.size())))
            return false;
    }
    std::error_code ec;
    // Renaming within one folder replaces the old file in a single step.
    fs::rename(temp, path, ec);
    if (ec)
        fs::remove(temp, ec);
    return !ec;
}

bool FetchUpdateInfoOncePerRun()
{
    if (!g_bUpdateCheck)
        return false;  // the user turned the update check off: no contact with the server
    // exchange claims the single fetch even when threads race. The flag is set before the fetch,
    // so a failed fetch is not retried in this run; the setting is tested first, so turning the
    // check on later still allows one fetch.
    static std::atomic<bool> fetched{false};
    if (fetched.exchange(true))
        return false;
    return FetchUpdateInfo();
}

bool InternetReachable()
{
    // The update server's test file is tried first; the configured address is tried only when it
    // is set, and each try gets 10 s.
    if (OrvikHttpReachable(UpdateBaseURL() + kInternetTestPath, 10))
        return true;
    const std::string second = g_strInternetTestURL.ToStdString(wxConvUTF8);
    return !second.empty() && OrvikHttpReachable(second, 10);
}

UpdateOffer EvaluateUpdateCheck(int32_t modelCode, float deviceVersion)
{
    // The pending files are deleted before the setting is looked at, so they go even when the
    // update check is off.
    DeletePendingUpdateFiles(modelCode);
    std::vector<UpdateModelInfo> models;
    if (!g_bUpdateCheck || !LoadUpdateInfo(UpdateInfoFile(), models))
        return UpdateOffer();
    return FindUpdateOffer(models, modelCode, CurrentSoftwareVersion(), deviceVersion);
}

// --- downloads

OrvikUpdateDownload::OrvikUpdateDownload() = default;

OrvikUpdateDownload::~OrvikUpdateDownload()
{
    // Polls without a time limit until ThreadUpdate moves the state to finished, so the object
    // outlives the thread that points at it.
    for (;;) {
        const int32_t state = State();
        if (state != kDownloadRunning && state != kDownloadCancel)
            break;
        OrvikSleep(100);
    }
}

int32_t OrvikUpdateDownload::State()
{
    OrvikAutoMutex lock(m_mutex);
    return m_nState;
}

bool ProgramFolderIsPackaged(const wxString& programDir)
{
    wxString dir = programDir;
    // "dir" and "dir/" both look in the same place; an empty string looks for the marker in the
    // current folder.
    if (!dir.empty() && !dir.EndsWith("/"))
        dir += "/";
    return FileExists(dir + kPackagedMarkerName);
}

bool OrvikUpdateDownload::StartSoftware(const UpdateModelInfo& info)
{
    // The package manager owns an installed program's files.
    if (ProgramFolderIsPackaged()) {
        ORVIK_LOG("installed by the package manager: the software package is not downloaded", LOG_WARNING);
        return false;
    }
    // The announced size drives the progress bar and caps the download; without one the progress
    // stays at 0 and a fixed ceiling caps it.
    const int64_t total = info.fileSize > 0 ? info.fileSize : 0;
    if (total == 0)
        ORVIK_LOG("update.xml announces no file_size for the software package", LOG_WARNING);
    return Start(UpdateBaseURL() + SoftwarePackagePath(info), SoftwareTargetFile(), SoftwareMarkerFile(), total,
                 total > 0 ? total : kSoftwareDownloadCeiling);
}

bool OrvikUpdateDownload::StartFirmware(int32_t modelCode, float fwVersion)
{
    // Firmware images have one fixed size, which serves both as the 100 % mark and as the cap.
    return Start(UpdateBaseURL() + FirmwareImagePath(modelCode, fwVersion), FirmwareTargetFile(modelCode),
                 FirmwareMarkerFile(modelCode), static_cast<int64_t>(kFirmwareImageSize),
                 static_cast<int64_t>(kFirmwareImageSize));
}

bool OrvikUpdateDownload::Start(const std::string& url, const wxString& target, const wxString& marker, int64_t total,
                                int64_t limit)
{
    {
        OrvikAutoMutex lock(m_mutex);
        // The test and the move to running happen under one lock, so two callers cannot both
        // start; finished and idle both allow a new start.
        if (m_nState == kDownloadRunning || m_nState == kDownloadCancel)
            return false;
        m_nState = kDownloadRunning;
    }
    // These fields are written outside the lock, which is sound because no thread is using them
    // yet: the thread that reads them starts only below.
    m_strURL = url;
    m_strTarget = target;
    m_strMarker = marker;
    m_nTotal = total;
    m_nLimit = limit;
    m_nDownloaded = 0;
    m_bCancel = false;
    // The old marker goes first, so a stale marker never stands beside a new, partial target.
    RemoveFile(marker);
    RemoveFile(target);
    RemoveFile(SignatureFileOf(target));
    auto* thread = new ThreadUpdate(this);
    thread->Start();
    return true;
}

bool OrvikUpdateDownload::Cancel()
{
    OrvikAutoMutex lock(m_mutex);
    // Only a running download can be cancelled. Setting m_bCancel is what actually stops the
    // transfer, because the HTTP client polls it; the state 0 tells ThreadUpdate to discard the
    // result.
    if (m_nState != kDownloadRunning)
        return false;
    m_nState = kDownloadCancel;
    m_bCancel = true;
    return true;
}

int32_t OrvikUpdateDownload::Percent() const
{
    if (m_nTotal <= 0)
        return 0;
    // Example: 512 bytes of 2048 give 25; the result is kept within 0 to 100.
    const int64_t p = m_nDownloaded.load() * 100 / m_nTotal;
    return static_cast<int32_t>(p < 0 ? 0 : p > 100 ? 100 : p);
}

bool OrvikUpdateDownload::MarkerPresent() const { return !m_strMarker.empty() && FileExists(m_strMarker); }

void OrvikUpdateDownload::Reset()
{
    OrvikAutoMutex lock(m_mutex);
    // Ignored while a download runs or is being cancelled, so a running thread never sees its
    // state overwritten.
    if (m_nState == kDownloadRunning || m_nState == kDownloadCancel)
        return;
    m_nState = kDownloadIdle;
    m_nDownloaded = 0;
    m_nTotal = 0;
}

void ThreadUpdate::Entry()
{
    OrvikUpdateDownload& d = *m_pDownload;
    const std::string target = NarrowPath(d.m_strTarget);
    const std::string signature = NarrowPath(SignatureFileOf(d.m_strTarget));

    HttpOptions options;
    options.connectTimeoutSec = 10;
    options.maxBytes = d.m_nLimit;
    options.cancel = &d.m_bCancel;
    // Always answers true: only m_bCancel stops the transfer, and the byte count it stores is what
    // Percent reads.
    options.progress = [&d](int64_t received, int64_t) {
        d.m_nDownloaded = received;
        return true;
    };
    HttpResponse r = OrvikHttpGetFile(d.m_strURL, target, options);
    // The final count comes from the response, which also covers the case where the progress
    // callback was never called.
    d.m_nDownloaded = r.received;
    bool ok = r.result == HttpResult::Ok;
    if (ok) {
        // The signature is fetched only after the body arrived whole; it has a 30 s limit, a 1 KiB
        // cap and the same cancel flag.
        HttpOptions sigOptions;
        sigOptions.connectTimeoutSec = 10;
        sigOptions.totalTimeoutSec = 30;
        sigOptions.maxBytes = 1024;
        sigOptions.cancel = &d.m_bCancel;
        r = OrvikHttpGetFile(d.m_strURL + ".sig", signature, sigOptions);
        ok = r.result == HttpResult::Ok;
    }
    // Holds the last HTTP error, and VerifyFileSignature may replace it with its own reason.
    std::string error = r.error;
    // The marker says "complete and from the maker": it is written only after the check.
    if (ok && !VerifyFileSignature(target, signature, UpdateKeyFilePath(), error))
        ok = false;
    if (!ok && !error.empty())
        ORVIK_LOG(wxString::FromUTF8((UrlWithoutUserInfo(d.m_strURL) + ": " + error).c_str()), LOG_ERROR);
    // The last look at the state and the move to 2 happen under one lock, so a cancel request is
    // either honoured (nothing left) or came after the download had finished.
    OrvikAutoMutex lock(d.m_mutex);
    // The marker is written only while no cancel was requested. If writing it fails, the branch
    // below removes the download.
    if (ok && d.m_nState == kDownloadRunning)
        ok = CreateEmptyFile(d.m_strMarker);
    // A failure or a cancel leaves nothing behind: no marker, target or signature.
    if (!ok || d.m_nState != kDownloadRunning) {
        RemoveFile(d.m_strMarker);
        RemoveFile(d.m_strTarget);
        RemoveFile(SignatureFileOf(d.m_strTarget));
    }
    // Finished in every case, which also ends the destructor's wait.
    d.m_nState = kDownloadFinished;
}

// --- close-time hand-off

bool VerifyFirmwareBytes(const wxString& path, const std::vector<uint8_t>& image, size_t fileSize)
{
    std::string error;
    // The signature is checked over the first fileSize bytes of the buffer, the bytes that will be
    // written, not over the file on disk; a size beyond the buffer is refused first.
    if (fileSize > image.size() ||
        !VerifySignature(image.data(), fileSize, NarrowPath(SignatureFileOf(path)), UpdateKeyFilePath(), error)) {
        ORVIK_LOG(wxString::FromUTF8(("firmware refused: " + (error.empty() ? std::string("too large") : error)).c_str()),
                  LOG_ERROR);
        return false;
    }
    return true;
}

bool TakePendingFirmware(int32_t modelCode, const wxString& deviceVersion, wxString& path)
{
    const wxString marker = FirmwareMarkerFile(modelCode), image = FirmwareTargetFile(modelCode);
    if (!FileExists(marker))
        return false;
    // The marker goes before any check, so an image that fails is tried only once.
    RemoveFile(marker);
    if (!FileExists(image))
        return false;
    std::vector<uint8_t> bytes;
    size_t size = 0;
    bool ok = ReadFirmwareImage(image, bytes, &size) && VerifyFirmwareBytes(image, bytes, size);
    // Equal versions are accepted; only an older image is refused.
    if (ok && CompareFirmwareVersion(bytes, deviceVersion) < 0) {
        ORVIK_LOG("firmware refused: older than the device's", LOG_ERROR);
        ok = false;
    }
    if (!ok) {
        RemoveFile(image);
        RemoveFile(SignatureFileOf(image));
        return false;
    }
    path = image;
    return true;
}

bool StartPendingSoftwareUpdate(int delayMs, long waitPid)
{
    const wxString marker = SoftwareMarkerFile(), package = SoftwareTargetFile();
    if (!FileExists(marker))
        return false;
    // As with firmware, the marker is removed first, so a refused package is not tried again at
    // the next close.
    RemoveFile(marker);
    // A packaged program never runs the updater, so its package is simply dropped.
    if (ProgramFolderIsPackaged()) {
        RemoveFile(package);
        return false;
    }
    if (!FileExists(package))
        return false;
    std::string error;
    // Made absolute because the updater starts in the working folder, where a relative key path
    // would point elsewhere.
    const std::string keyFile = fs::absolute(UpdateKeyFilePath()).string();
    if (!VerifyFileSignature(NarrowPath(package), NarrowPath(SignatureFileOf(package)), keyFile, error)) {
        ORVIK_LOG(wxString::FromUTF8(("software package refused: " + error).c_str()), LOG_ERROR);
        RemoveFile(package);
        RemoveFile(SignatureFileOf(package));
        return false;
    }
    std::error_code ec;
    // The program folder is taken to be the current directory, which is also where the updater is
    // copied from.
    const fs::path programDir = fs::current_path(ec);
    const std::string updater = NarrowPath(UpdaterCopyFile());
    // The updater runs from the working folder so that it can replace the whole program folder.
    fs::copy_file(programDir / "OrvikUpdate", updater, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ORVIK_LOG(wxString::FromUTF8(("cannot copy the updater: " + ec.message()).c_str()), LOG_ERROR);
        return false;
    }
    // Adds owner read, write and execute so the copy can run; an error is ignored here and shows
    // up when posix_spawn fails.
    fs::permissions(updater, fs::perms::owner_all, fs::perm_options::add, ec);
    OrvikSleep(delayMs);

    // Without a waitPid, the updater waits for this process to exit.
    const std::string pid = std::to_string(waitPid > 0 ? waitPid : static_cast<long>(getpid()));
    const std::string dir = programDir.string();
    std::vector<std::string> args = {updater, "--wait-pid", pid, "--program-dir", dir, "--key", keyFile};
    std::vector<char*> argv;
    // argv points into the strings held in args, which stay unchanged until posix_spawn returns.
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // posix_spawn_file_actions_addchdir_np is a non-portable extension; it makes the child start
    // in the working folder.
    posix_spawn_file_actions_addchdir_np(&actions, NarrowPath(g_strWorkDir).c_str());
    pid_t child = 0;
    // rc is an error number rather than -1 with errno; the child is not waited for, so a true
    // result means only that it started.
    const int rc = posix_spawn(&child, updater.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ORVIK_LOG(wxString::Format("cannot start the updater (%d)", rc), LOG_ERROR);
        return false;
    }
    return true;
}
