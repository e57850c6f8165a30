// OrvikScanner: the one object through which the program talks to the scanner. It loads the device
// library, finds and opens the scanner, keeps its identity, moves the holder, focuses, calibrates,
// aligns the film base, scans into raw files in the working folder, and runs the status thread
// OrvikScannerUpdate that follows the holder and the device's readiness.
//
// Every device operation holds the device lock for its whole run (the status thread only tries it);
// Scan holds it across ID_Scan, so the data callback runs under it.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/mutex.h"
#include "device/device_contract.h"
#include "device/device_library.h"
#include "app/orvik_thread.h"

class OrvikScanner;

// The status-poll thread; deletes itself when the controller asks it to stop.
class OrvikScannerUpdate : public OrvikThread {
public:
    explicit OrvikScannerUpdate(OrvikScanner* scanner) : m_pScanner(scanner) {}

protected:
    void Entry() override;

private:
    OrvikScanner* m_pScanner;
};

// Releases the device lock when an operation is left, by return or by exception.
class OrvikScannerAutoLock {
public:
    explicit OrvikScannerAutoLock(OrvikMutex& lock) : m_lock(lock) { m_lock.Lock(); }
    ~OrvikScannerAutoLock() { Release(); }
    void Release()
    {
        if (m_bHeld)
            m_lock.Unlock();
        m_bHeld = false;
    }
    OrvikScannerAutoLock(const OrvikScannerAutoLock&) = delete;
    OrvikScannerAutoLock& operator=(const OrvikScannerAutoLock&) = delete;

private:
    OrvikMutex& m_lock;
    bool m_bHeld = true;
};

class OrvikScanner {
public:
    OrvikScanner();
    ~OrvikScanner();
    OrvikScanner(const OrvikScanner&) = delete;
    OrvikScanner& operator=(const OrvikScanner&) = delete;

    bool Init(const wxString& path, const wxString& name);
    // Libraries that reach several devices: which one the next FindScanner finds ("" = their
    // automatic choice), and every device they see. Other libraries refuse both.
    bool ChooseDevice(const std::string& name);
    std::vector<DeviceListEntry> ListDevices();
    bool FindScanner();
    ScannerDescriptor* SetScanner();
    bool Close();
    bool FilmEjectLeft();
    bool FilmEjectRight();
    bool FilmPrev();
    bool FilmNext();
    bool FilmPrevStep(int16_t steps);
    bool FilmNextStep(int16_t steps);
    bool SetFilmIndex(int32_t index);
    bool Reset();
    bool GetStatusLastFrame();
    bool AutoFocus();
    bool DoCalibration();
    bool DminAlignment();
    bool Scan(const wxString& rawName, const wxString& irName, uint8_t modelByte);
    bool ProcessBackScan();
    bool UpdateFirmware(void* image, const char* path);
    bool SetLogFolder();
    bool SetWorkFolder();

    // Film-base defaults: m_dmin from the current model's triple, m_dmin2 and m_dmin3 all 100.
    void ApplyFilmBaseDefaults();
    // The triple ApplyFilmBaseDefaults uses (set by SelectModel; 100, 101, 101 before a model is known).
    static void SetDefaultFilmBase(int16_t r, int16_t g, int16_t b);
    static void GetDefaultFilmBase(int16_t out[3]);

    // ID_GetHardwareError (model 77's start-up check): true when the device reports 1.
    bool GetHardwareError(int32_t& value);

