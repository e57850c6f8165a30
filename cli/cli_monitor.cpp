#include "cli/cli_monitor.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/work_lock.h"
#include "device/device_choice.h"
#include "device/device_threads.h"
#include "device/model_table.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "imageproc/image_process.h"
#include "imageproc/model_facts.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

OrvikJobMonitor::Answer OrvikCliMonitor::AskUser(const wxString& text, const wxString& caption, Buttons buttons)
{
    ShowMessage(text, caption);
    if (buttons == ButtonsYesNo) {
        std::fprintf(stderr, "quorin-cli: answered %s\n", m_bAnswerYes ? "yes" : "no (--yes answers yes)");
        if (!m_bAnswerYes)
            m_bAnsweredNo = true;
        return m_bAnswerYes ? AnswerYes : AnswerNo;
    }
    return AnswerOk;
}

std::string OrvikCliMonitor::FailureText(const char* job) const
{
    const std::string name(job);
    if (m_bAnsweredNo)
        return "the " + name + " was stopped: a question was answered no (--yes answers yes)";
    if (g_pScanner && g_pScanner->m_bCancel)
        return "the " + name + " failed: the scanner broke off the scan (see Debug.log in the working folder)";
    return "the " + name + " failed (see Debug.log in the working folder)";
}

void OrvikCliMonitor::ShowMessage(const wxString& text, const wxString& caption)
{
    const std::string line = std::string(caption.utf8_str().data()) + ": " + text.utf8_str().data();
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bBarShown) {
        std::fputc('\n', stderr);
        m_bBarShown = false;
    }
    std::fprintf(stderr, "quorin-cli: %s\n", line.c_str());
    m_messages.push_back(line);
}

void OrvikCliMonitor::DrawProgress()
{
    if (!m_bProgress)
        return;
    const int percent = std::clamp<int>(g_nProgress.load(), 0, 100);
    const std::string text = GetProgressText().utf8_str().data();
    std::lock_guard<std::mutex> lock(m_lock);
    if (percent == m_nLastPercent && text == m_strLastText)
        return;
    m_nLastPercent = percent;
    m_strLastText = text;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), ' ');
    // On a terminal the bar is redrawn in place; elsewhere each change is a line of its own.
    const bool tty = isatty(fileno(stderr)) != 0;
    std::fprintf(stderr, "%s[%s] %3d%% %-40.40s%s", tty ? "\r" : "", bar.c_str(), percent, text.c_str(),
                 tty ? "" : "\n");
    m_bBarShown = tty;
    std::fflush(stderr);
}

void OrvikCliMonitor::EndProgress()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bBarShown)
        std::fputc('\n', stderr);
    m_bBarShown = false;
}

std::vector<std::string> OrvikCliMonitor::Messages()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

std::string CliProgramDir(const CliArgs& a)
{
    if (a.Has("program-dir"))
        return a.Get("program-dir");
    const char* env = std::getenv("QUORIN_PROGRAM_DIR");
    if (env && *env)
        return env;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string CliApplyDeviceOption(const CliArgs& a)
{
    std::string error;
    if (a.Has("simulate") && !SetSimulateOption(a.Get("simulate"), error))
        throw CliError{"--simulate: " + error, 2};
    if (!SetDeviceOption(a.Get("device"), error))
        throw CliError{"--device: " + error, 2};
    LoadGlobalSettings();  // the simulated scanner picked in the window
    ApplySavedSimulation(g_strSimulatedScanner.utf8_string());
    const OrvikDeviceChoice choice = CurrentDeviceChoice();
    if (choice.kind == OrvikDeviceChoice::Sane)
        return "no scanner found (SANE device \"" + choice.saneName + "\"; see quorin-cli device list)";
    return "no scanner found (device library plugins/KV10.so or plugins/NoSDK.so)";
}

void CliApplySettingOverrides(const CliArgs& a)
{
    for (const std::string& item : a.GetAll("set")) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
            throw CliError{"--set needs KEY=VALUE: " + item, 2};
        const std::string name = item.substr(0, eq);
        const SettingKey* key = FindSettingKey(name);
        if (!key)
            throw CliError{"unknown setting: " + name, 2};
        std::string reason;
        if (!SetSettingFromText(*key, item.substr(eq + 1), reason))
            throw CliError{name + ": " + reason, 2};
    }
}

namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the bytes there are not one
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
size_t Utf8SequenceLength(const std::string& s, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf)
        n = 2;
    else if (c >= 0xe0 && c <= 0xef)
        n = 3, lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
    else if (c >= 0xf0 && c <= 0xf4)
        n = 4, lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
    else
        return 0;
    if (i + n > s.size() || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xbf)
            return 0;
    return n;
}

}  // namespace

