// The simulated scanner device library. It exports only ScannerDeviceIO and behaves like a
// transmitted-light film and slide scanner: a holder with frames that takes time to move, status
// bits, calibration, and scans of a scene seen through a film model with sensor noise and an
// infrared plane that shows dust and scratches. Faults are switched on through a control file that
// is re-read whenever it changes (checked on every status poll and at the start of every command).
// Configuration: the file named by QUORIN_SIM_CONFIG, else "sim.ini" beside this library.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/device_contract.h"
#include "imageproc/model_facts.h"
#include "plugins/sim/sim_scene.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

// Error codes reported through ID_GetErrorCode after a failed call; the device errors from the
// contract header (holder, busy, film stuck, tray) are reported the same way.
constexpr int32_t kErrorNone = 0;
constexpr int32_t kErrorBadParameter = 0x90001;
constexpr int32_t kErrorNotOpen = 0x90003;
constexpr int32_t kErrorCancelled = 0x90004;
constexpr int32_t kErrorNoDevice = 0x90005;
constexpr int32_t kErrorLastFrame = 0x98090;
constexpr int32_t kErrorScanAborted = 0x9A001;  // the device stopped answering part-way
constexpr int32_t kErrorFirmwareModel = 0x9B001;  // the firmware image is not for this model

using IniMap = std::map<std::string, std::string>;

// Cuts spaces, tabs, carriage returns and newlines from both ends; an all-blank string becomes
// empty.
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// key = value lines; "[section]" lines, blank lines and lines starting with # or ; are ignored.
IniMap ParseIni(const std::string& text)
{
    IniMap out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, eq));
        // Keys are case-insensitive and values keep their case; a repeated key keeps its last
        // value, and lines without "=" are dropped.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        out[key] = Trim(line.substr(eq + 1));
    }
    return out;
}

// Whole file, bytes as they are; false when it cannot be opened, leaving text as it was.
bool ReadText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// Missing or empty keys, and values with trailing text such as "5 ms", give the fallback.
long long ToInt(const IniMap& m, const std::string& key, long long fallback)
{
    auto it = m.find(key);
    if (it == m.end() || it->second.empty())
        return fallback;
    char* end = nullptr;
    // Base 0 follows the prefix: "0x90004" reads as hex, and a leading 0 means octal, so "010"
    // reads as 8.
    const long long v = std::strtoll(it->second.c_str(), &end, 0);  // accepts 0x codes
    return end && *end == '\0' ? v : fallback;
}

double ToDouble(const IniMap& m, const std::string& key, double fallback)
{
    auto it = m.find(key);
    if (it == m.end() || it->second.empty())
        return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    // Non-finite values such as "inf" or "nan" also give the fallback.
    return end && *end == '\0' && std::isfinite(v) ? v : fallback;
}

// Unlike the numeric readers, a present but empty value is returned as empty.
std::string ToString(const IniMap& m, const std::string& key, const std::string& fallback)
{
    auto it = m.find(key);
    return it == m.end() ? fallback : it->second;
}

// This library's own file, found through the address of its entry point.
fs::path LibraryFile()
{
    Dl_info info;
    // dladdr names the shared object holding ScannerDeviceIO; that path, made absolute, locates
    // sim.ini and gives the stem used for per-library keys.
    if (dladdr(reinterpret_cast<void*>(&ScannerDeviceIO), &info) && info.dli_fname) {
        std::error_code ec;
        return fs::absolute(info.dli_fname, ec);
    }
    // Fallback when dladdr fails: a relative file name in the working folder.
    return fs::path("./KV10.so");
}

std::string LibraryFolder() { return LibraryFile().parent_path().string(); }

// XDG_DATA_HOME, else HOME/.local/share, else ./.local/share when HOME is unset or empty.
std::string DefaultStateFile()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string base = xdg && *xdg ? xdg : std::string(home && *home ? home : ".") + "/.local/share";
    return base + "/QuorinSim/state.ini";
}

// The same choice for the cache, under XDG_CACHE_HOME or HOME/.cache.
std::string CacheFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    return (xdg && *xdg ? std::string(xdg) : std::string(home && *home ? home : ".") + "/.cache") + "/QuorinSim";
}

// A cached scene: "QSC1", width, height (int32 little-endian), then the 12-bit RGB samples.
bool LoadCachedScene(const std::string& path, int w, int h, Texture& t)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4];
    int32_t dims[2];
    // The stored size must equal the requested one, so a cache of another size is never loaded.
    if (!in.read(magic, 4) || std::memcmp(magic, "QSC1", 4) != 0 || !in.read(reinterpret_cast<char*>(dims), sizeof dims) ||
        dims[0] != w || dims[1] != h)
        return false;
    t.width = w;
    t.height = h;
    // Samples are read raw, two bytes each in the order SaveCachedScene wrote them.
    t.rgb.resize(static_cast<size_t>(w) * h * 3);
    if (!in.read(reinterpret_cast<char*>(t.rgb.data()), static_cast<std::streamsize>(t.rgb.size() * 2)))
        return false;
    // Any sample above the 12-bit maximum marks the file as damaged and sends the caller back to
    // building the scene.
    for (uint16_t v : t.rgb)
        if (v > 4095)
            return false;
    return true;
}

// Writes a temporary file and renames it over the target, so a reader never sees a half-written
// cache; on failure the temporary file is removed and the cache stays missing.
void SaveCachedScene(const std::string& path, const Texture& t)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The texture's address in the name keeps the temporary files of different textures apart.
    const std::string tmp = path + ".tmp" + std::to_string(reinterpret_cast<uintptr_t>(&t));
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        const int32_t dims[2] = {t.width, t.height};
        out.write("QSC1", 4);
        out.write(reinterpret_cast<const char*>(dims), sizeof dims);
        out.write(reinterpret_cast<const char*>(t.rgb.data()), static_cast<std::streamsize>(t.rgb.size() * 2));
        out.close();
        if (!out) {
            fs::remove(tmp, ec);
            return;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec)
        fs::remove(tmp, ec);
}

// Empty and absolute paths pass through unchanged, others are joined to folder; an empty result is
// read by callers as unset.
std::string Resolve(const std::string& folder, const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return folder + "/" + path;
}

// Geometry and capabilities of a model family.
struct ModelInfo {
    // Reported in inquiry data and used for the maximum width and height there.
    int opticalDpi;
    std::vector<uint16_t> resolutions;
    // Capability bytes copied into the inquiry and function records.
    uint8_t autoFocus, focusEject, control8, control17, eeprom;
    // bottomUp: lines are delivered from the bottom of the area; rotated: device rows run along
    // the frame's width.
    bool bottomUp, rotated;
    int fixedDpi = 0;  // the device scans at this resolution whatever it is asked (0: as asked)
};

// Starts from 3600 dpi and six resolutions, overrides them by model code, then takes orientation
// and fixed resolution from the model facts; Load may still replace resolutions, bottom_up and
// rotated from sim.ini.
ModelInfo InfoForModel(int code)
{
    ModelInfo m{3600, {150, 300, 600, 1800, 2400, 3600}, 0, 0, 1, 0, 0, false, false};
    switch (code) {
    case 77: case 83: case 84:  // slide scanners for histology: focus, high resolution
        m.opticalDpi = 7200;
        m.resolutions = {300, 600, 1200, 3600, 4800, 7200};
        m.autoFocus = 1;
        m.eeprom = 27;
        m.control17 = 1;
        break;
    case 88: case 93:
        m.opticalDpi = 7200;
        m.resolutions = {300, 600, 1200, 3600, 4800, 7200};
        m.focusEject = 1;
        break;
    case 81:
        m.focusEject = 1;
        m.control17 = 1;
        break;
    case 44: case 46: case 47: case 48: case 49:
        m.opticalDpi = 4800;
        m.resolutions = {200, 400, 800, 2400, 4800};
        break;
    default:
        break;
    }
    // Facts the program's model table states about the real hardware.
    const IPModelFacts& facts = IPModelFor(code);
    m.bottomUp = facts.Has(IPModelFacts::FilmStepsSwapped);
    m.rotated = facts.Has(IPModelFacts::Rotates);
    if (facts.Has(IPModelFacts::ResampleAfterScan))
        m.fixedDpi = facts.baseResolution;  // the program resamples to the resolution it wanted
    return m;
}

enum class Film { Positive, Negative, BlackWhite };

// Frame geometry in inches: the full scan area and the picture window centred in it.
constexpr double kAreaWidth = 1.60, kAreaHeight = 1.10;
// The 36 x 24 mm window in inches, about 1.417 x 0.945, centred in the 1.60 x 1.10 inch area:
// about 0.091 inch of border left and right and 0.078 inch top and bottom.
constexpr double kWindowWidth = 36.0 / 25.4, kWindowHeight = 24.0 / 25.4;
// Infrared transmission of clear film (linear light). The film base takes a little of the
// infrared and the lamp is set so open light reads near full scale, so clear film reads about
// 90 % of full scale after the output encoding (0.80 at gamma 2.2): below the 96 % above which the
// infrared-area search takes a row or column for open light rather than film.
constexpr float kClearFilmIr = 0.80f;

