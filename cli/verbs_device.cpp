// quorin-cli device ...: the scanner through the same controller and start-up as the window.
// The device is chosen by --device or QUORIN_DEVICE (device/device_choice.h): a SANE device through
// "plugins/SANE.so", else "plugins/KV10.so" (then "NoSDK"), in the program folder: --program-dir,
// else $QUORIN_PROGRAM_DIR, else the folder of this executable. Results are printed as JSON.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/work_lock.h"
#include "cli/cli.h"
#include "cli/cli_monitor.h"
#include "device/device_choice.h"
#include "device/device_hooks.h"
#include "device/device_threads.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

// Device verbs check their options, open the scanner through a DeviceSession, act on it and print
// JSON on stdout, while device messages go to stderr through PrintingSink. The session takes the
// working folder's job lock, installs the message sink, the film-index source and, if needed, the
// language tables, and starts the scanner. Its Shut undoes all of this on destruction or on
// failure. Refresh waits for fresh status passes, and verbs call it before reading holder state
// and after holder operations. The list verb skips the session and the lock and starts the SANE
// library in its own OrvikScanner.
class PrintingSink : public OrvikMessageSink {
public:
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        std::fprintf(stderr, "quorin-cli: %s: %s\n", caption.utf8_str().data(), text.utf8_str().data());
    }
};

// Opens the scanner for one verb and closes it again.
class DeviceSession {
public:
    explicit DeviceSession(const CliArgs& a)
    {
        PrepareFolders();
        // One job per working folder: the window program or another command may be using the scanner.
        std::string busy;
        // On failure the lock call fills busy with the reason. The throw happens before anything
        // is installed, so there is nothing to undo.
        m_pJobLock = TakeJobLock(busy);
        if (!m_pJobLock)
            throw CliError{busy, 1};
        // Leftover output parts are removed only once this command holds the lock.
        RemoveLeftoverOutputParts();
        SetDeviceMessageSink(&m_sink);
        SetFilmIndexSource(ScannerFilmIndex);
        // The flag records whether this session loaded the language tables, so Shut clears only
        // tables it loaded itself.
        m_bOwnLangTables = CliLoadLanguageTables(CliProgramDir(a));  // device messages in words, not keys
        try {
            // --timeout-ms may be 0 to 3600000 and defaults to kStartupReadyLimitMs. An
            // out-of-range value throws inside the try, so Shut still runs.
            const int limit = CliIntOr(a, "timeout-ms", kStartupReadyLimitMs, 0, 3600000);
            // The returned text is the message used when the start-up finds no scanner.
            const std::string noScanner = CliApplyDeviceOption(a);
            const StartupResult result = StartScanner(wxString::FromUTF8(CliProgramDir(a)), 20, limit, 50);
            if (result == StartupResult::NoScanner)
                Fail(noScanner);
            // Busy and AccessDenied share one message, built from the scanner's recorded open
            // error.
            if (result == StartupResult::Busy || result == StartupResult::AccessDenied)
                Fail(OpenErrorText(g_pScanner->m_nOpenError).utf8_string());
            if (result == StartupResult::NotReady)
                Fail(DeviceText("Dialog_Init_ErrorMsg").utf8_str().data());
        } catch (...) {
            Shut();  // a bad option or no scanner: the destructor does not run for a half-made session
            throw;
        }
    }
    ~DeviceSession() { Shut(); }
    OrvikScanner& Scanner() { return *g_pScanner; }

    // Waits for a status pass that began after now, so holder state and frame index are fresh.
    void Refresh()
    {
        // The counter must advance by two, so that at least one whole pass began after this call.
        // For example, with a start of 7 the loop ends at 9. Polling stops silently after about
        // 5000 ms.
        const int start = g_pScanner->m_nStatusPasses;
        for (int waited = 0; g_pScanner->m_nStatusPasses < start + 2 && waited < 5000; waited += 10)
            OrvikSleep(10);
    }

private:
    [[noreturn]] void Fail(const std::string& message)
    {
        // Fail is called inside the constructor's try, so Shut runs again in the catch. That is
        // harmless, because g_pScanner is already null and the language flag already cleared.
        Shut();
        throw CliError{message, 1};
    }
    void Shut()
    {
        // The frames are cleared before the scanner object is deleted.
        ClearFrames();  // the frame records go with the scanner
        delete g_pScanner;
        g_pScanner = nullptr;
        SetDeviceMessageSink(nullptr);
        SetFilmIndexSource(nullptr);
        if (m_bOwnLangTables) {
            ClearLangTables();
            g_pLang = nullptr;
            m_bOwnLangTables = false;
        }
    }
    PrintingSink m_sink;
    bool m_bOwnLangTables = false;
    std::unique_ptr<OrvikFileLock> m_pJobLock;
};

