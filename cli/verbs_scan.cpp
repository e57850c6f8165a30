// quorin-cli scan [--frames LIST] [--dpi N] [--format tif|jpg] [--bits 8|16] [--out DIR] [--set KEY=VALUE]...
//                 [--yes] [--quiet]
// Scans whole frames to finished files: for each frame of LIST (1-based, "1,3,5-6"; default the
// frame under the scan head) the holder moves there, the prescan finds the pictures, and the same
// OrvikScan job as the window's scan dialog writes one file per picture, named by the output rule
// (Directory, ImageName, TrailingIndex, Digits, StartNumber). A progress bar goes to standard error;
// the written files are printed as JSON. Existing files are replaced only with --yes. The advanced
// StartNumber is kept in the model settings file, so the next run does not reuse the names.
#include <wx/filefn.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/globals.h"
#include "app/log.h"
#include "app/work_lock.h"
#include "cli/cli.h"
#include "cli/cli_monitor.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "pipeline/file_output.h"
#include "pipeline/prescan.h"
#include "pipeline/scan.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

void CheckScanOptions(const CliArgs& a)
{
    CliCheckOptions(a, {"frames", "dpi", "format", "bits", "out", "set", "yes", "quiet", "program-dir", "timeout-ms", "device", "simulate"},
                    {"set"});
}

// "1,3,5-7" -> 1, 3, 5, 6, 7 (in the order given, 1 to 100).
std::vector<int> ParseFrames(const std::string& text)
{
    std::vector<int> frames;
    std::stringstream ss(text);
    std::string part;
    auto number = [&](const std::string& s) {
        if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos)
            throw CliError{"--frames: not a frame number: '" + s + "'", 2};
        const int n = std::stoi(s);
        if (n < 1 || n > 100)
            throw CliError{"--frames: frame numbers run from 1 to 100", 2};
        return n;
    };
    while (std::getline(ss, part, ',')) {
        const size_t dash = part.find('-');
        if (dash == std::string::npos) {
            frames.push_back(number(part));
        } else {
            const int a = number(part.substr(0, dash)), b = number(part.substr(dash + 1));
            if (b < a)
                throw CliError{"--frames: range " + part + " runs backwards", 2};
            for (int n = a; n <= b; ++n)
                frames.push_back(n);
        }
    }
    if (frames.empty())
        throw CliError{"--frames: empty list", 2};
    return frames;
}

// The scan dialog's check of the output names: existing files need --yes; the folder must take a
// new file.
void CheckOutputNames(const std::vector<wxString>& names, bool replace)
{
    for (const wxString& n : names)
        if (wxFileExists(n) && !replace)
            throw CliError{"the file " + NarrowPath(n) + " exists (--yes replaces it)", 1};
    // A short name of its own in the output's folder: the output's name plus a suffix could pass the
    // file system's 255-byte limit for a long but valid name.
    const fs::path folder = names.empty() ? fs::path(NarrowPath(g_strSaveDir))
                                          : fs::path(NarrowPath(names.front())).parent_path();
    const std::string probe = (folder / (".quorin_write_test_" + std::to_string(static_cast<long>(getpid())))).string();
    FILE* f = std::fopen(probe.c_str(), "w+b");
    if (!f)
        throw CliError{"cannot write into " + NarrowPath(g_strSaveDir), 1};
    std::fclose(f);
    std::error_code ec;
    fs::remove(probe, ec);
}

// What the command line chooses over the settings file and --set.
struct ScanChoices {
    std::vector<int> frames;  // empty: the frame under the scan head
    int dpi = 0;              // 0: the settings'
    int fileType = -1;        // 1 TIFF, 0 JPEG, -1 the settings'
    int depth = -1;           // 1 16 bits, 0 8 bits, -1 the settings'
    std::string outDir;       // absolute, ends with '/'; empty: the settings'
};

ScanChoices ReadScanChoices(const CliArgs& a)
{
    ScanChoices c;
    if (a.Has("frames"))
        c.frames = ParseFrames(a.Get("frames"));
    c.dpi = a.Has("dpi") ? CliInt(a, "dpi", 50, 20000) : 0;
    if (a.Has("format")) {
        const std::string f = a.Get("format");
        if (f != "tif" && f != "jpg")
            throw CliError{"--format takes tif or jpg", 2};
        c.fileType = f == "tif" ? 1 : 0;
    }
    if (a.Has("bits")) {
        const std::string b = a.Get("bits");
        if (b != "8" && b != "16")
            throw CliError{"--bits takes 8 or 16", 2};
        c.depth = b == "16" ? 1 : 0;
    }
    if (a.Has("out")) {
        c.outDir = CliPath(a, "out");
        std::error_code ec;
        if (!fs::is_directory(c.outDir, ec))
            throw CliError{"--out: no such folder: " + c.outDir, 1};
        c.outDir = fs::absolute(c.outDir, ec).string();
        if (c.outDir.back() != '/')
            c.outDir += '/';
    }
    return c;
}