// Settings from sim.ini after ConfigFromIni's clamping; Load copies them into the device, and
// ApplyControl may later change noScanner.
struct Config {
    int modelCode = 77;
    int scanners = 1;
    std::string holder = "slide";  // slide | strip | medium
    // Frames in the holder; the default depends on the holder kind.
    int frames = 4;
    Film film = Film::Positive;
    bool dyeOpaque = false;
    std::string scene = "auto";    // auto | histology | landscape | a PPM/PGM path
    int sceneSize = 1536;          // width of a procedural scene's texture
    std::vector<std::string> sceneFiles;
    std::string sceneDir;          // photographs used by scene=auto when present
    uint64_t seed = 1;
    int dust = 40;
    std::string dustMask;
    double lineUs = 150.0;
    int moveMs = 400;
    int readyMs = 1500;
    int calibrationMs = 1500;
    int blockLines = 0;            // 0: about 1 MiB per block
    bool calibrationRequest = false;
    bool holderInserted = true;
    bool noScanner = false;
    double gamma = 2.2;
    double noise = 1.0;
    int bottomUp = -1;             // -1: by model
    int rotated = -1;              // -1: by model
    std::string controlFile;
    std::string stateFile;
    std::string firmware = "1.05";
};

// Any unknown film name is positive.
Film ParseFilm(const std::string& s)
{
    if (s == "negative")
        return Film::Negative;
    if (s == "bw" || s == "blackwhite" || s == "black-and-white")
        return Film::BlackWhite;
    return Film::Positive;
}

// Film model: clear-film transmittance per channel and a 4096-entry table from scene light to
// transmittance per channel.
struct FilmModel {
    // Transmittance of clear, unexposed film per channel; BaseGain and the film between frames use
    // it.
    double base[3];
    // Indexed by a 12-bit scene value, 0..4095.
    std::vector<float> table[3];
};

// Positive film: transmission rises with scene light as 0.001 + 0.879 * s^1.12, so white passes
// 0.88, the base, and black 0.001; one table serves all three channels.
FilmModel MakeFilmModel(Film film)
{
    FilmModel fm;
    for (auto& t : fm.table)
        t.resize(4096);
    if (film == Film::Positive) {
        fm.base[0] = fm.base[1] = fm.base[2] = 0.88;
        for (int i = 0; i < 4096; ++i) {
            const double s = i / 4095.0;
            const float t = static_cast<float>(0.001 + 0.879 * std::pow(s, 1.12));
            fm.table[0][i] = fm.table[1][i] = fm.table[2][i] = t;
        }
    } else if (film == Film::Negative) {
        // Orange mask: the clear base passes much less blue than red; density grows with exposure.
        const double base[3] = {0.79, 0.37, 0.22};
        const double gamma[3] = {0.60, 0.62, 0.66};
        for (int c = 0; c < 3; ++c) {
            fm.base[c] = base[c];
            for (int i = 0; i < 4096; ++i) {
                // Scene light is floored at 0.002, where log10 + 2.7 is about 0, so the darkest
                // parts of the scene leave the film clear; white gives density 0.6 * 2.7 = 1.62 on
                // red.
                const double s = std::max(i / 4095.0, 0.002);
                const double d = std::clamp(gamma[c] * (std::log10(s) + 2.7), 0.0, 2.2);
                fm.table[c][i] = static_cast<float>(base[c] * std::pow(10.0, -d));
            }
        }
    } else {
        // Black-and-white negative: a grey base of 0.50 and one density curve of slope 0.65 for
        // all channels.
        fm.base[0] = fm.base[1] = fm.base[2] = 0.50;
        for (int i = 0; i < 4096; ++i) {
            const double s = std::max(i / 4095.0, 0.002);
            const double d = std::clamp(0.65 * (std::log10(s) + 2.7), 0.0, 2.2);
            const float t = static_cast<float>(0.50 * std::pow(10.0, -d));
            fm.table[0][i] = fm.table[1][i] = fm.table[2][i] = t;
        }
    }
    return fm;
}

// Film-base gain that brings the clear base to 90 % of full scale (what ID_GetDmin reports).
int16_t BaseGain(double base)
{
    // Gain in percent: base 0.88 gives 90 / 0.88 = 102.3, so 102; the negative's blue base 0.22
    // gives 409; clamped to 10..2000.
    return static_cast<int16_t>(std::clamp<long>(std::lround(100.0 * 0.9 / base), 10, 2000));
}

struct LineMaker;

