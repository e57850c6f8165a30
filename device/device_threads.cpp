#include "device/device_threads.h"

#include <filesystem>
#include <system_error>

#include "app/globals.h"
#include "app/log.h"
#include "device/device_choice.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "settings/orvik_lang.h"

namespace {

// Waits until the opened scanner reports ready.
StartupResult WaitReady(OrvikScanner* scanner, int sleepMs, int limitMs)
{
    for (int waited = 0; !scanner->m_bReady; waited += sleepMs) {
        if (waited >= limitMs) {
            ORVIK_LOG("the scanner did not report ready in time", LOG_ERROR);
            return StartupResult::NotReady;
        }
        OrvikSleep(sleepMs);
    }
    return StartupResult::Ready;
}

// Opens a SANE device through "plugins/SANE.so": the named one, or with an empty name the first
// scanner SANE finds. True with g_pScanner open; false with g_pScanner deleted and null, and
// `openError` the library's code when a device was found but would not open.
bool StartSane(const wxString& base, const std::string& name, int pollMs, int32_t& openError)
{
    openError = 0;
    const wxString path = base + "plugins/" + kSaneLibraryName + ".so";
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(NarrowPath(path)), ec))
        return false;
    g_pScanner = new OrvikScanner();
    g_pScanner->m_nPollSleepMs = pollMs;
    OrvikScanner* scanner = g_pScanner;
    if (scanner->Init(path, kSaneLibraryName) && scanner->ChooseDevice(name) && scanner->FindScanner() &&
        scanner->SetScanner())
        return true;
    ORVIK_LOG(wxString::FromUTF8(("no SANE scanner " + (name.empty() ? std::string("found") : "\"" + name + "\"")).c_str()),
              name.empty() ? LOG_MESSAGE : LOG_ERROR);
    openError = scanner->m_nOpenError;
    delete scanner;
    g_pScanner = nullptr;
    return false;
}

}  // namespace

StartupResult StartScanner(const wxString& programDir, int sleepMs, int limitMs, int pollMs)
{
    wxString base = programDir;
    if (!base.EndsWith("/"))
        base += "/";
    const OrvikDeviceChoice choice = CurrentDeviceChoice();
    NoteSimulatorRunning(false);
    if (choice.kind != OrvikDeviceChoice::Simulator) {
        int32_t openError = 0;
        if (StartSane(base, choice.saneName, pollMs, openError))
            return WaitReady(g_pScanner, sleepMs, limitMs);
        if (openError == kDeviceErrorBusy || openError == kDeviceErrorAccessDenied) {
            // A scanner that is there but will not open is reported as such, not replaced by the
            // simulator: the user can free it or fix its permissions.
            g_pScanner = new OrvikScanner();
            g_pScanner->m_nPollSleepMs = pollMs;
            g_pScanner->m_nOpenError = openError;
            return openError == kDeviceErrorBusy ? StartupResult::Busy : StartupResult::AccessDenied;
        }
        if (choice.kind == OrvikDeviceChoice::Sane) {
            // A scanner asked for by name is not replaced by the simulator.
            g_pScanner = new OrvikScanner();
            g_pScanner->m_nPollSleepMs = pollMs;
            return StartupResult::NoScanner;
        }
    }
    g_pScanner = new OrvikScanner();
    g_pScanner->m_nPollSleepMs = pollMs;
    for (const char* name : {"KV10", "NoSDK"}) {
        const wxString path = base + "plugins/" + name + ".so";
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::path(NarrowPath(path)), ec))
            break;
        OrvikScanner* scanner = g_pScanner;
        if (scanner->Init(path, name) && scanner->FindScanner()) {
            scanner->SetScanner();
            NoteSimulatorRunning(true);
            return WaitReady(scanner, sleepMs, limitMs);
        }
        delete scanner;
        g_pScanner = new OrvikScanner();
        g_pScanner->m_nPollSleepMs = pollMs;
    }
    return StartupResult::NoScanner;
}

wxString OpenErrorText(int32_t code)
{
    if (code == kDeviceErrorBusy)
        return DeviceText("ScanError_DeviceBusy");
    if (code == kDeviceErrorAccessDenied)
        return DeviceText("ScanError_AccessDenied");
    return wxString();
}

