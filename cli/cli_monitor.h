// The terminal front end of the prescan and scan jobs: OrvikCliMonitor draws a progress bar on
// standard error from g_nProgress and the progress text, prints every message, and answers yes/no
// questions with the --yes flag (else no). CliScannerSession opens the simulated or real scanner for
// a job verb as the device verbs do, with the model's settings file and --set KEY=VALUE overrides.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "device/device_hooks.h"
#include "pipeline/job_monitor.h"

class OrvikFileLock;
class OrvikScanner;

class OrvikCliMonitor : public OrvikJobMonitor, public OrvikMessageSink {
public:
    // `answerYes`: the answer to yes/no questions; `progress`: draw the progress bar.
    explicit OrvikCliMonitor(bool answerYes = false, bool progress = true)
        : m_bAnswerYes(answerYes), m_bProgress(progress)
    {
    }

    Answer AskUser(const wxString& text, const wxString& caption, Buttons buttons) override;
    // Device messages (holder not inserted, ...) come here too.
    void ShowMessage(const wxString& text, const wxString& caption) override;

    // Redraws the bar when the progress or its text changed (call it while waiting).
    void DrawProgress();
    // Ends the bar's line (after the job).
    void EndProgress();

    // Every message shown so far, as "caption: text".
    std::vector<std::string> Messages();
    // Why a job that ended without success ended, in one sentence for `job` ("prescan", "scan"): a
    // question answered no stops it; a device scan that broke off (the device stopped answering or
    // reported an error) or any other failure fails it.
    std::string FailureText(const char* job) const;

    std::atomic<bool> m_bAnsweredNo{false};  // a yes/no question was answered no

private:
    bool m_bAnswerYes;
    bool m_bProgress;
    std::mutex m_lock;
    std::vector<std::string> m_messages;
    int m_nLastPercent = -1;
    std::string m_strLastText;
    bool m_bBarShown = false;
};

// One open scanner for a job verb. Prepares the folders, points device messages at `monitor`,
// starts the scanner (--program-dir, $QUORIN_PROGRAM_DIR or the executable's folder; --timeout-ms),
// selects the model for the library with its data folder, applies --set KEY=VALUE overrides over the
// loaded model settings, allocates the shared work buffer, and closes the scanner when destroyed.
// A frame past the holder's last one (with film): MoveTo throws it when the device already reports
// the frame under the head as the last, and a scan of frames finds the holder empty there. A series
// that scanned frames before ends cleanly at it.
struct CliPastLastFrame : CliError {
};

class CliScannerSession {
public:
    CliScannerSession(const CliArgs& args, OrvikCliMonitor& monitor);
    ~CliScannerSession();
    CliScannerSession(const CliScannerSession&) = delete;
    CliScannerSession& operator=(const CliScannerSession&) = delete;

    OrvikScanner& Scanner();
    // Waits for fresh status passes (holder state and frame index).
    void Refresh();
    // Moves the holder to frame `frame` (1-based) unless it is there; throws CliError on failure,
    // CliPastLastFrame for a frame past the holder's last.
    void MoveTo(int frame);

private:
    void Shut();
    bool m_bOwnLangTables = false;  // the session loaded the language tables and frees them
    std::unique_ptr<OrvikFileLock> m_pJobLock;  // the working folder's job lock, held for the session
};

// Loads the language tables (the stored language, else the system's, else English) unless some are
// loaded; true when it loaded them (the caller frees them).
bool CliLoadLanguageTables(const std::string& programDir);

// The program folder for a verb.
std::string CliProgramDir(const CliArgs& args);
// Applies --device (simulator, auto or sane:<name>; else QUORIN_DEVICE holds) before the scanner
// opens; a bad value is a usage error. Returns the line that says no scanner was found.
std::string CliApplyDeviceOption(const CliArgs& args);
// Applies every --set KEY=VALUE to the settings; throws CliError (usage) for an unknown key or a bad value.
void CliApplySettingOverrides(const CliArgs& args);
// JSON string literal.
std::string CliJsonString(const std::string& text);