// The whole simulated device: Call dispatches a command id with its record and keeps the open
// state, holder position, pending events, injected faults, scene caches and last error between
// calls; ScannerDeviceIO serialises every call under one lock.
class Device {
public:
    uint8_t Call(int32_t id, void* record);

private:
    // Records the error for ID_GetErrorCode and returns false, which the uint8_t command results
    // turn into 0.
    bool Fail(int32_t code)
    {
        m_error = code;
        return false;
    }
    void Load();
    void ReadControl(bool force = false);
    void ApplyControl(const IniMap& m);
    void SaveState();
    void Sleep(int ms) const
    {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // Ready once the time set at SetScanner has passed; never while never_ready is on.
    bool Ready() const
    {
        return !m_neverReady && std::chrono::steady_clock::now() >= m_readyAt;
    }
    int32_t Status();
    bool CheckHolder(bool forScan);
    bool WriteFirmware(const uint8_t* image);
    bool Move(int direction, int count);
    bool Scan(ScanParam* p);
    // The commands of Call with more than a line of work.
    uint8_t FindScanner(bool first, void* record);
    uint8_t SetScanner(void* record);
    uint8_t DriverVersion(void* record);
    uint8_t Inquiry(void* record);
    uint8_t Functions(void* record);
    uint8_t GetStatus(void* record);
    uint8_t GetFilmIndex(void* record);
    uint8_t FilmMoveStep(void* record);
    uint8_t SetFilmIndex(void* record);
    uint8_t FilmEject(void* record);
    uint8_t DminAlignmentFilm(void* record);
    uint8_t UpdateFirmwareFile(void* record);
    bool DeliverLines(ScanParam* p, LineMaker& maker);
    void ReportExposure(ScanParam* p, const FilmModel& fm);
    const Texture& SceneFor(int frame);
    const std::vector<Defect>& DefectsFor(int frame);

    Config m_cfg;
    ModelInfo m_model{};
    bool m_loaded = false;
    bool m_open = false;
    int m_findIndex = 0;
    // Kept until another failure overwrites it; a success does not clear it.
    int32_t m_error = kErrorNone;
    // Zero-based frame under the head, 0..frames-1.
    int m_frame = 0;
    bool m_holderInserted = true;
    int m_pendingEvent = 0;  // status bit of a holder event not yet reported
    bool m_calibrationRequest = false;
    bool m_neverReady = false;
    std::chrono::steady_clock::time_point m_readyAt{};
    // Polls still to answer busy; status and film-index polls each use one.
    int m_busy = 0;
    // Injected errors, 0 for none: the move error applies to holder moves, the scan error to scans
    // and film-base alignment.
    int32_t m_statusError = 0;
    int32_t m_moveError = 0;
    int32_t m_scanError = 0;
    // Line count after which a scan fails with m_failCode; -1 for never.
    long m_failAfterLines = -1;
    int32_t m_failCode = kErrorScanAborted;
    bool m_hardwareError = false;
    // The control-file text last applied, compared on each command to detect a change.
    std::string m_controlText;
    bool m_controlSeen = false;
    long m_scanCount = 0;
    std::string m_firmware;
    // Film-base gains per channel in percent, returned by ID_GetDmin; 100 until measured.
    int16_t m_dmin[3] = {100, 100, 100};
    // Scene and defect caches by frame number; Load and ID_FreeLibrary clear them.
    std::map<int, Texture> m_scenes;
    std::map<int, std::vector<Defect>> m_defects;
    std::string m_configFolder;
    std::vector<std::string> m_photos;  // photographs found in the scene folder

public:
    std::string m_logFile;  // device log, empty when off
    int32_t LastError() const { return m_error; }
};

// The settings of sim.ini; relative paths are taken from `folder`, the configuration file's.
Config ConfigFromIni(const IniMap& m, const std::string& folder)
{
    Config c;
    // Every number is clamped to its range rather than refused: model 0 becomes 1, dust 9000
    // becomes 5000.
    c.modelCode = static_cast<int>(std::clamp<long long>(ToInt(m, "model", 77), 1, 65535));
    c.scanners = static_cast<int>(std::clamp<long long>(ToInt(m, "scanners", 1), 0, 1000));
    c.holder = ToString(m, "holder", "slide");
    // The frames default follows the holder read just before: 4 for a slide holder, 6 for any
    // other.
    c.frames = static_cast<int>(std::clamp<long long>(ToInt(m, "frames", c.holder == "slide" ? 4 : 6), 1, 100));
    c.film = ParseFilm(ToString(m, "film", "positive"));
    c.dyeOpaque = ToInt(m, "dye_opaque", 0) != 0;
    c.scene = ToString(m, "scene", "auto");
    c.sceneSize = static_cast<int>(std::clamp<long long>(ToInt(m, "scene_size", 1536), 96, 6000));
    // scene_files is comma-separated; blank entries are skipped and each one is resolved against
    // the configuration folder.
    std::istringstream files(ToString(m, "scene_files", ""));
    for (std::string f; std::getline(files, f, ',');)
        if (!Trim(f).empty())
            c.sceneFiles.push_back(Resolve(folder, Trim(f)));
    c.sceneDir = Resolve(folder, ToString(m, "scene_dir", ""));
    // Without scene_dir the photographs come from QuorinSim/scenes in the user data folder.
    if (c.sceneDir.empty()) {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        c.sceneDir = (xdg && *xdg ? std::string(xdg) : std::string(home && *home ? home : ".") + "/.local/share") +
                     "/QuorinSim/scenes";
    }
    // A negative seed converts to a large unsigned value; the seed only feeds hashes.
    c.seed = static_cast<uint64_t>(ToInt(m, "seed", 1));
    c.dust = static_cast<int>(std::clamp<long long>(ToInt(m, "dust", 40), 0, 5000));
    c.dustMask = Resolve(folder, ToString(m, "dust_mask", ""));
    // instant zeroes every delay and overrides the individual timing keys; block_lines is not a
    // delay and stays.
    const bool instant = ToInt(m, "instant", 0) != 0;
    c.lineUs = instant ? 0 : std::clamp(ToDouble(m, "line_us", 150.0), 0.0, 1e6);
    c.moveMs = instant ? 0 : static_cast<int>(std::clamp<long long>(ToInt(m, "move_ms", 400), 0, 60000));
    c.readyMs = instant ? 0 : static_cast<int>(std::clamp<long long>(ToInt(m, "ready_ms", 1500), 0, 600000));
    c.calibrationMs = instant ? 0 : static_cast<int>(std::clamp<long long>(ToInt(m, "calibration_ms", 1500), 0, 600000));
    c.blockLines = static_cast<int>(std::clamp<long long>(ToInt(m, "block_lines", 0), 0, 1000000));
    c.calibrationRequest = ToInt(m, "calibration_request", 0) != 0;
    // Only "removed" starts without a holder.
    c.holderInserted = ToString(m, "holder_state", "inserted") != "removed";
    c.noScanner = ToInt(m, "no_scanner", 0) != 0;
    c.gamma = std::clamp(ToDouble(m, "gamma", 2.2), 0.2, 5.0);
    c.noise = std::clamp(ToDouble(m, "noise", 1.0), 0.0, 100.0);
    c.bottomUp = static_cast<int>(ToInt(m, "bottom_up", -1));
    c.rotated = static_cast<int>(ToInt(m, "rotated", -1));
    c.controlFile = Resolve(folder, ToString(m, "control", ""));
    c.stateFile = Resolve(folder, ToString(m, "state_file", ""));
    if (c.stateFile.empty())
        c.stateFile = DefaultStateFile();
    c.firmware = ToString(m, "firmware", "1.05");
    return c;
}

// Reads sim.ini or QUORIN_SIM_CONFIG, applies per-library and environment overrides, builds config
// and model, resets all runtime state, restores the persistent state and forces one read of the
// control file. Every ID_LoadLibrary runs it again, so it also serves as a full reset.
void Device::Load()
{
    std::string path;
    const char* env = std::getenv("QUORIN_SIM_CONFIG");
    if (env && *env)
        path = env;
    else
        path = LibraryFolder() + "/sim.ini";
    std::string text;
    ReadText(path, text);  // a missing file leaves the defaults
    IniMap m = ParseIni(text);
    // "<library name>.<key>" lines apply to the library of that file name only ("NoSDK.no_scanner=1").
    std::string stem = LibraryFile().stem().string();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::tolower(c); });
    // Iterates over a copy so the stripped keys can be added to m meanwhile; a prefixed key wins
    // over the plain one. Keys are already lowercase, hence the lowercase stem.
    for (const auto& kv : IniMap(m))
        if (kv.first.size() > stem.size() + 1 && kv.first.compare(0, stem.size() + 1, stem + ".") == 0)
            m[kv.first.substr(stem.size() + 1)] = kv.second;
    std::error_code ec;
    // Relative paths in the file are resolved from its folder, not from the working folder.
    m_configFolder = fs::absolute(fs::path(path), ec).parent_path().string();

    // QUORIN_SIMULATE ("MODEL" or "MODEL:HOLDER", set by the programs' --simulate or the window's
    // choice) wins over the file's model and holder.
    if (const char* simulate = std::getenv("QUORIN_SIMULATE")) {
        // At most 64 characters of the variable are read.
        const std::string text(simulate, strnlen(simulate, 64));
        const size_t colon = text.find(':');
        m["model"] = text.substr(0, colon);
        if (colon != std::string::npos)
            m["holder"] = text.substr(colon + 1);
    }
    const Config c = ConfigFromIni(m, m_configFolder);
    m_cfg = c;
    m_photos.clear();
    // Photographs are listed only when scene is auto and no scene_files are given, sorted so frame
    // numbers map to the same files on every run.
    if (c.scene == "auto" && c.sceneFiles.empty()) {
        std::error_code dirEc;
        for (const auto& entry : fs::directory_iterator(c.sceneDir, dirEc)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".ppm" || ext == ".pgm")
                m_photos.push_back(entry.path().string());
        }
        std::sort(m_photos.begin(), m_photos.end());
    }
    m_model = InfoForModel(c.modelCode);
    // resolutions replaces the model's list with at most 20 values of 1..65535, others skipped, so
    // "none" or unreadable text gives an empty list.
    if (m.count("resolutions")) {
        // "none" gives an empty list; otherwise comma-separated dpi values, ascending.
        m_model.resolutions.clear();
        std::istringstream list(m.at("resolutions"));
        for (std::string r; std::getline(list, r, ',');) {
            const long v = std::strtol(Trim(r).c_str(), nullptr, 10);
            if (v > 0 && v < 65536 && m_model.resolutions.size() < 20)
                m_model.resolutions.push_back(static_cast<uint16_t>(v));
        }
    }
    // Explicit bottom_up and rotated settings override the model facts; -1 keeps them.
    if (c.bottomUp >= 0)
        m_model.bottomUp = c.bottomUp != 0;
    if (c.rotated >= 0)
        m_model.rotated = c.rotated != 0;

    // Runtime state back to its start: closed, no error, no pending event, no injected faults,
    // caches empty.
    m_open = false;
    m_findIndex = 0;
    m_error = kErrorNone;
    m_frame = 0;
    m_holderInserted = c.holderInserted;
    m_pendingEvent = 0;
    m_calibrationRequest = c.calibrationRequest;
    // never_ready and hardware_error are read from sim.ini here; the control file may change them
    // later.
    m_neverReady = ToInt(m, "never_ready", 0) != 0;
    m_busy = 0;
    m_statusError = m_moveError = m_scanError = 0;
    m_failAfterLines = -1;
    m_hardwareError = ToInt(m, "hardware_error", 0) != 0;
    m_controlText.clear();
    m_controlSeen = false;
    m_logFile.clear();
    m_scenes.clear();
    m_defects.clear();
    for (int i = 0; i < 3; ++i)
        m_dmin[i] = 100;

    // Scan counter and firmware version survive between runs.
    std::string state;
    ReadText(c.stateFile, state);
    const IniMap s = ParseIni(state);
    m_scanCount = static_cast<long>(ToInt(s, "scan_count", 0));
    // A firmware version written in an earlier run wins over the configured one.
    m_firmware = ToString(s, "firmware", c.firmware);
    // The holder stays where the last run left it.
    m_frame = m_holderInserted ? static_cast<int>(std::clamp<long long>(ToInt(s, "frame", 0), 0, c.frames - 1)) : 0;
    // Forced, so the control file's faults apply even when its content equals the empty text held
    // before.
    ReadControl(true);
    m_loaded = true;
}

// Persists scan count, firmware and frame through a temporary file and a rename; an unwritable
// folder loses the save without a report.
void Device::SaveState()
{
    std::error_code ec;
    fs::create_directories(fs::path(m_cfg.stateFile).parent_path(), ec);
    // The temporary file sits beside the state file, so the rename stays within one folder.
    const std::string tmp = m_cfg.stateFile + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        out << "scan_count=" << m_scanCount << "\nfirmware=" << m_firmware << "\nframe=" << m_frame << "\n";
        if (!out)
            return;
    }
    fs::rename(tmp, m_cfg.stateFile, ec);
}

// Applies the control file only when its content differs from what was last applied, or when
// forced. A missing or unreadable file counts as empty text, and an empty map changes nothing,
// since absent keys keep their faults.
void Device::ReadControl(bool force)
{
    if (m_cfg.controlFile.empty())
        return;
    std::string text;
    if (!ReadText(m_cfg.controlFile, text))
        text.clear();
    if (!force && m_controlSeen && text == m_controlText)
        return;
    m_controlText = text;
    m_controlSeen = true;
    ApplyControl(ParseIni(text));
}