std::string CliJsonString(const std::string& s)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t n = Utf8SequenceLength(s, i)) {
            // Text (file names, translated messages) stays readable: valid UTF-8 goes out as is.
            out.append(s, i, n);
            i += n;
        } else {
            // A byte that is not part of valid UTF-8 would make the whole document invalid.
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

bool CliLoadLanguageTables(const std::string& programDir)
{
    // Progress texts and device messages in the language the window program stored (the system's,
    // else English, when none is stored), as the window shows them.
    if (!AllLangTables().empty())
        return false;
    g_strAppDirA = programDir + "/";
    g_strAppDir = wxString::FromUTF8(g_strAppDirA.c_str());
    LoadGlobalSettings();
    LoadAllLanguageTables();
    ApplyLanguageChoice(InitialLanguageIndex(SystemLanguageCanonical()));
    return true;
}

CliScannerSession::CliScannerSession(const CliArgs& a, OrvikCliMonitor& monitor)
{
    // Overrides are checked before the device is touched, so a typo costs nothing.
    CliApplySettingOverrides(a);
    PrepareFolders();
    // One job per working folder: the window program or another command may be using it.
    std::string busy;
    m_pJobLock = TakeJobLock(busy);
    if (!m_pJobLock)
        throw CliError{busy, 1};
    RemoveLeftoverOutputParts();
    SetDeviceMessageSink(&monitor);
    SetFilmIndexSource(ScannerFilmIndex);
    const std::string programDir = CliProgramDir(a);
    const int limit = CliIntOr(a, "timeout-ms", kStartupReadyLimitMs, 0, 3600000);
    m_bOwnLangTables = CliLoadLanguageTables(programDir);
    const std::string noScanner = CliApplyDeviceOption(a);
    const StartupResult result = StartScanner(wxString::FromUTF8(programDir), 20, limit, 50);
    if (result != StartupResult::Ready) {
        const wxString refused = OpenErrorText(g_pScanner ? g_pScanner->m_nOpenError : 0);
        const std::string text = result == StartupResult::NoScanner ? noScanner
                                 : !refused.empty()                 ? refused.utf8_string()
                                                                    : DeviceText("Dialog_Init_ErrorMsg").utf8_string();
        Shut();
        throw CliError{text, 1};
    }
    // A model with the hardware-error check tells the error at start: the window shows it, a job
    // does not run on it.
    int32_t hardwareError = 0;
    if (IPModelHas(g_nModelCode, IPModelFacts::HardwareErrorCheck) && g_pScanner->GetHardwareError(hardwareError) &&
        hardwareError == 1) {
        const std::string text = "the scanner reports a hardware error (Hardware Error : " +
                                 std::to_string(g_nModelCode) + "-" + std::to_string(hardwareError) + ")";
        Shut();
        throw CliError{text, 1};
    }
    // The model file was loaded when the scanner opened; the overrides go over it.
    CliApplySettingOverrides(a);
    IPAnalysis().SetDataDir(programDir + "/data/");
    SelectModel(g_nModelCode, g_pScanner->m_nHolderKind, g_nFilmIndex);
    g_pScanner->ApplyFilmBaseDefaults();  // as the main window does once the model is known
    if (!SharedWorkBuffer && !AllocateWorkBuffer()) {
        Shut();
        throw CliError{"cannot allocate the shared work buffer", 1};
    }
}

CliScannerSession::~CliScannerSession() { Shut(); }

void CliScannerSession::Shut()
{
    ClearFrames();  // the frame records go with the scanner
    delete g_pScanner;
    g_pScanner = nullptr;
    SetDeviceMessageSink(nullptr);
    SetFilmIndexSource(nullptr);
    if (m_bOwnLangTables) {
        ClearLangTables();
        m_bOwnLangTables = false;
    }
}

OrvikScanner& CliScannerSession::Scanner() { return *g_pScanner; }

void CliScannerSession::Refresh()
{
    const int start = g_pScanner->m_nStatusPasses;
    for (int waited = 0; g_pScanner->m_nStatusPasses < start + 2 && waited < 5000; waited += 10)
        OrvikSleep(10);
}

void CliScannerSession::MoveTo(int frame)
{
    Refresh();
    if (g_pScanner->m_nFilmIndex == frame - 1)
        return;
    const auto pastEnd = [&] {
        return CliPastLastFrame{{"the holder has no frame " + std::to_string(frame) + ": its last frame is " +
                                     std::to_string(g_pScanner->m_nFilmIndex + 1),
                                 1}};
    };
    // A frame beyond the one under the head, when the device reports that one as the last, is
    // refused before anything moves.
    if (frame - 1 > g_pScanner->m_nFilmIndex && g_pScanner->GetStatusLastFrame())
        throw pastEnd();
    OrvikFilmMoveState state;
    const int result = RunFilmMoveProtocol(state, frame - 1, nullptr, 20, 20);
    Refresh();
    if (state.m_bPastLastFrame && g_pScanner->m_nFilmIndex != frame - 1)
        throw pastEnd();
    if (result != kDialogDone || g_pScanner->m_nFilmIndex != frame - 1)
        throw CliError{"the holder did not reach frame " + std::to_string(frame), 1};
}
