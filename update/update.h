// Software and firmware update without windows: the update information file "update.xml", the
// version arithmetic and the offer rules, the server and working-folder names, the download state
// machine run by ThreadUpdate and the close-time hand-off (the firmware image checks and writer
// are the device's, device/firmware.h). The update windows (ui/) drive these.
//
// Nothing downloaded is applied unless it carries a valid Ed25519 signature of the maker (".sig"
// beside it on the server and in the working folder), checked before its marker file is written and
// again right before it is used; a version older than the installed one is never applied.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/version.h"
#include "app/mutex.h"
#include "app/orvik_thread.h"
#include "device/firmware.h"

// --- update information and versions

// One "model" element of "update.xml".
struct UpdateModelInfo {
    int32_t code = 0;
    float swVersion = 0;
    int32_t swSubversion = 0;
    float fwVersion = 0;
    int64_t fileSize = 0;
};

// Reads the text of "update.xml": the "model" children of the first element, in document order.
// False when the text is not XML with a root element.
bool ParseUpdateInfo(const std::string& xmlText, std::vector<UpdateModelInfo>& models);
bool LoadUpdateInfo(const wxString& path, std::vector<UpdateModelInfo>& models);

// g_fProgramVersion + kProgramBuildNumber / 10000 (1.0075 for 1.00.75).
float CurrentSoftwareVersion();
// sw_version + sw_subversion / 10000.
float PublishedSoftwareVersion(const UpdateModelInfo& info);
bool SoftwareIsNewer(float published, float current);  // published - current > 0.00001
bool FirmwareIsNewer(float published, float device);    // published - device > 0.001

struct UpdateOffer {
    UpdateModelInfo info;
    bool software = false;
    bool firmware = false;
    bool Any() const { return software || firmware; }
};
// The first element for `modelCode` (document order) that offers something.
UpdateOffer FindUpdateOffer(const std::vector<UpdateModelInfo>& models, int32_t modelCode,
                            float currentSoftware, float deviceVersion);

// "%0.2f" without the C library (a locale could print a decimal comma).
std::string FormatVersion2(double value);
// Paths under the base address.
std::string SoftwarePackagePath(const UpdateModelInfo& info);  // Software/Quorin/Quorin_Linux_1.00.76.tar.gz
std::string FirmwareImagePath(int32_t modelCode, float fwVersion);  // Firmware/Model64/MC64_V1.24.bin
constexpr const char* kInternetTestPath = "Firmware/InternetTest.txt";

// --- working-folder files

wxString UpdateInfoFile();             // update.xml
wxString SoftwareTargetFile();         // sw.tar.gz
wxString SoftwareMarkerFile();         // sw.ok
wxString FirmwareTargetFile(int32_t modelCode);  // fw_%d.bin
wxString FirmwareMarkerFile(int32_t modelCode);  // fw_%d.ok
wxString SignatureFileOf(const wxString& file);  // file + ".sig"
wxString UpdaterCopyFile();            // OrvikUpdate
// Step 2 of the update check: the downloads, markers and signatures of the last run.
void DeletePendingUpdateFiles(int32_t modelCode);

// Fetches base + "update.xml" (10 s) into the working folder; the old file stays when it fails.
bool FetchUpdateInfo();
// The scan dialog's fetch: FetchUpdateInfo the first time it is called in a run, later calls do
// nothing and return false.
bool FetchUpdateInfoOncePerRun();
// The internet test: the update server's test file, else the second configured address.
bool InternetReachable();

// The start-up evaluation of CheckForUpdate (steps 2 to 5): deletes the last run's downloads and
// reads "update.xml"; nothing is offered while the UpdateCheck setting is off. The window part is
// the main frame's.
UpdateOffer EvaluateUpdateCheck(int32_t modelCode, float deviceVersion);