// Control keys take effect when the file's content changes; a key that is absent leaves its fault
// as it was. "busy=N" makes the next N status or frame-index polls answer busy.
void Device::ApplyControl(const IniMap& m)
{
    if (m.count("holder")) {
        // A holder change raises the matching event once; inserting sets frame 0, removing leaves
        // m_frame as it was.
        const bool inserted = m.at("holder") != "removed";
        if (inserted != m_holderInserted) {
            m_holderInserted = inserted;
            m_pendingEvent = inserted ? kStatusHolderEvent1 : kStatusHolderEvent2;
            if (inserted)
                m_frame = 0;
        }
    }
    if (m.count("busy"))
        m_busy = static_cast<int>(std::clamp<long long>(ToInt(m, "busy", 0), 0, 1000000));
    if (m.count("status_error"))
        m_statusError = static_cast<int32_t>(ToInt(m, "status_error", 0));
    if (m.count("move_error"))
        m_moveError = static_cast<int32_t>(ToInt(m, "move_error", 0));
    if (m.count("scan_error"))
        m_scanError = static_cast<int32_t>(ToInt(m, "scan_error", 0));
    // film_stuck sets both the move and the scan error, replacing move_error and scan_error from
    // the same file; tray_open, applied after it, replaces the scan error again.
    if (m.count("film_stuck")) {
        const bool on = ToInt(m, "film_stuck", 0) != 0;
        m_moveError = on ? kDeviceErrorFilmStuck1 : 0;
        m_scanError = on ? kDeviceErrorFilmStuck2 : 0;
    }
    if (m.count("tray_open"))
        m_scanError = ToInt(m, "tray_open", 0) != 0 ? kDeviceErrorTrayCoverOpen : 0;
    // A scan fails before delivering the block that would pass line N; -1 switches this off.
    if (m.count("scan_fail_after"))
        m_failAfterLines = static_cast<long>(ToInt(m, "scan_fail_after", -1));
    if (m.count("scan_fail_code"))
        m_failCode = static_cast<int32_t>(ToInt(m, "scan_fail_code", kErrorScanAborted));
    if (m.count("hardware_error"))
        m_hardwareError = ToInt(m, "hardware_error", 0) != 0;
    if (m.count("never_ready"))
        m_neverReady = ToInt(m, "never_ready", 0) != 0;
    if (m.count("calibration_request"))
        m_calibrationRequest = ToInt(m, "calibration_request", 0) != 0;
    // Changes the configuration itself, so scanner searches fail from the next one on.
    if (m.count("no_scanner"))
        m_cfg.noScanner = ToInt(m, "no_scanner", 0) != 0;
}

// Status bits as the device reports them: holder inserted, with kind bits for slide and medium
// holders (a strip holder sets neither), last frame, ready, any pending holder event and the
// calibration request.
int32_t Device::Status()
{
    int32_t s = 0;
    if (m_holderInserted) {
        s |= kStatusHolderInserted;
        if (m_cfg.holder == "slide")
            s |= kStatusHolderKind2;
        else if (m_cfg.holder == "medium")
            s |= kStatusHolderKind6;
        // With 4 frames, zero-based frame 3 is the last.
        if (m_frame >= m_cfg.frames - 1)
            s |= kStatusLastFrame;
    }
    if (Ready())
        s |= kStatusReady;
    s |= m_pendingEvent;
    if (m_calibrationRequest)
        s |= kStatusBit7;
    return s;
}

// A firmware image names its model at byte 112 and its version ("d.dd") at bytes 96 to 99. An image
// for another model is refused; a written one becomes the version the library reports.
bool Device::WriteFirmware(const uint8_t* image)
{
    // Checked in order: open, model byte, version text; each failure leaves the stored firmware
    // unchanged.
    if (!m_open)
        return Fail(kErrorNotOpen);
    // Compared with the low byte of the model code: model 77 needs 77 at byte 112, model 300 needs
    // 44.
    if (image[112] != (m_cfg.modelCode & 0xff))
        return Fail(kErrorFirmwareModel);
    const std::string version(reinterpret_cast<const char*>(image + 96), 4);
    // The version must be a digit, a point and two digits; anything else counts as an image of the
    // wrong kind.
    if (!std::isdigit(static_cast<unsigned char>(version[0])) || version[1] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[2])) || !std::isdigit(static_cast<unsigned char>(version[3])))
        return Fail(kErrorFirmwareModel);
    Sleep(m_cfg.calibrationMs * 2);  // the device reprograms itself
    // Saved, so the next Load reports it even over the firmware setting.
    m_firmware = version;
    SaveState();
    return true;
}

// Common checks before holder work: open, holder present, then the injected error of the kind of
// work, scan or move.
bool Device::CheckHolder(bool forScan)
{
    if (!m_open)
        return Fail(kErrorNotOpen);
    if (!m_holderInserted)
        return Fail(kDeviceErrorNoHolder1);
    if (forScan && m_scanError)
        return Fail(m_scanError);
    if (!forScan && m_moveError)
        return Fail(m_moveError);
    return true;
}

// Direction 2 moves forward, 1 back, by count frames; a target outside 0..frames-1 fails without
// moving or waiting, so at frame 3 of 4 a forward move gives kErrorLastFrame.
bool Device::Move(int direction, int count)
{
    if (!CheckHolder(false))
        return false;
    if ((direction != 1 && direction != 2) || count < 1 || count > 10000)
        return Fail(kErrorBadParameter);
    const int target = m_frame + (direction == 2 ? count : -count);
    if (target < 0 || target >= m_cfg.frames)
        return Fail(kErrorLastFrame);
    // move_ms for each frame moved.
    Sleep(m_cfg.moveMs * count);
    m_frame = target;
    SaveState();
    return true;
}

// Cached per frame, six at most: the lowest-numbered frame's scene is dropped before a seventh is
// added. Sources in order: scene_files by frame, cycling; photographs from the scene folder; an
// explicit scene path; when none applies or loading fails, a procedural scene, itself cached on
// disk.
const Texture& Device::SceneFor(int frame)
{
    auto it = m_scenes.find(frame);
    if (it != m_scenes.end())
        return it->second;
    if (m_scenes.size() >= 6)
        m_scenes.erase(m_scenes.begin());
    Texture t;
    std::string error;
    std::string file;
    const bool histology = m_cfg.modelCode == 77 || m_cfg.modelCode == 83 || m_cfg.modelCode == 84;
    // frame % count: with two files, frames 0, 2 and 4 use the first.
    if (!m_cfg.sceneFiles.empty())
        file = m_cfg.sceneFiles[frame % m_cfg.sceneFiles.size()];
    else if (!m_photos.empty())  // the histology scanners start with the stained slide, the others after it
        file = m_photos[(frame + (histology ? 0 : 1)) % m_photos.size()];
    else if (m_cfg.scene != "auto" && m_cfg.scene != "histology" && m_cfg.scene != "landscape")
        file = Resolve(m_configFolder, m_cfg.scene);
    if (file.empty() || !LoadPictureScene(file, t, error)) {
        std::string kind = m_cfg.scene;
        if (kind != "histology" && kind != "landscape") {
            // For auto or an unloadable path, histology and landscape alternate: histology models
            // get histology on even frames, the others landscape on even frames, so frame 1 of
            // model 77 is a landscape.
            kind = (frame % 2 == 0) == histology ? "histology" : "landscape";
        }
        const uint64_t seed = Mix64(m_cfg.seed * 1000003ULL + frame);
        // The height is two thirds of the width: 1536 gives 1024.
        const int w = m_cfg.sceneSize, h = m_cfg.sceneSize * 2 / 3;
        // Procedural scenes take a moment to build: keep each one in the cache folder.
        const std::string cache = CacheFolder() + "/" + kind + "_" + std::to_string(seed) + "_" + std::to_string(w) + ".scene";
        if (!LoadCachedScene(cache, w, h, t)) {
            t = MakeProceduralScene(kind, seed, w, h);
            SaveCachedScene(cache, t);
        }
    }
    // The reference stays valid in the map until the scene is evicted or the cache cleared.
    return m_scenes.emplace(frame, std::move(t)).first->second;
}

// Made once per frame from the seed and the frame over the whole 1.60 x 1.10 inch area, so defects
// also fall on the border and the mount.
const std::vector<Defect>& Device::DefectsFor(int frame)
{
    auto it = m_defects.find(frame);
    if (it != m_defects.end())
        return it->second;
    return m_defects.emplace(frame, MakeDefects(Mix64(m_cfg.seed ^ (0xabcdefULL + frame)), kAreaWidth, kAreaHeight,
                                                m_cfg.dust)).first->second;
}

// A defect in device pixel coordinates, with its bounding box.
struct PixelDefect {
    // Polyline points in device pixels, where an integer coordinate is a pixel's centre.
    std::vector<double> xs, ys;
    double radius;
    double opacity, irOpacity;
    // Inclusive bounding box in pixels, widened by the reach and clipped to the scan area.
    int x0, x1, y0, y1;
};

// Distance from a point to the segment a-b: the projection parameter is clamped to 0..1, and a
// zero-length segment is measured from a.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Where a device column or row falls on the upright frame: the texture position along the frame
// axis it maps to, and whether it lies inside the picture window.
struct AxisSample {
    // Lower texel of the bilinear pair index and index + 1.
    int index;
    float weight;
    // False outside the window, where the caller uses mount or film base instead.
    bool inside;
};

// Texel centres sit at half-texel positions, hence t = s * texels - 0.5: with 1536 texels and s =
// 0.5, t is 767.5, index 767 and weight 0.5. The index is clamped to texels - 2 so index + 1 stays
// valid, and the weight to 0..1, which holds the edge texel at the window's borders.
AxisSample SampleAxis(double frameCoord, double windowStart, double windowSize, int texels)
{
    const double s = (frameCoord - windowStart) / windowSize;
    AxisSample a{0, 0.0f, s >= 0 && s < 1};
    const double t = s * texels - 0.5;
    a.index = std::clamp(static_cast<int>(std::floor(t)), 0, texels - 2);
    a.weight = static_cast<float>(std::clamp(t - a.index, 0.0, 1.0));
    return a;
}