    // Device entry point of the library (null until Init succeeds).
    ScannerDeviceIOProc m_pFunc = nullptr;
    InquiryData m_inquiry{};
    FunctionInfo m_functionInfo{};
    ScanParam m_scanParam{};
    ScannerDescriptor* m_pDevice = nullptr;
    int32_t m_nLinesReceived = 0;
    std::atomic<uint8_t> m_bCancel{0};
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nBits = 16;
    uint8_t m_bHasIR = 0;
    std::atomic<uint8_t> m_bHolderInserted{0};
    FILE* m_fpRaw = nullptr;
    FILE* m_fpIR = nullptr;
    OrvikDeviceLibrary m_library;
    std::atomic<int32_t> m_nFilmIndex{0};
    int32_t m_nScanCount = 0;
    std::vector<ScannerDescriptor> m_scanners;
    OrvikMutex m_lock;
    int16_t m_dmin[3] = {100, 101, 101};
    int16_t m_dmin2[3] = {100, 100, 100};
    int16_t m_dmin3[3] = {100, 100, 100};
    OrvikScannerUpdate* m_pStatusThread = nullptr;
    std::atomic<int32_t> m_nStatusThreadState{1};
    std::atomic<int32_t> m_nHolderKind{0};
    int32_t m_nResolutionCount = 0;
    std::atomic<uint8_t> m_bFirmwareUpdating{0};
    std::atomic<uint8_t> m_bReady{0};
    uint8_t m_bReverseLines = 0;
    std::atomic<int32_t> m_nHolderEvent{0};
    wxString m_strRawFile;
    wxString m_strIRFile;
    wxString m_strVersion;
    wxString m_strProgressText;
    std::atomic<uint8_t> m_bStatusBit7{0};
    std::atomic<uint8_t> m_bAligning{0};
    uint8_t m_bControlsEnabled = 1;

    // Run frame count of the current scan run (ScanParam offset 940), set by the main window.
    int32_t m_nRunFrameCount = 1;
    // Pause of the status thread between polls (1000 ms; tests shorten it).
    std::atomic<int32_t> m_nPollSleepMs{1000};
    // Longest wait of Reset for the frame index to return to 0, in ms.
    int32_t m_nResetTimeoutMs = 60000;
    // The library's error code when the device was found but could not be opened (SetScanner), for
    // the start-up's message: in use by another program, access denied, ...
    int32_t m_nOpenError = 0;
    // The library's error code of the last failed Scan (0 after a good one).
    std::atomic<int32_t> m_nLastScanError{0};
    // Set once the status thread has stopped polling for good (a failed poll).
    std::atomic<uint8_t> m_bPollingStopped{0};
    // Complete status passes so far (status and frame index read), for callers that need fresh values.
    std::atomic<int32_t> m_nStatusPasses{0};

private:
    friend class OrvikScannerUpdate;
    friend void OrvikScannerDataCallback(ScanDataBlock* block);

    enum CheckLevel { kNeedLibrary, kNeedDevice };
    bool Check(CheckLevel level);
    int32_t ErrorCode();
    void LogErrorCode();
    void CloseRawFiles();
    void CountResolutions(InquiryData& inquiry);
    void OnData(ScanDataBlock* block);
    void StatusPass(bool& pollingEnabled);
    // The steps of a status pass: go on with the pass, the device is busy (ask again soon), or
    // polling ended.
    enum class PollStep { Next, Busy, Ended };
    PollStep PollStatusRecord(bool& polling);
    PollStep PollHolderChange(int32_t status, bool inserted, bool& polling);
    PollStep PollFilmIndex(bool& polling);
    void StopPolling(bool& polling);
    // The steps of Scan: the command's parameter record (tone tables at `tone`), the bookkeeping
    // after a good scan, and the text the user is shown for a failed one (empty: none).
    void FillScanParam(int filmType, uint16_t* tone, uint8_t modelByte);
    bool ScanSucceeded(int filmType);
    wxString ScanErrorText(int32_t code);
    // Logs an error code of the status thread once; the same code again is counted, and the count
    // is logged when another code or a good answer comes (a device busy for a minute writes two
    // lines, not thousands).
    void LogPollError(int32_t code, const char* format);
    void EndPollErrorRun();
    int32_t m_nPollErrorCode = 0;     // status thread only
    int32_t m_nPollErrorRepeats = 0;  // status thread only
    bool FilmMove(int16_t direction, const char* okText);
    bool FilmMoveStep(int16_t direction, int16_t steps, const char* okText);
    bool FilmEject(int16_t side, const char* okText);
    bool ReverseFile(const wxString& name, int bytesPerPixel);
};

// The film index of the open scanner (g_pScanner), 0 without one: what the front ends hand the image
// model as its film-index source.
int32_t ScannerFilmIndex();