// A program folder installed by a package manager holds the file "PACKAGED" (the package format,
// "deb"). Such a program never replaces its own files: it tells the user that a newer version exists
// and leaves installing it to the package manager; firmware updates work as always.
constexpr const char* kPackagedMarkerName = "PACKAGED";
bool ProgramFolderIsPackaged(const wxString& programDir = "./");

// --- downloads

// Set when a download finished with its marker / failed; read and cleared by the main window.
extern std::atomic<uint8_t> g_bUpdateDownloadFinished;
extern std::atomic<uint8_t> g_bUpdateDownloadFailed;

enum UpdateDownloadState : int32_t {
    kDownloadCancel = 0,
    kDownloadRunning = 1,
    kDownloadFinished = 2,
    kDownloadIdle = 3,
};

// The update window's download state. The state moves 3 -> 1 -> 2 (0 is a cancel request on the
// way to 2) under its own mutex; the byte count is written by the thread and read without a lock.
// The most a software package may bring when update.xml announces no size: far above any installer,
// low enough to keep a runaway server from filling the disk (the signature check decides the rest).
constexpr int64_t kSoftwareDownloadCeiling = int64_t{1} << 30;

class OrvikUpdateDownload {
public:
    OrvikUpdateDownload();
    // Waits in 100 ms sleeps while a download runs or is being cancelled.
    ~OrvikUpdateDownload();
    OrvikUpdateDownload(const OrvikUpdateDownload&) = delete;
    OrvikUpdateDownload& operator=(const OrvikUpdateDownload&) = delete;

    // Starts ThreadUpdate for `url` into `target` (the signature from url + ".sig" into
    // target + ".sig"), writing `marker` only when the download is whole and the signature holds.
    // `total` is the announced size (the progress bar's 100 %, 0 when none was announced); more
    // than `limit` is refused (the announced size, else kSoftwareDownloadCeiling for the software
    // package). False when a download already runs.
    bool StartSoftware(const UpdateModelInfo& info);
    bool StartFirmware(int32_t modelCode, float fwVersion);
    bool Start(const std::string& url, const wxString& target, const wxString& marker, int64_t total,
               int64_t limit);

    // OK while downloading: 1 -> 0. True when a running download was asked to stop.
    bool Cancel();
    int32_t State();
    // downloaded * 100 / total, truncated (0 without a total).
    int32_t Percent() const;
    int64_t Downloaded() const { return m_nDownloaded.load(); }
    int64_t Total() const { return m_nTotal; }
    bool MarkerPresent() const;
    // Back to idle after a finished download (totals 0).
    void Reset();

private:
    friend class ThreadUpdate;
    OrvikMutex m_mutex;
    int32_t m_nState = kDownloadIdle;
    std::atomic<bool> m_bCancel{false};
    std::atomic<int64_t> m_nDownloaded{0};
    int64_t m_nTotal = 0;
    int64_t m_nLimit = 0;
    std::string m_strURL;
    wxString m_strTarget;
    wxString m_strMarker;
};

// Copies the download into the target file, fetches and checks its signature, writes the marker.
class ThreadUpdate : public OrvikThread {
public:
    explicit ThreadUpdate(OrvikUpdateDownload* download) : m_pDownload(download) {}

protected:
    void Entry() override;

private:
    OrvikUpdateDownload* m_pDownload;
};

// --- close-time hand-off

// Pending firmware: deletes "fw_%d.ok" when present and answers the image to write. False (and the
// image deleted) when there is none, its signature fails or it is older than the device's.
bool TakePendingFirmware(int32_t modelCode, const wxString& deviceVersion, wxString& path);
// Checks a downloaded image's signature against the bytes that are about to be written.
bool VerifyFirmwareBytes(const wxString& path, const std::vector<uint8_t>& image, size_t fileSize);

// Pending software: deletes "sw.ok" when present; when "sw.tar.gz" is there and its signature holds,
// copies the updater into the working folder and starts it there (after `delayMs`), told to wait
// for this process (or `waitPid`). Returns true when the updater was started.
bool StartPendingSoftwareUpdate(int delayMs = 1000, long waitPid = 0);