// The part of the device-native area one scan covers, in inches and device pixels.
struct ScanArea {
    bool rotated = false;
    // dpi is the resolution actually scanned; left and top are inches in the device-native area.
    double dpi = 0, left = 0, top = 0;
    long width = 0, height = 0;
};

// Everything that makes the lines of one scan. Lines are independent, so several threads make the
// lines of one block at once; each brings its own scratch lines.
struct LineMaker {
    ScanArea area;
    int bpp = 0;
    // ir: a fourth, infrared sample per pixel; wide: 16-bit samples.
    bool ir = false, wide = false;
    Film film = Film::Positive;
    bool slideMount = false;      // between frames: the opaque mount of a slide holder
    bool irShowsPicture = false;  // dye-opaque or black-and-white film: the infrared sees the picture
    float gain[3] = {1, 1, 1};    // film-base gain times exposure, per channel
    FilmModel fm;
    const Texture* scene = nullptr;
    std::vector<uint16_t> encode;  // linear light (14 bits) -> delivered code
    std::vector<AxisSample> colAxis, rowAxis;
    std::vector<float> gaussian, sigma;  // noise tables
    std::vector<PixelDefect> defects;
    // Hashes mix this seed with each pixel's coordinates, so a frame's noise repeats from scan to
    // scan.
    uint64_t noiseSeed = 0;
    bool mask = false;  // a dust mask is written

    // Defect attenuation along device line `y` (colour, infrared) and the mask line.
    void Attenuation(long y, float* attRgb, float* attIr, uint8_t* maskLine) const;
    // The delivered samples of device line `y`.
    void Samples(long y, const float* attRgb, const float* attIr, uint8_t* out) const;
};

// The output encoding: linear light to the delivered code through the display gamma, with the
// sensor's 14-bit precision.
std::vector<uint16_t> EncodingTable(double gamma)
{
    // 16384 entries for 14-bit light: entry 8192, half of full light, gives about 47820 at gamma
    // 2.2.
    std::vector<uint16_t> encode(16384);
    for (int i = 0; i < 16384; ++i)
        encode[i] = static_cast<uint16_t>(std::lround(std::pow(i / 16383.0, 1.0 / gamma) * 65535.0));
    return encode;
}

// Where each device column and row falls on the upright frame (rotating models: rows run along the
// frame's width, columns along its height, reversed).
void SampleAxes(LineMaker& m)
{
    const ScanArea& a = m.area;
    const Texture& scene = *m.scene;
    // Offsets of the centred window inside the area.
    const double winL = (kAreaWidth - kWindowWidth) / 2, winT = (kAreaHeight - kWindowHeight) / 2;
    m.colAxis.resize(a.width);
    m.rowAxis.resize(a.height);
    for (long x = 0; x < a.width; ++x) {
        // Pixel centres in inches of the device area.
        const double u = a.left + (x + 0.5) / a.dpi;
        // On a rotating model a device column runs along the frame's height from its far edge,
        // since kAreaHeight - u reverses it, and a row along the frame's width.
        m.colAxis[x] = a.rotated ? SampleAxis(kAreaHeight - u, winT, kWindowHeight, scene.height)
                                 : SampleAxis(u, winL, kWindowWidth, scene.width);
    }
    for (long y = 0; y < a.height; ++y) {
        const double v = a.top + (y + 0.5) / a.dpi;
        m.rowAxis[y] = a.rotated ? SampleAxis(v, winL, kWindowWidth, scene.width)
                                 : SampleAxis(v, winT, kWindowHeight, scene.height);
    }
}

// Sensor noise: shot noise grows with the light, read noise is constant. Four near-Gaussian draws
// come from one hash per pixel through a small table (small tables stay in the cache).
void NoiseTables(LineMaker& m, double noise)
{
    // Both tables have 4096 entries: the noise draws are picked by 12 hash bits, the sigma by the
    // 14-bit light divided by 4.
    m.gaussian.resize(4096);
    m.sigma.resize(4096);
    for (int i = 0; i < 4096; ++i) {
        // One hash of a fixed constant per entry, so the tables are the same in every run.
        const uint64_t hc = Mix64(0x6a09e667f3bcc909ULL + static_cast<uint64_t>(i));
        // The sum of four uniform 16-bit parts, scaled to 0..4 and shifted by 2, has mean 0 and
        // variance 1/3; times sqrt(3) its variance is 1.
        m.gaussian[i] = static_cast<float>(
            (((hc & 0xffff) + ((hc >> 16) & 0xffff) + ((hc >> 32) & 0xffff) + (hc >> 48)) / 65535.0 - 2.0) * 1.7320508);
        // Noise in 16-bit units: 0.0008 of full scale of read noise plus 0.004 times the square
        // root of the light; Samples scales it by 0.25 into 14-bit units.
        m.sigma[i] = static_cast<float>(noise * 65535.0 * (0.0008 + 0.004 * std::sqrt(i / 4095.0)));
    }
}