std::string StatusJson(OrvikScanner& s)
{
    std::ostringstream o;
    // Flags are printed as 0 or 1, and calibration_request comes from m_bStatusBit7.
    o << "{\"ready\": " << int(s.m_bReady) << ", \"holder_inserted\": " << int(s.m_bHolderInserted)
      << ", \"holder_kind\": " << s.m_nHolderKind << ", \"frame_index\": " << s.m_nFilmIndex
      << ", \"calibration_request\": " << int(s.m_bStatusBit7) << ", \"holder_event\": " << s.m_nHolderEvent << "}";
    return o.str();
}

// Refuses options the verb does not take: every device verb takes --program-dir, --timeout-ms and
// --device.
void DeviceOptions(const CliArgs& a, std::set<std::string> extra = {})
{
    // simulate is accepted along with the three named options.
    extra.insert({"program-dir", "timeout-ms", "device", "simulate"});
    CliCheckOptions(a, extra);
}

int Info(const CliArgs& a)
{
    DeviceOptions(a);
    DeviceSession session(a);
    OrvikScanner& s = session.Scanner();
    const InquiryData& q = s.m_inquiry;
    std::ostringstream o;
    // The about text is always exactly 16 characters, taken as they stand in the inquiry data.
    o << "{\"model_code\": " << q.wModelCode << ", \"version\": " << CliJsonString(s.m_strVersion.ToStdString())
      << ", \"program_version\": " << wxString::Format("%.2f", g_fProgramVersion).ToStdString()
      << ", \"about\": " << CliJsonString(std::string(q.acAboutText, 16)) << ", \"eeprom_kind\": " << int(q.byEepromKind)
      << ", \"optical_dpi\": " << q.wOpticalDpi << ", \"max_width\": " << q.wMaxWidth
      << ", \"max_height\": " << q.wMaxHeight << ", \"resolutions\": [";
    // Only the first m_nResolutionCount entries of the resolution array are listed.
    for (int i = 0; i < s.m_nResolutionCount; ++i)
        o << (i ? ", " : "") << q.awResolutions[i];
    o << "], \"function_info\": [";
    // The FunctionInfo record is dumped byte by byte as decimal numbers, so the array length
    // equals sizeof(FunctionInfo).
    const uint8_t* fi = reinterpret_cast<const uint8_t*>(&s.m_functionInfo);
    for (size_t i = 0; i < sizeof(FunctionInfo); ++i)
        o << (i ? ", " : "") << int(fi[i]);
    o << "], \"scan_count\": " << s.m_nScanCount << ", \"scanners\": " << s.m_scanners.size() << "}\n";
    std::fputs(o.str().c_str(), stdout);
    return 0;
}

int Status(const CliArgs& a)
{
    DeviceOptions(a);
    DeviceSession session(a);
    session.Refresh();
    OrvikScanner& s = session.Scanner();
    std::string json = StatusJson(s);
    // last_frame is 1 only when a holder is inserted and the head is on its last frame.
    const bool last = s.m_bHolderInserted && s.GetStatusLastFrame();
    // The field is inserted just before the closing brace of the status object.
    json.insert(json.size() - 1, ", \"last_frame\": " + std::to_string(last ? 1 : 0));
    std::printf("%s\n", json.c_str());
    return 0;
}

// Runs one holder operation and prints the state after it.
int Simple(const CliArgs& a, bool (*op)(OrvikScanner&), const char* what, std::set<std::string> extra = {})
{
    DeviceOptions(a, std::move(extra));
    DeviceSession session(a);
    // Refreshing before and after means the printed status shows the state the operation left.
    session.Refresh();
    if (!op(session.Scanner()))
        throw CliError{std::string(what) + " failed (see Debug.log in the working folder)", 1};
    session.Refresh();
    std::printf("%s\n", StatusJson(session.Scanner()).c_str());
    return 0;
}

int Move(const CliArgs& a)
{
    DeviceOptions(a, {"to"});
    // The holder index is target-1, because the index counts from 0.
    const int target = CliInt(a, "to", 1, 1000);  // frame numbers count from 1, as in the window
    DeviceSession session(a);
    session.Refresh();
    OrvikScanner& s = session.Scanner();
    const auto pastEnd = [&] {
        return CliError{"the holder has no frame " + std::to_string(target) + ": its last frame is " +
                            std::to_string(s.m_nFilmIndex + 1),
                        1};
    };
    // Refused before anything moves when the frame under the head is the holder's last.
    if (target - 1 > s.m_nFilmIndex && s.GetStatusLastFrame())
        throw pastEnd();
    OrvikFilmMoveState state;
    const int result = RunFilmMoveProtocol(state, target - 1, nullptr, 20, 20);
    session.Refresh();
    // The status is printed before the checks below, so it appears even when the verb then fails.
    std::printf("%s\n", StatusJson(s).c_str());
    // A move that ran past the last frame without landing on the target gets the same past-end
    // message as the early refusal.
    if (state.m_bPastLastFrame && s.m_nFilmIndex != target - 1)
        throw pastEnd();
    if (s.m_nFilmIndex != target - 1)
        throw CliError{"the holder did not reach frame " + std::to_string(target), 1};
    // Reaching the frame still exits with 1 unless the protocol reports kDialogDone.
    return result == kDialogDone ? 0 : 1;
}