void ThreadInit::Entry()
{
    const StartupResult result = StartScanner(m_strProgramDir, m_nSleepMs, m_nLimitMs);
    m_pState->m_result = result;
    m_pState->m_bEndDialog = 1;
    ORVIK_LOG("OrvikDialogInit::g_pMain->m_bEndDialog", LOG_MESSAGE);
}

void ThreadCalibration::Entry()
{
    if (g_pScanner)
        g_pScanner->DoCalibration();
    m_pState->m_bEndDialog = 1;
}

void ThreadMove::Entry()
{
    OrvikScanner* scanner = g_pScanner;
    while (scanner && m_pState->m_nRun) {
        const int index = scanner->m_nFilmIndex;
        const int target = m_pState->m_nTargetIndex;
        if (index == target) {
            ORVIK_LOG(wxString::Format("End_index=%d Target_index=%d", index, target), LOG_MESSAGE);
            break;
        }
        int expected;
        bool moved;
        if (target < index) {
            ORVIK_LOG("Start FilmPrev", LOG_MESSAGE);
            moved = scanner->FilmPrev();
            ORVIK_LOG("End FilmPrev", LOG_MESSAGE);
            expected = index - 1;
        } else {
            // A holder at its last frame has nothing further on: stop here rather than send a
            // step the device can only fail.
            if (scanner->GetStatusLastFrame()) {
                ORVIK_LOG(wxString::Format("Last frame %d reached before target %d", index, target), LOG_MESSAGE);
                m_pState->m_bPastLastFrame = 1;
                break;
            }
            ORVIK_LOG("Start FilmNext", LOG_MESSAGE);
            moved = scanner->FilmNext();
            ORVIK_LOG("End FilmNext", LOG_MESSAGE);
            expected = index + 1;
        }
        if (!moved)
            break;
        // The status thread brings the new index; a device that stops reporting ends the move.
        int waited = 0;
        while (scanner->m_nFilmIndex != expected && m_pState->m_nRun && waited < kFilmStepLimitMs) {
            OrvikSleep(m_nSleepMs);
            waited += m_nSleepMs;
        }
        if (scanner->m_nFilmIndex != expected && waited >= kFilmStepLimitMs) {
            ORVIK_LOG("the frame index did not follow the move", LOG_ERROR);
            break;
        }
        OrvikSleep(m_nSleepMs);
    }
    OrvikSleep(m_nSleepMs * 5);
    m_pState->m_bEndDialog = 1;
}

bool CalibrationWarnings(OrvikScanner& scanner, bool fromStatusBit7, const std::function<void()>& warn,
                         const std::function<void()>& error)
{
    int shown = 0;
    while (scanner.m_bHolderInserted && (!fromStatusBit7 || scanner.m_bStatusBit7)) {
        if (shown == 6) {
            error();
            return false;
        }
        warn();
        ++shown;
    }
    return true;
}

int RunFilmMoveProtocol(OrvikFilmMoveState& state, int target, const std::function<bool()>& cancelRequested,
                        int pollMs, int stepSleepMs)
{
    state.m_nTargetIndex = target;
    state.m_nRun = 1;
    state.m_bEndDialog = 0;
    state.m_bPastLastFrame = 0;
    ThreadMove* thread = new ThreadMove(&state, stepSleepMs);
    thread->Start();
    bool cancelled = false;
    while (!state.m_bEndDialog) {
        if (!cancelled && cancelRequested && cancelRequested()) {
            cancelled = true;
            state.m_nRun = 0;  // the current step still completes
        }
        OrvikSleep(pollMs);
    }
    state.m_bEndDialog = 0;
    const int index = g_pScanner ? static_cast<int>(g_pScanner->m_nFilmIndex) : -1;
    if (index == target)
        return cancelled ? kDialogStopped : kDialogDone;
    ORVIK_LOG(wxString::Format("End_index=%d Target_index=%d", index, target), LOG_MESSAGE);
    if (cancelled)
        return kDialogStopped;
    // Past the holder's last frame is no device fault: the caller sees the index short of the
    // target and ends its series there.
    if (!state.m_bPastLastFrame)
        DeviceMessage(FilmMoveErrorText(), "Message");
    return kDialogDone;
}

wxString FilmMoveErrorText()
{
    const wxString text = g_pLang ? g_pLang->GetText("Dialog_FilmMove_Error") : wxString();
    return text.empty() ? wxString("Error Moving.") : text;
}

int NextDotCount(int dots)
{
    return dots >= 19 ? 1 : dots + 2;
}