// The frame's defects in device pixels, those that reach the scanned area only.
std::vector<PixelDefect> DefectsInPixels(const std::vector<Defect>& defects, const ScanArea& a)
{
    // The defect's width in inches is halved and taken to pixels: 0.002 inch at 3600 dpi is a
    // radius of 3.6 pixels.
    std::vector<PixelDefect> pix;
    for (const Defect& d : defects) {
        PixelDefect pd;
        pd.radius = d.width / 2 * a.dpi;
        pd.opacity = d.opacity;
        pd.irOpacity = d.irOpacity;
        double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
        for (size_t i = 0; i < d.xs.size(); ++i) {
            double u = d.xs[i], v = d.ys[i];
            if (a.rotated) {  // frame -> device: u = H - fy, v = fx
                u = kAreaHeight - d.ys[i];
                v = d.xs[i];
            }
            // Subtracting 0.5 puts pixel centres on integer coordinates, matching Attenuation,
            // which measures from (x, y).
            const double px = (u - a.left) * a.dpi - 0.5, py = (v - a.top) * a.dpi - 0.5;
            pd.xs.push_back(px);
            pd.ys.push_back(py);
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
        // The reach covers the radius, at least half a pixel, plus a pixel of margin, so the box
        // holds every pixel the coverage test can touch.
        const double reach = std::max(pd.radius, 0.5) + 1.0;
        // Defects wholly outside the scanned area are dropped.
        if (maxX + reach < 0 || maxY + reach < 0 || minX - reach > a.width - 1 || minY - reach > a.height - 1)
            continue;
        pd.x0 = static_cast<int>(std::max(0.0, std::floor(minX - reach)));
        pd.x1 = static_cast<int>(std::min<double>(a.width - 1, std::ceil(maxX + reach)));
        pd.y0 = static_cast<int>(std::max(0.0, std::floor(minY - reach)));
        pd.y1 = static_cast<int>(std::min<double>(a.height - 1, std::ceil(maxY + reach)));
        pix.push_back(std::move(pd));
    }
    return pix;
}

// Starts each line at full transmission and multiplies in every defect whose box spans the line, 1
// - opacity * coverage for colour and 1 - irOpacity * coverage for infrared, so overlapping
// defects combine; the mask keeps the largest coverage, scaled to 0..255.
void LineMaker::Attenuation(long y, float* attRgb, float* attIr, uint8_t* maskLine) const
{
    const long width = area.width;
    std::fill(attRgb, attRgb + width, 1.0f);
    std::fill(attIr, attIr + width, 1.0f);
    if (mask)
        std::fill(maskLine, maskLine + width, 0);
    for (const PixelDefect& d : defects) {
        if (y < d.y0 || y > d.y1)
            continue;
        const double rad = d.radius;
        // Single-point defects measure to the point, polylines to their nearest segment.
        auto distance = [&](double px, double py) {
            double dist = d.xs.size() == 1 ? std::hypot(px - d.xs[0], py - d.ys[0]) : 1e30;
            for (size_t i = 1; i < d.xs.size(); ++i)
                dist = std::min(dist, SegmentDistance(px, py, d.xs[i - 1], d.ys[i - 1], d.xs[i], d.ys[i]));
            return dist;
        };
        for (int x = d.x0; x <= d.x1; ++x) {
            // Share of the pixel the defect covers: exact far inside or outside, else from 4 x 4
            // samples; a speck smaller than a sample covers its area in its own pixel.
            const double centre = distance(x, y);
            double cov;
            // No point of a pixel lies more than sqrt(2)/2, about 0.71, from its centre, so beyond
            // rad + 0.75 the pixel cannot touch the defect and within rad - 0.75 it is wholly
            // covered.
            if (centre > rad + 0.75) {
                continue;
            } else if (centre < rad - 0.75) {
                cov = 1.0;
            } else if (rad < 0.25) {
                const bool own = d.xs.size() == 1 ? std::abs(x - d.xs[0]) <= 0.5 && std::abs(y - d.ys[0]) <= 0.5
                                                  : centre <= 0.5;
                if (!own)
                    continue;
                cov = std::min(1.0, d.xs.size() == 1 ? 3.14159265 * rad * rad : 2.0 * rad);
            } else {
                int inside = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        inside += distance(x + (sx + 0.5) / 4 - 0.5, y + (sy + 0.5) / 4 - 0.5) <= rad;
                cov = inside / 16.0;
            }
            if (cov <= 0)
                continue;
            attRgb[x] *= static_cast<float>(1.0 - d.opacity * cov);
            attIr[x] *= static_cast<float>(1.0 - d.irOpacity * cov);
            if (mask)
                maskLine[x] = std::max<uint8_t>(maskLine[x], static_cast<uint8_t>(std::lround(cov * 255)));
        }
    }
}

// Per pixel: the bilinear scene value in 12-bit units inside the window, through the film table to
// transmission, or mount or film base outside; then light = transmission * gain * defect
// attenuation, quantised to 14 bits, with noise added, through the encoding table, and written as
// 8 or 16-bit samples.
void LineMaker::Samples(long y, const float* attRgb, const float* attIr, uint8_t* out) const
{
    const Texture& tex = *scene;
    const bool rotated = area.rotated;
    const AxisSample& rowSample = rowAxis[y];
    const int channels = ir ? 4 : 3;
    for (long x = 0; x < area.width; ++x) {
        // On a rotating model the row gives the frame's x axis and the column its y axis.
        const AxisSample& ax = rotated ? rowSample : colAxis[x];
        const AxisSample& ay = rotated ? colAxis[x] : rowSample;
        float t[3], tir;  // transmission per channel and in the infrared
        if (ax.inside && ay.inside) {
            const float wx = ax.weight, wy = ay.weight;
            const uint16_t* r0 = &tex.rgb[(static_cast<size_t>(ay.index) * tex.width + ax.index) * 3];
            const uint16_t* r1 = r0 + static_cast<size_t>(tex.width) * 3;
            float v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = (r0[c] + (r0[c + 3] - r0[c]) * wx) * (1 - wy) + (r1[c] + (r1[c + 3] - r1[c]) * wx) * wy;
            if (film == Film::BlackWhite)
                v[0] = v[1] = v[2] = 0.30f * v[0] + 0.59f * v[1] + 0.11f * v[2];  // silver records luminance
            for (int c = 0; c < 3; ++c)
                t[c] = fm.table[c][std::min(static_cast<int>(v[c] + 0.5f), 4095)];
            const float lum = 0.30f * t[0] + 0.59f * t[1] + 0.11f * t[2];
            const float clearLum = static_cast<float>(std::max(fm.base[1], 0.01));
            // Infrared sees the picture only on dye-opaque or black-and-white film, scaled as 0.25
            // + 0.75 * lum / clearLum, so zero luminance reads a quarter of clear film; otherwise
            // infrared reads clear film everywhere and only defects show in it.
            tir = irShowsPicture ? kClearFilmIr * (0.25f + 0.75f * lum / clearLum) : kClearFilmIr;
        } else if (slideMount) {
            t[0] = t[1] = t[2] = 0.0008f;  // opaque mount
            tir = 0.0008f;
        } else {
            // Film base between frames: unexposed, so dense on a positive and clear on a negative.
            for (int c = 0; c < 3; ++c)
                t[c] = film == Film::Positive ? 0.0012f : static_cast<float>(fm.base[c]);
            tir = kClearFilmIr;
        }
        uint16_t samples[4];
        // One hash per pixel from the seed and (y, x); channel c takes the 12 bits starting at bit
        // 16c, so each channel draws its own table entry.
        const uint64_t h = Mix64(noiseSeed ^ (static_cast<uint64_t>(y) << 32 | static_cast<uint64_t>(x)));
        for (int c = 0; c < channels; ++c) {
            const float light = c < 3 ? t[c] * gain[c] * attRgb[x] : tir * attIr[x];
            const float q = std::clamp(light, 0.0f, 1.0f) * 16383.0f;
            // Noise scaled by the shot-noise level of this light; sigma is in 16-bit units, hence
            // 0.25 for 14-bit values.
            const float noisy = q + gaussian[(h >> (16 * c)) & 0xfff] * sigma[static_cast<int>(q) >> 2] * 0.25f;
            // The noisy 14-bit value is rounded and clamped to index the encoding table.
            samples[c] = encode[static_cast<size_t>(std::clamp(noisy + 0.5f, 0.0f, 16383.0f))];
        }
        uint8_t* o = out + x * bpp;
        // 16-bit samples go low byte first; 8-bit samples keep the high byte of the 16-bit code.
        if (wide) {
            for (int c = 0; c < channels; ++c) {
                o[2 * c] = static_cast<uint8_t>(samples[c] & 0xff);
                o[2 * c + 1] = static_cast<uint8_t>(samples[c] >> 8);
            }
        } else {
            for (int c = 0; c < channels; ++c)
                o[c] = static_cast<uint8_t>(samples[c] >> 8);
        }
    }
}

// Validates the scan area of `p` and turns it into device pixels. False on a bad parameter.
bool ScanAreaOf(const ScanParam& p, const ModelInfo& model, ScanArea& a)
{
    a.rotated = model.rotated;
    // Rotating models have the frame's height across their rows.
    const double areaW = a.rotated ? kAreaHeight : kAreaWidth;  // device-native area
    const double areaH = a.rotated ? kAreaWidth : kAreaHeight;
    // Models that resample after scanning always scan at their base resolution, whatever
    // resolution is asked.
    a.dpi = model.fixedDpi ? model.fixedDpi : p.nResolution;
    // Non-finite edges are refused; finite ones are clamped into the area.
    if (!std::isfinite(p.fLeft) || !std::isfinite(p.fTop) || !std::isfinite(p.fRight) || !std::isfinite(p.fBottom))
        return false;
    const double left = std::clamp<double>(p.fLeft, 0.0, areaW), right = std::clamp<double>(p.fRight, 0.0, areaW);
    const double top = std::clamp<double>(p.fTop, 0.0, areaH), bottom = std::clamp<double>(p.fBottom, 0.0, areaH);
    a.left = left;
    a.top = top;
    // Left 0 and right 1.6 at 3600 dpi give 5760 pixels; reversed edges give a negative width and
    // fail below.
    a.width = std::lround((right - left) * a.dpi);
    a.height = std::lround((bottom - top) * a.dpi);
    return a.width >= 1 && a.height >= 1 && a.width <= 200000 && a.height <= 200000;
}

// Checks holder and injected scan error, then format, callback, resolution (1..20000) and area,
// sets up a LineMaker for the frame under the head and delivers its lines. Only a complete scan
// reports exposure, counts the scan and saves state; a failed or cancelled one leaves them as they
// were.
bool Device::Scan(ScanParam* p)
{
    if (!CheckHolder(true))
        return false;
    const int format = p->nFormat;
    const int bpp = BytesPerDevicePixel(format);
    if (!bpp || !p->pCallback || p->nResolution < 1 || p->nResolution > 20000)
        return Fail(kErrorBadParameter);
    LineMaker maker;
    if (!ScanAreaOf(*p, m_model, maker.area))
        return Fail(kErrorBadParameter);
    maker.bpp = bpp;
    maker.ir = format == kFormatRGBI8 || format == kFormatRGBI16;
    maker.wide = format == kFormatRGB16 || format == kFormatRGBI16;

    // Light that reaches the sensor: film-base gain times exposure, per channel.
    for (int c = 0; c < 3; ++c) {
        // Film-base gain and exposure in percent, 0 or negative meaning 100: 102 and 100 give
        // 1.02, which brings the positive's 0.88 base to about 0.90.
        const double d = p->anDmin[c] > 0 ? p->anDmin[c] / 100.0 : 1.0;
        const double e = p->anExposure[c] > 0 ? p->anExposure[c] / 100.0 : 1.0;
        maker.gain[c] = static_cast<float>(std::clamp(d * e, 0.02, 50.0));
    }
    maker.film = m_cfg.film;
    maker.fm = MakeFilmModel(maker.film);
    maker.irShowsPicture = m_cfg.dyeOpaque || maker.film == Film::BlackWhite;
    // Only a slide holder has an opaque mount around the window; strips and medium holders show
    // film base there.
    maker.slideMount = m_cfg.holder == "slide";
    maker.scene = &SceneFor(m_frame);
    maker.encode = EncodingTable(m_cfg.gamma);
    SampleAxes(maker);
    NoiseTables(maker, m_cfg.noise);
    maker.defects = DefectsInPixels(DefectsFor(m_frame), maker.area);
    maker.noiseSeed = Mix64(m_cfg.seed * 31 + m_frame);
    if (!DeliverLines(p, maker))
        return false;
    ReportExposure(p, maker.fm);
    ++m_scanCount;
    SaveState();
    return true;
}

// Makes the lines in blocks and hands each block to the caller's callback, in bottom-up order on
// bottomUp models, optionally writing a PGM dust mask of the whole area; stops at an injected
// failure or when the callback sets byCancel.
bool Device::DeliverLines(ScanParam* p, LineMaker& maker)
{
    const long width = maker.area.width, height = maker.area.height;
    FILE* maskFile = nullptr;
    if (!m_cfg.dustMask.empty()) {
        maskFile = std::fopen(m_cfg.dustMask.c_str(), "wb");
        if (maskFile)
            std::fprintf(maskFile, "P5\n%ld %ld\n255\n", width, height);
    }
    // Mask rows are written at header + y * width, so the header's length is kept.
    const long maskHeader = maskFile ? std::ftell(maskFile) : 0;
    maker.mask = maskFile != nullptr;

    const long lineBytes = width * maker.bpp;
    // Default block: about 1 MiB of lines and at least one, so a 17280-byte line gives 60 lines;
    // never more than the scan's height.
    long blockLines = m_cfg.blockLines > 0 ? m_cfg.blockLines : std::max<long>(1, (1 << 20) / lineBytes);
    blockLines = std::min(blockLines, height);
    std::vector<uint8_t> buffer(static_cast<size_t>(lineBytes) * blockLines);
    // Per-thread scratch lines of defect attenuation (colour, then infrared) and the block's mask lines.
    std::vector<std::vector<float>> scratch(4, std::vector<float>(static_cast<size_t>(width) * 2));
    std::vector<uint8_t> maskBlock(maskFile ? static_cast<size_t>(width) * blockLines : 0);
    const bool bottomUp = m_model.bottomUp;

    ScanDataBlock block{};
    block.nFormat = p->nFormat;
    block.nWidth = static_cast<int32_t>(width);
    block.nTotalLines = static_cast<int32_t>(height);
    block.nBottomUp = bottomUp ? 1 : 0;

    long delivered = 0;
    bool ok = true;
    while (delivered < height) {
        const long n = std::min(blockLines, height - delivered);
        auto makeLine = [&](long k, float* scratchLine) {
            const long seq = delivered + k;
            // bottomUp delivers the last device line first: sequence 0 is row height - 1.
            const long y = bottomUp ? height - 1 - seq : seq;
            uint8_t* maskLine = maskFile ? maskBlock.data() + k * width : nullptr;
            maker.Attenuation(y, scratchLine, scratchLine + width, maskLine);
            maker.Samples(y, scratchLine, scratchLine + width, buffer.data() + k * lineBytes);
        };
        // Lines of a block are independent: large blocks are made on several threads.
        const int workers = width * n >= 65536 ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4) : 1;
        if (workers == 1) {
            for (long k = 0; k < n; ++k)
                makeLine(k, scratch[0].data());
        } else {
            std::vector<std::thread> pool;
            for (int w = 0; w < workers; ++w)
                pool.emplace_back([&, w] {
                    // Worker w takes lines w, w + workers and so on; each line writes only its own
                    // part of buffer and maskBlock.
                    for (long k = w; k < n; k += workers)
                        makeLine(k, scratch[w].data());
                });
            for (std::thread& t : pool)
                t.join();
        }
        if (maskFile) {
            // The mask is written top-down whatever the delivery order.
            for (long k = 0; k < n; ++k) {
                const long y = bottomUp ? height - 1 - (delivered + k) : delivered + k;
                std::fseek(maskFile, maskHeader + y * width, SEEK_SET);
                std::fwrite(maskBlock.data() + k * width, 1, static_cast<size_t>(width), maskFile);
            }
        }
        // Checked before the block goes out: with scan_fail_after=100 and 60-line blocks, the
        // first block is delivered and the second fails, so 60 lines arrive.
        if (m_failAfterLines >= 0 && delivered + n > m_failAfterLines) {
            ok = Fail(m_failCode);  // the device stops answering part-way
            break;
        }
        if (m_cfg.lineUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(m_cfg.lineUs * n)));
        block.nLines = static_cast<int32_t>(n);
        block.byCancel = 0;
        block.pData = buffer.data();
        p->pCallback(&block);
        // Lines count as delivered even when the callback then cancels.
        delivered += n;
        if (block.byCancel) {
            ok = Fail(kErrorCancelled);
            break;
        }
    }
    // Closed on every path; a failed scan leaves a partial mask.
    if (maskFile)
        std::fclose(maskFile);
    return ok;
}