std::vector<float> FloatList(const std::string& text, size_t count, const std::string& what)
{
    std::vector<float> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        // strtod must consume the whole part, so "1in" or an empty part is refused, and the value
        // must be finite and between 0 and 100. Errors use code 2.
        if (part.empty() || !end || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0 || v > 100)
            throw CliError{what + ": not a number of inches between 0 and 100: " + part, 2};
        out.push_back(static_cast<float>(v));
    }
    // The count must match exactly: "0,0,1.5" is refused when four values are asked for.
    if (out.size() != count)
        throw CliError{what + ": expected " + std::to_string(count) + " comma-separated numbers", 2};
    return out;
}

void MoveFile(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    // After a failed rename the file is copied, then the source is removed, and an error from that
    // removal is ignored.
    if (ec) {  // another file system: copy, then remove
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec)
            throw CliError{"cannot write " + to.string() + ": " + ec.message(), 1};
        fs::remove(from, ec);
    }
}

int ScanVerb(const CliArgs& a)
{
    // All options are checked before the session opens, so a bad option never touches the scanner.
    DeviceOptions(a, {"dpi", "format", "out", "area", "film", "scan-mode", "prescan", "measure-base"});
    const int dpi = CliInt(a, "dpi", 1, 20000);
    const int format = CliInt(a, "format", 3, 12);
    // A format for which BytesPerDevicePixel gives 0 is refused.
    if (!BytesPerDevicePixel(format))
        throw CliError{"--format must be 3, 7, 8 or 12", 2};
    const std::string stem = CliRequire(a, "out");
    if (stem.empty())
        throw CliError{"--out needs a file stem", 2};
    std::vector<float> area;
    if (a.Has("area")) {
        area = FloatList(a.Get("area"), 4, "--area");
        if (area[2] <= area[0] || area[3] <= area[1])
            throw CliError{"--area: right must exceed left and bottom must exceed top", 2};
    }
    const std::string film = a.Get("film", "positive");
    if (film != "positive" && film != "negative" && film != "bw")
        throw CliError{"--film must be positive, negative or bw", 2};
    const fs::path out = fs::absolute(stem);
    // Example: --out /tmp/a produces /tmp/a_sdkRGB.raw and /tmp/a_sdkIR.raw.
    const fs::path rgbOut = out.string() + "_sdkRGB.raw", irOut = out.string() + "_sdkIR.raw";
    std::error_code ec;
    // Only the parent folder is checked, so a bare stem in the current folder passes.
    if (!out.parent_path().empty() && !fs::is_directory(out.parent_path(), ec))
        throw CliError{"no such folder: " + out.parent_path().string(), 1};

    DeviceSession session(a);
    OrvikScanner& s = session.Scanner();
    // The model's settings were loaded when the scanner opened; options override them.
    if (a.Has("film"))
        g_nFilmType = film == "negative" ? 1 : film == "bw" ? 2 : 0;
    // Without --scan-mode the model's loaded scan mode is kept.
    g_nScanMode = CliIntOr(a, "scan-mode", g_nScanMode, 0, 255);
    ScanParam& p = s.m_scanParam;
    p.nResolution = dpi;
    p.nFormat = format;
    if (area.empty()) {
        // The default area is the whole bed in inches, maximum size divided by optical dpi. A zero
        // optical dpi counts as 1. Example: 6000 / 4000 gives 1.5.
        const double optical = s.m_inquiry.wOpticalDpi ? s.m_inquiry.wOpticalDpi : 1;
        area = {0.0f, 0.0f, static_cast<float>(s.m_inquiry.wMaxWidth / optical),
                static_cast<float>(s.m_inquiry.wMaxHeight / optical)};
    }
    p.fLeft = area[0];
    p.fTop = area[1];
    p.fRight = area[2];
    p.fBottom = area[3];
    p.byScanMode = static_cast<uint8_t>(g_nScanMode);
    p.byPrescan = a.Has("prescan") ? 1 : 0;
    p.nFlags = a.Has("measure-base") ? kScanFlagMeasureFilmBase : 0;
    // The scan writes under fixed names in the work folder, and they are moved to the requested
    // names afterwards.
    if (!s.Scan("cli_sdkRGB.raw", "cli_sdkIR.raw", 0))
        throw CliError{"the scan failed (see Debug.log in the working folder)", 1};
    // The flag is read before ProcessBackScan so that the JSON reports whether the scan came
    // reversed.
    const bool reversed = s.m_bReverseLines;
    if (reversed && !s.ProcessBackScan())
        throw CliError{"the scan's lines could not be turned top-down", 1};
    MoveFile(fs::path(NarrowPath(g_strWorkDir + "cli_sdkRGB.raw")), rgbOut);
    // An infrared file is moved and reported only when the scan has an infrared plane.
    if (s.m_bHasIR)
        MoveFile(fs::path(NarrowPath(g_strWorkDir + "cli_sdkIR.raw")), irOut);
    std::printf("{\"width\": %d, \"height\": %d, \"bits\": %d, \"infrared\": %d, \"reversed\": %d, "
                "\"dmin\": [%d, %d, %d], \"rgb\": %s", s.m_nWidth, s.m_nHeight, s.m_nBits, int(s.m_bHasIR),
                reversed ? 1 : 0, s.m_dmin[0], s.m_dmin[1], s.m_dmin[2], CliJsonString(rgbOut.string()).c_str());
    if (s.m_bHasIR)
        std::printf(", \"ir\": %s", CliJsonString(irOut.string()).c_str());
    std::printf("}\n");
    return 0;
}