// The resolution, file type and depth of the command line over the loaded settings.
void ApplyScanChoices(const ScanChoices& c)
{
    if (c.dpi) {
        g_nDPI = g_nOutputDPI = c.dpi;
        g_bEnableDefaultDPI[FilmTypeIndex()] = 0;
    }
    if (c.fileType >= 0)
        g_nFileType = c.fileType;
    if (c.depth >= 0)
        g_nColorDepth = c.depth;
}

// Keeps `saved` as the start number in the settings file (and nothing else of --set or --out), then
// puts the command line's choices back over the reloaded settings; the start number in memory stays.
void KeepStartNumber(const CliArgs& a, const ScanChoices& c, const wxString& settingsDir, int32_t saved)
{
    const int32_t next = g_nStartNumber;
    const wxString outFolder = g_strSaveDir;
    ResetSettings();
    g_strSaveDir = settingsDir;
    {
        // Read, change, write back: under the settings lock, so a settings change made meanwhile by
        // another program is kept.
        const OrvikSettingsLock lock;
        LoadModelSettings();
        g_nStartNumber = saved;
        SaveModelSettings();
    }
    CliApplySettingOverrides(a);
    g_strSaveDir = outFolder;
    g_nStartNumber = next;
    ApplyScanChoices(c);
}

// The flags of one frame's scan job; its questions and messages go to the command's monitor.
class FrameJobMonitor : public OrvikJobMonitor {
public:
    explicit FrameJobMonitor(OrvikCliMonitor& to) : m_to(to) {}
    Answer AskUser(const wxString& text, const wxString& caption, Buttons buttons) override
    {
        return m_to.AskUser(text, caption, buttons);
    }

private:
    OrvikCliMonitor& m_to;
};

// A frame whose scan job has started: the job's flags, the names it writes, and the start number
// after it (kept in the settings once the frame is finished).
struct FrameInFlight {
    int frame = 0;
    std::vector<wxString> names;
    FrameJobMonitor* job = nullptr;
    int32_t nextNumber = 0;
};