// The film-base measurement and the device exposure block of a finished scan.
void Device::ReportExposure(ScanParam* p, const FilmModel& fm)
{
    int16_t measured[3];
    for (int c = 0; c < 3; ++c)
        measured[c] = BaseGain(fm.base[c]);
    // Stored for ID_GetDmin only when the scan asked for a film-base measurement.
    if (p->nFlags & kScanFlagMeasureFilmBase)
        std::memcpy(m_dmin, measured, sizeof m_dmin);
    std::memset(p->abDeviceExposure, 0, sizeof p->abDeviceExposure);
    for (int c = 0; c < 3; ++c) {
        const int16_t values[3] = {p->anExposure[c], p->anDmin[c], measured[c]};
        for (int k = 0; k < 3; ++k) {
            // Three groups of three little-endian int16 values from byte 105: requested exposure,
            // requested film-base gain and measured film-base gain, each per channel; measured
            // blue (k 2, c 2) sits at 105 + 16 = 121.
            const size_t at = 105 + (k * 3 + c) * 2;  // nine exposure values inside the block
            p->abDeviceExposure[at] = static_cast<uint8_t>(values[k] & 0xff);
            p->abDeviceExposure[at + 1] = static_cast<uint8_t>((values[k] >> 8) & 0xff);
        }
    }
    p->byDeviceByte = 1;
}

// A first search starts again at index 0; each call describes the next configured scanner and
// fails with kErrorNoDevice after the last or while no_scanner is on. The text "SIM-<model>
// #<index>" is what SetScanner checks.
uint8_t Device::FindScanner(bool first, void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    if (first)
        m_findIndex = 0;
    if (m_cfg.noScanner || m_findIndex >= m_cfg.scanners)
        return Fail(kErrorNoDevice);
    auto* d = static_cast<ScannerDescriptor*>(record);
    std::snprintf(reinterpret_cast<char*>(d->abReserved0), sizeof d->abReserved0, "SIM-%d #%d", m_cfg.modelCode,
                  m_findIndex);
    // Index, then the model code low byte first.
    d->abDeviceData[0] = static_cast<uint8_t>(m_findIndex & 0xff);
    d->abDeviceData[1] = static_cast<uint8_t>(m_cfg.modelCode & 0xff);
    d->abDeviceData[2] = static_cast<uint8_t>(m_cfg.modelCode >> 8);
    ++m_findIndex;
    return 1;
}

// Accepts any description whose text starts with "SIM-", whatever index it names, and opens the
// device, which turns ready ready_ms later.
uint8_t Device::SetScanner(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    const auto* d = static_cast<const ScannerDescriptor*>(record);
    if (std::strncmp(reinterpret_cast<const char*>(d->abReserved0), "SIM-", 4) != 0)
        return Fail(kErrorNoDevice);
    m_open = true;
    m_readyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_cfg.readyMs);
    return 1;
}

// Selector 2 asks for the driver text, any other for the firmware version.
uint8_t Device::DriverVersion(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    auto* r = static_cast<DriverVersionRecord*>(record);
    std::string text = r->nSelector == 2 ? "SIM2.0" : m_firmware;
    // For model 81, "1.05" becomes "105".
    if (r->nSelector != 2 && m_cfg.modelCode == 81)
        text.erase(std::remove(text.begin(), text.end(), '.'), text.end());  // the program adds the point
    std::memset(r->acText, 0, sizeof r->acText);
    // Zero-filled first, and strncpy leaves room for the terminator, so the text always ends in
    // one.
    std::strncpy(r->acText, text.c_str(), sizeof r->acText - 1);
    return 1;
}

// The caller sets byLength to the record's size; a mismatch fails. The record is zeroed and
// filled: about text, optical resolution, maximum size at that resolution (11520 x 7920 pixels for
// model 77 unrotated), model code and up to 20 resolutions, the rest zero.
uint8_t Device::Inquiry(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    auto* q = static_cast<InquiryData*>(record);
    if (q->byLength != sizeof(InquiryData))
        return Fail(kErrorBadParameter);
    std::memset(q, 0, sizeof *q);
    q->byLength = sizeof(InquiryData);
    q->byEepromKind = m_model.eeprom;
    char about[17];
    // %-8d pads the number to 8 columns: "SimScan 77      ".
    std::snprintf(about, sizeof about, "SimScan %-8d", m_cfg.modelCode);
    std::memcpy(q->acAboutText, about, 16);
    q->wOpticalDpi = static_cast<uint16_t>(m_model.opticalDpi);
    const double w = m_model.rotated ? kAreaHeight : kAreaWidth, h = m_model.rotated ? kAreaWidth : kAreaHeight;
    q->wMaxWidth = static_cast<uint16_t>(std::lround(w * m_model.opticalDpi));
    q->wMaxHeight = static_cast<uint16_t>(std::lround(h * m_model.opticalDpi));
    q->wModelCode = static_cast<uint16_t>(m_cfg.modelCode);
    for (size_t i = 0; i < m_model.resolutions.size() && i < 20; ++i)
        q->awResolutions[i] = m_model.resolutions[i];
    return 1;
}

// The same length check; film indexing is always offered, the other capabilities come from the
// model.
uint8_t Device::Functions(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    auto* f = static_cast<FunctionInfo*>(record);
    if (f->byLength != sizeof(FunctionInfo))
        return Fail(kErrorBadParameter);
    std::memset(f, 0, sizeof *f);
    f->byLength = sizeof(FunctionInfo);
    f->byAutoFocus = m_model.autoFocus;
    f->byFilmIndex = 1;
    f->byControl8 = m_model.control8;
    f->byFocusAndEject = m_model.focusEject;
    f->byControl17 = m_model.control17;
    return 1;
}