// Every device SANE sees, scanners or not, as `scanimage -L` lists them, and the one the automatic
// choice takes.
int List(const CliArgs& a)
{
    // Only --program-dir is accepted, and no job lock is taken.
    CliCheckOptions(a, {"program-dir"});
    PrepareFolders();
    const std::string dir = CliProgramDir(a);
    const wxString path = wxString::FromUTF8((dir + "/plugins/" + kSaneLibraryName + ".so").c_str());
    std::error_code ec;
    if (!fs::exists(fs::path(NarrowPath(path)), ec))
        throw CliError{"no SANE device library (plugins/" + std::string(kSaneLibraryName) + ".so) in " + dir, 1};
    OrvikScanner scanner;
    if (!scanner.Init(path, kSaneLibraryName))
        throw CliError{"the SANE device library did not start (see Debug.log in the working folder)", 1};
    // The automatic choice is the first entry flagged as a scanner, named "sane:" plus its name,
    // or "simulator" when there is none.
    std::string automatic = "simulator";
    std::ostringstream o;
    o << "{\"devices\": [";
    bool first = true;
    for (const DeviceListEntry& e : scanner.ListDevices()) {
        if (e.byScanner && automatic == "simulator")
            automatic = std::string("sane:") + e.acName;
        o << (first ? "" : ", ") << "{\"name\": " << CliJsonString(e.acName) << ", \"vendor\": " << CliJsonString(e.acVendor)
          << ", \"model\": " << CliJsonString(e.acModel) << ", \"type\": " << CliJsonString(e.acType)
          << ", \"scanner\": " << int(e.byScanner) << "}";
        first = false;
    }
    o << "], \"automatic\": " << CliJsonString(automatic) << "}\n";
    std::fputs(o.str().c_str(), stdout);
    return 0;
}

// Eject picks the right or left side by --right. The registrations run during static
// initialisation, like those for op.
const bool registered = [] {
    RegisterCliVerb("device list", List);
    RegisterCliVerb("device info", Info);
    RegisterCliVerb("device status", Status);
    RegisterCliVerb("device move", Move);
    RegisterCliVerb("device next", [](const CliArgs& a) {
        return Simple(a, [](OrvikScanner& s) { return s.FilmNext(); }, "FilmNext");
    });
    RegisterCliVerb("device prev", [](const CliArgs& a) {
        return Simple(a, [](OrvikScanner& s) { return s.FilmPrev(); }, "FilmPrev");
    });
    RegisterCliVerb("device eject", [](const CliArgs& a) {
        return a.Has("right") ? Simple(a, [](OrvikScanner& s) { return s.FilmEjectRight(); }, "FilmEjectRight", {"right"})
                              : Simple(a, [](OrvikScanner& s) { return s.FilmEjectLeft(); }, "FilmEjectLeft", {"right"});
    }, {"right"});
    RegisterCliVerb("device reset", [](const CliArgs& a) {
        return Simple(a, [](OrvikScanner& s) { return s.Reset(); }, "Reset");
    });
    RegisterCliVerb("device calibrate", [](const CliArgs& a) {
        return Simple(a, [](OrvikScanner& s) { return s.DoCalibration(); }, "DoCalibration");
    });
    RegisterCliVerb("device focus", [](const CliArgs& a) {
        return Simple(a, [](OrvikScanner& s) { return s.AutoFocus(); }, "AutoFocus");
    });
    RegisterCliVerb("device scan", ScanVerb, {"prescan", "measure-base"});
    return true;
}();

}  // namespace