// The frames of one command. The processing of a frame runs while the device works on the next
// one: at most two frames are in flight, one on the device and one being processed. A job's monitor
// lives until the command ends (its thread touches it after its last flag); whatever ends the
// command first stops the jobs still running and waits for them.
class Series {
public:
    Series(const CliArgs& a, const ScanChoices& c, CliScannerSession& session, OrvikCliMonitor& monitor)
        : m_args(a), m_choices(c), m_session(session), m_monitor(monitor), m_settingsDir(g_strSaveDir)
    {
    }
    ~Series()
    {
        for (auto& job : m_jobs) {
            job->m_bCancelled = 1;
            job->m_bFinishAllowed = 1;
        }
        while (ScanThreadsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ScanCleanup();
    }
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;

    // Frame `frame` through the device; the frame before it is processed meanwhile and finished
    // here. A frame that is not started leaves the one before it to Finish.
    void Scan(int frame)
    {
        // The same frame again: its frame list entry is rebuilt by its prescan, so the one in work
        // is finished first.
        if (m_inFlight && m_inFlight->frame == frame)
            Finish();
        // The frame before is processed while the device works on this one.
        if (m_inFlight)
            m_inFlight->job->m_bFinishAllowed = 1;
        FrameInFlight next;
        try {
            next = StartFrame(frame);
        } catch (...) {
            // The frame in work was scanned before this one failed to start: it is finished (its
            // own failure, which came first, is the one reported).
            Finish();
            throw;
        }
        if (m_inFlight) {
            try {
                Finish();
            } catch (...) {
                next.job->m_bCancelled = 1;
                throw;
            }
        }
        m_inFlight = std::make_unique<FrameInFlight>(std::move(next));
        if (m_inFlight->job->m_bFinished && m_inFlight->job->m_bFailed)
            Finish();  // the device part failed: reported now
    }

    // The frame in work (if any) processed and its files listed; throws for a frame that failed.
    void Finish()
    {
        if (!m_inFlight)
            return;
        const std::unique_ptr<FrameInFlight> f = std::move(m_inFlight);
        f->job->m_bFinishAllowed = 1;
        while (!f->job->m_bFinished) {
            m_monitor.DrawProgress();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_monitor.EndProgress();
        for (const wxString& n : f->names)
            if (wxFileExists(n))
                m_files.push_back(n);
        if (g_bDiskFull)
            throw CliError{NarrowPath(DeviceText("Disk_Full")) + " (not enough free disk space)", 1};
        if (f->job->m_bFailed)
            throw CliError{m_monitor.FailureText("scan"), 1};
        KeepStartNumber(m_args, m_choices, m_settingsDir, f->nextNumber);
        m_bScanned = true;
    }

    bool Scanned() const { return m_bScanned || m_inFlight; }
    const std::vector<wxString>& Files() const { return m_files; }

private:
    // The holder moves to `frame`, the prescan finds its pictures, the scan job starts; returns once
    // the device has delivered the frame's pictures (the job then waits to process them) or the job
    // has ended.
    FrameInFlight StartFrame(int frame)
    {
        OrvikScanner& scanner = m_session.Scanner();
        m_session.MoveTo(frame);
        if (!scanner.m_bHolderInserted)
            throw CliError{"no holder inserted", 1};
        // The preview and its pictures (the window's prescan command).
        if (!RunPrescanJob(&m_monitor, [&] { m_monitor.DrawProgress(); })) {
            m_monitor.EndProgress();
            // A holder that ran empty here (the device found no film at this frame after film before).
            if (scanner.m_nLastScanError == kDeviceErrorPastLastFrame)
                throw CliPastLastFrame{{"the holder has no frame " + std::to_string(frame) + ": its last frame is " +
                                            std::to_string(frame - 1),
                                        1}};
            throw CliError{m_monitor.FailureText("prescan"), 1};
        }
        OrvikImage* image = FindFrame(scanner.m_nFilmIndex);
        if (image) {
            if (m_choices.dpi)
                image->m_nScanDPI = image->m_nOutputDPI = m_choices.dpi;
            if (m_choices.depth >= 0)
                image->m_nColorDepth = m_choices.depth;
        }
        FrameInFlight f;
        f.frame = frame;
        const int count = image ? static_cast<int>(image->m_lstSelections.size()) : 0;
        const OutputNameSettings ns = CurrentOutputNameSettings(scanner.m_nFilmIndex);
        for (int k = 0; k < std::max(count, 1); ++k)
            f.names.push_back(OutputFileName(ns, k, count));
        CheckOutputNames(f.names, m_args.Has("yes"));

        m_jobs.push_back(std::make_unique<FrameJobMonitor>(m_monitor));
        f.job = m_jobs.back().get();
        ScanPrepare(f.job);
        OrvikScan* scan = new OrvikScan(f.job);
        scan->m_bOverlap = true;
        scan->Start();
        while (!f.job->m_bDeviceDone && !f.job->m_bFinished) {
            m_monitor.DrawProgress();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        f.nextNumber = g_nStartNumber;
        return f;
    }

    const CliArgs& m_args;
    const ScanChoices& m_choices;
    CliScannerSession& m_session;
    OrvikCliMonitor& m_monitor;
    const wxString m_settingsDir;  // the output folder of the settings (kept in the file whatever --out says)
    std::vector<std::unique_ptr<FrameJobMonitor>> m_jobs;
    std::unique_ptr<FrameInFlight> m_inFlight;
    std::vector<wxString> m_files;
    bool m_bScanned = false;
};

int ScanVerb(const CliArgs& a)
{
    CheckScanOptions(a);
    const ScanChoices choices = ReadScanChoices(a);

    OrvikCliMonitor monitor(a.Has("yes"), !a.Has("quiet"));
    CliScannerSession session(a, monitor);
    OrvikScanner& scanner = session.Scanner();
    // The writers read the TIFF templates from "./res/" of the program folder (the window program
    // runs there too); every path of this verb is absolute by now.
    {
        std::error_code ec;
        fs::current_path(CliProgramDir(a), ec);
        if (ec)
            throw CliError{"cannot enter the program folder " + CliProgramDir(a) + ": " + ec.message(), 1};
    }
    // Frame moves wait for fresh status passes; a short-lived command polls more often.
    scanner.m_nPollSleepMs = 50;
    std::vector<int> todo = choices.frames;
    if (todo.empty()) {
        session.Refresh();
        todo.push_back(scanner.m_nFilmIndex + 1);
    }
    g_bDiskFull = 0;
    std::vector<wxString> files;
    {
        Series series(a, choices, session, monitor);  // reads the settings' output folder
        // The command line wins over the settings file and --set.
        ApplyScanChoices(choices);
        if (!choices.outDir.empty())
            g_strSaveDir = wxString::FromUTF8(choices.outDir.c_str());
        g_bScanOpenOutputFolder = 0;
        for (int frame : todo) {
            try {
                series.Scan(frame);
            } catch (const CliPastLastFrame& e) {
                // A series longer than the film in the holder ends at its last frame; the files
                // written stay and are listed. A run that reached no frame at all has failed.
                if (!series.Scanned())
                    throw;
                series.Finish();
                std::fprintf(stderr, "quorin-cli: %s; the series ends there\n", e.message.c_str());
                break;
            }
        }
        series.Finish();
        files = series.Files();
    }
    std::ostringstream json;
    json << "{\"files\": [";
    for (size_t i = 0; i < files.size(); ++i)
        json << (i ? ", " : "") << CliJsonString(NarrowPath(files[i]));
    json << "]}\n";
    std::fputs(json.str().c_str(), stdout);
    return 0;
}

const bool registered = [] {
    RegisterCliVerb("scan", ScanVerb, {"yes", "quiet"});
    return true;
}();

}  // namespace