// The busy countdown and the injected status error come before any status; the answer keeps the
// bits the caller's mask selects plus calibration request, medium-holder kind and last frame,
// which always pass.
uint8_t Device::GetStatus(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    if (!m_open)
        return Fail(kErrorNotOpen);
    if (m_busy > 0) {
        --m_busy;
        return Fail(kDeviceErrorBusy);
    }
    if (m_statusError)
        return Fail(m_statusError);
    auto* s = static_cast<StatusRecord*>(record);
    const int32_t status = Status();
    s->nStatus = status & (s->nMask | kStatusBit7 | kStatusHolderKind6 | kStatusLastFrame);
    // A pending holder event is cleared once a caller asks for either event bit, so it is reported
    // one time.
    if (s->nMask & (kStatusHolderEvent1 | kStatusHolderEvent2))
        m_pendingEvent = 0;  // an event is reported once
    return 1;
}

// Writes the zero-based frame as an int32; shares the busy countdown with status polls but ignores
// the holder and the injected errors.
uint8_t Device::GetFilmIndex(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    if (!m_open)
        return Fail(kErrorNotOpen);
    if (m_busy > 0) {
        --m_busy;
        return Fail(kDeviceErrorBusy);
    }
    const int32_t index = m_frame;
    std::memcpy(record, &index, sizeof index);
    return 1;
}

// Checks holder and move error, then direction 1 or 2 and a non-negative count; waits a tenth of
// move_ms and never changes the frame.
uint8_t Device::FilmMoveStep(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    const auto* r = static_cast<const FilmMoveRecord*>(record);
    if (!CheckHolder(false))
        return 0;
    if ((r->nDirection != 1 && r->nDirection != 2) || r->nCount < 0)
        return Fail(kErrorBadParameter);
    Sleep(m_cfg.moveMs / 10);
    return 1;  // fine steps stay within the frame
}

// Holder checks come before the index check, so a missing holder fails first; waits move_ms per
// frame of distance.
uint8_t Device::SetFilmIndex(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    int32_t index = 0;
    std::memcpy(&index, record, sizeof index);
    if (!CheckHolder(false))
        return 0;
    if (index < 0 || index >= m_cfg.frames)
        return Fail(kErrorBadParameter);
    Sleep(m_cfg.moveMs * std::abs(index - m_frame));
    m_frame = index;
    SaveState();
    return 1;
}

// Removes the holder and raises the removal event; only the control file or a reload brings the
// holder back, at frame 0.
uint8_t Device::FilmEject(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    if (!CheckHolder(false))
        return 0;
    Sleep(m_cfg.moveMs);
    m_holderInserted = false;
    m_pendingEvent = kStatusHolderEvent2;
    m_frame = 0;
    SaveState();
    return 1;
}

// Takes the film base from the configured film's model, stores it for ID_GetDmin and returns it in
// the record; subject to the injected scan error.
uint8_t Device::DminAlignmentFilm(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    if (!CheckHolder(true))
        return 0;
    const FilmModel fm = MakeFilmModel(m_cfg.film);
    auto* r = static_cast<DminRecord*>(record);
    for (int c = 0; c < 3; ++c)
        m_dmin[c] = r->anValue[c] = BaseGain(fm.base[c]);
    return 1;
}

uint8_t Device::UpdateFirmwareFile(void* record)
{
    if (!record)
        return Fail(kErrorBadParameter);
    // The file is read like the program reads it: up to 64 KiB into a zero-filled image.
    std::vector<uint8_t> image(65536, 0);
    // The record is a file path; a file shorter than 64 KiB leaves the rest zero, a longer one is
    // cut.
    std::ifstream in(static_cast<const char*>(record), std::ios::binary);
    if (!in)
        return Fail(kErrorBadParameter);
    in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return WriteFirmware(image.data()) ? 1 : 0;
}

// ID_LoadLibrary always reloads everything; before the first load every other command fails with
// kErrorNotOpen, the error query included. Every command except the error query re-reads the
// control file first.
uint8_t Device::Call(int32_t id, void* record)
{
    if (id == ID_LoadLibrary) {
        Load();
        return 1;
    }
    if (!m_loaded)
        return Fail(kErrorNotOpen);
    if (id == ID_GetErrorCode) {
        if (!record)
            return 0;
        // The error query leaves m_error alone, so it can be read repeatedly.
        std::memcpy(record, &m_error, sizeof m_error);
        return 1;
    }
    ReadControl();
    switch (id) {
    case ID_FreeLibrary:
        // Freeing drops the caches; a new ID_LoadLibrary reads the configuration again.
        m_loaded = false;
        m_open = false;
        m_scenes.clear();
        m_defects.clear();
        return 1;
    case ID_FindFirstScanner:
    case ID_FindNextScanner:
        return FindScanner(id == ID_FindFirstScanner, record);
    case ID_SetScanner:
        return SetScanner(record);
    case ID_GetDriverVersion:
        return DriverVersion(record);
    case ID_GetInquiryData:
        return Inquiry(record);
    case ID_GetFunctionInfo:
        return Functions(record);
    case ID_GetStatus:
        return GetStatus(record);
    case ID_GetFilmIndex:
        return GetFilmIndex(record);
    case ID_FilmMove: {
        if (!record)
            return Fail(kErrorBadParameter);
        const auto* r = static_cast<const FilmMoveRecord*>(record);
        // A whole-frame move is always one frame in the given direction.
        return Move(r->nDirection, 1) ? 1 : 0;
    }
    case ID_FilmMoveStep:
        return FilmMoveStep(record);
    case ID_SetFilmIndex:
        return SetFilmIndex(record);
    case ID_FilmEject:
        return FilmEject(record);
    case ID_Reset:
        if (!m_open)
            return Fail(kErrorNotOpen);
        // Returns to frame 0, taking move_ms per frame.
        Sleep(m_cfg.moveMs * m_frame);
        m_frame = 0;
        SaveState();
        return 1;
    case ID_AutoFocus:
        // The missing-holder error only once open; before that, not open.
        if (!m_open || !m_holderInserted)
            return Fail(m_open ? kDeviceErrorNoHolder1 : kErrorNotOpen);
        Sleep(m_cfg.moveMs);
        return 1;
    case ID_DoCalibration:
        if (!m_open)
            return Fail(kErrorNotOpen);
        Sleep(m_cfg.calibrationMs);
        // Calibration clears the request bit in the status.
        m_calibrationRequest = false;
        return 1;
    case ID_DminAlignment:
        // Only the checks: the film-base values stay as they were.
        if (!CheckHolder(true))
            return 0;
        return 1;
    case ID_DminAlignmentFilm:
        return DminAlignmentFilm(record);
    case ID_GetDmin: {
        if (!record)
            return Fail(kErrorBadParameter);
        // Three int16 gains as last measured, 100 each after a load.
        std::memcpy(record, m_dmin, sizeof m_dmin);
        return 1;
    }
    case ID_HolderPrepare:
        return m_open ? 1 : Fail(kErrorNotOpen);
    case ID_Scan:
        if (!record)
            return Fail(kErrorBadParameter);
        return Scan(static_cast<ScanParam*>(record)) ? 1 : 0;
    case ID_SetLogFolder:
        // A folder turns the device log on ("SimDevice.log" there), null turns it off.
        m_logFile = record ? (std::string(static_cast<const char*>(record)) + "/SimDevice.log") : std::string();
        return 1;
    case ID_SetWorkFolder:
        return 1;
    case ID_GetHardwareFlag:
        // 0 while a hardware error is simulated, without setting an error code.
        return m_hardwareError ? 0 : 1;
    case ID_GetHardwareError: {
        if (!record)
            return Fail(kErrorBadParameter);
        const int32_t v = m_hardwareError ? 1 : 0;
        std::memcpy(record, &v, sizeof v);
        return 1;
    }
    case ID_GetScanCount: {
        if (!record)
            return Fail(kErrorBadParameter);
        // Truncated to 32 bits.
        const int32_t v = static_cast<int32_t>(m_scanCount);
        std::memcpy(record, &v, sizeof v);
        return 1;
    }
    case ID_ClearScanCount:
        m_scanCount = 0;
        SaveState();
        return 1;
    case ID_UpdateFirmware:
        if (!record)
            return Fail(kErrorBadParameter);
        return WriteFirmware(static_cast<const uint8_t*>(record)) ? 1 : 0;
    case ID_UpdateFirmwareFile:
        return UpdateFirmwareFile(record);
    default:
        return Fail(kErrorBadParameter);
    }
}

// One lock for every call; Device has no locking of its own.
std::mutex g_deviceLock;
Device& TheDevice()
{
    // Created on first use and kept until the process ends.
    static Device device;
    return device;
}

}  // namespace
}  // namespace sim

// The library's one door: nothing thrown inside crosses it.
extern "C" __attribute__((visibility("default"))) uint8_t ScannerDeviceIO(int32_t command, void* record)
{
    // Takes the lock, runs the command and, with the log on, appends command, result and last
    // error; any exception gives 0 without setting an error code.
    try {
        std::lock_guard<std::mutex> lock(sim::g_deviceLock);
        sim::Device& device = sim::TheDevice();
        const uint8_t result = device.Call(command, record);
        if (!device.m_logFile.empty()) {
            if (FILE* f = std::fopen(device.m_logFile.c_str(), "a")) {
                // The error is shown only for failed calls; successful ones show 0.
                std::fprintf(f, "command %d -> %d (error 0x%x)\n", command, result, result ? 0 : device.LastError());
                std::fclose(f);
            }
        }
        return result;
    } catch (...) {
        return 0;
    }
}
