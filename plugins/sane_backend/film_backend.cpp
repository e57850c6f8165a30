// A small SANE backend of a film scanner, "quorinfilm", for testing front ends against real libsane:
// libsane's dll backend loads it as libsane-quorinfilm.so.1 (from LD_LIBRARY_PATH, named in
// dll.conf). It shows what film scanners offer through their options: film sources, a resolution
// list, geometry in millimetres, 8 and 16 bits, colour and grey, infrared either as a fourth
// interleaved sample or as a grey frame after the colour frame, a frame option with eject, focus
// with an autofocus button, and faults chosen by an option or its configuration file.
//
// Its picture is deterministic: the simulated scanner's landscape scene of the current frame with
// its dust specks, fibres and scratches, which block visible light and infrared alike, inside a
// frame of unexposed film (dense on a slide, the clear orange base on a negative). The same options
// give the same samples, so scans can be compared.
//
// Configuration, "quorinfilm.conf" in the first folder of SANE_CONFIG_DIR, lines "key value":
//   frames N          frames loaded in the six-frame holder (default 6); frames past them give
//                     SANE_STATUS_NO_DOCS at start
//   features LIST     of infrared,frame,eject,focus (default all); "none" for a plain film scanner
//   open-fault F      busy | denied: sane_open fails with that status
//   camera yes|first  a further device, "quorinfilm:camera", of type "video camera", after the
//                     scanner or before it
//   second yes        a second film scanner, "quorinfilm:1" (model "Second film scanner"), after
//                     the first
//   broken B          constraints: empty resolution and mode lists, an inverted geometry range;
//                     strings: device texts of 2000 characters
//   dust N            dust specks a frame (default 12)
//   log PATH          one line per start and button press, with the option values
//   state PATH        the frame under the scan head, kept between programs as a real holder is
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugins/sim/sim_scene.h"

// Marks the sane_quorinfilm_* entry points as C symbols visible outside the shared object, which
// is how libsane's dll backend finds them by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Positions in the holder: the frames setting, the frame option's range and the saved state are
// all bounded by this count.
constexpr int kHolderFrames = 6;
// Each frame position is 40 x 28 mm; the geometry ranges and the default scan area cover exactly
// this.
constexpr double kAreaW = 40.0, kAreaH = 28.0;          // mm, one frame position
// The 36 x 24 mm picture sits 2 mm in from the left and top of the position, leaving unexposed
// film around it; Sample maps every point through this window.
constexpr double kWinL = 2.0, kWinT = 2.0, kWinW = 36.0, kWinH = 24.0;  // the picture inside it

// Settings from the configuration file; ReadConfig resets every field to these defaults before
// each read, so a key removed from the file returns to its default at the next sane_init.
struct Config {
    int frames = kHolderFrames;
    bool infrared = true, frame = true, eject = true, focus = true;
    std::string openFault;
    bool camera = false, cameraFirst = false, second = false;
    bool brokenConstraints = false, brokenStrings = false;
    int dust = 12;
    std::string log;
    std::string state;
};
// Global and shared by every handle: the device list, the option descriptors and the checks in
// start all consult it.
Config g_cfg;

// Only the first entry of a colon-separated SANE_CONFIG_DIR is used: "/a:/b" gives
// "/a/quorinfilm.conf", and an unset or empty variable falls back to the system folder.
std::string ConfigPath()
{
    const char* dirs = std::getenv("SANE_CONFIG_DIR");
    std::string dir = dirs && *dirs ? std::string(dirs) : std::string("/etc/sane.d");
    const size_t colon = dir.find(':');
    if (colon != std::string::npos)
        dir.resize(colon);
    // An empty first entry (":/b") leaves dir empty after the cut, hence the second fallback here.
    return (dir.empty() ? std::string("/etc/sane.d") : dir) + "/quorinfilm.conf";
}

void ReadConfig()
{
    g_cfg = Config();
    FILE* f = std::fopen(ConfigPath().c_str(), "r");
    // No file means all defaults.
    if (!f)
        return;
    char line[1024];
    // A line longer than the buffer is read in pieces, each piece handled as a line of its own.
    while (std::fgets(line, sizeof line, f)) {
        std::string l(line);
        // Trailing newline, carriage return and spaces go, so "dust 5 " reads as 5.
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r' || l.back() == ' '))
            l.pop_back();
        if (l.empty() || l[0] == '#')
            continue;
        // The key is everything before the first space; a line with no space gets an empty value.
        const size_t sp = l.find(' ');
        const std::string key = l.substr(0, sp), value = sp == std::string::npos ? "" : l.substr(sp + 1);
        // frames is clamped to 0..6; atoi gives 0 for text that is not a number, which leaves the
        // holder empty.
        if (key == "frames")
            g_cfg.frames = std::clamp(std::atoi(value.c_str()), 0, kHolderFrames);
        else if (key == "features") {
            // Each feature is a substring test, so "none", or any list naming none of the four,
            // turns all of them off; order and separators do not matter.
            g_cfg.infrared = value.find("infrared") != std::string::npos;
            g_cfg.frame = value.find("frame") != std::string::npos;
            g_cfg.eject = value.find("eject") != std::string::npos;
            g_cfg.focus = value.find("focus") != std::string::npos;
        } else if (key == "open-fault")
            g_cfg.openFault = value;
        else if (key == "camera") {
            // "first" also counts as on; any other value turns the camera off.
            g_cfg.camera = value == "yes" || value == "first";
            g_cfg.cameraFirst = value == "first";
        } else if (key == "second")
            g_cfg.second = value == "yes";
        else if (key == "broken") {
            // Only one broken kind at a time: each value clears the other flag.
            g_cfg.brokenConstraints = value == "constraints";
            g_cfg.brokenStrings = value == "strings";
        } else if (key == "dust")
            g_cfg.dust = std::clamp(std::atoi(value.c_str()), 0, 1000);
        else if (key == "log")
            g_cfg.log = value;
        else if (key == "state")
            g_cfg.state = value;
    }
    std::fclose(f);
}

// Appends one line, opening and closing the file each time so nothing stays buffered between
// calls; without a log path, or when the file cannot be opened, nothing is written.
void Log(const std::string& text)
{
    if (g_cfg.log.empty())
        return;
    if (FILE* f = std::fopen(g_cfg.log.c_str(), "a")) {
        std::fprintf(f, "%s\n", text.c_str());
        std::fclose(f);
    }
}

// The frame under the head from the state file: no path, an unreadable file or a non-number give
// frame 1, and whatever the file holds is clamped to 1..6.
int LoadFrame()
{
    int frame = 1;
    if (FILE* f = g_cfg.state.empty() ? nullptr : std::fopen(g_cfg.state.c_str(), "r")) {
        if (std::fscanf(f, "%d", &frame) != 1)
            frame = 1;
        std::fclose(f);
    }
    return std::clamp(frame, 1, kHolderFrames);
}

// Overwrites the state file with the frame number; does nothing without a state path.
void SaveFrame(int frame)
{
    if (FILE* f = g_cfg.state.empty() ? nullptr : std::fopen(g_cfg.state.c_str(), "w")) {
        std::fprintf(f, "%d\n", frame);
        std::fclose(f);
    }
}

// --- devices
std::string g_longText(2000, 'Q');
// Name "0" is the default scanner; sane_init may point vendor, model and type at the long test
// text and later restore these values.
SANE_Device g_scanner = {"0", "Quorin", "Film test scanner", "film scanner"};
SANE_Device g_camera = {"camera", "Quorin", "Test camera", "video camera"};
SANE_Device g_second = {"1", "Quorin", "Second film scanner", "film scanner"};
// Room for up to three devices plus the null entry that ends a SANE device list.
const SANE_Device* g_list[4] = {nullptr, nullptr, nullptr, nullptr};

// --- options
enum Opt {
    // Option indices in descriptor order; index 0 is the option count the SANE standard puts
    // first, and kOptionCount is both the array size and the value reported for it.
    kNumOptions, kGroupMode, kMode, kDepth, kResolution, kSource, kInfrared, kInfraredFrame,
    kGroupGeometry, kTlX, kTlY, kBrX, kBrY,
    kGroupFilm, kFrame, kEject, kFocus, kAutofocus,
    kGroupTest, kFault,
    kOptionCount
};

const SANE_String_Const kModes[] = {"Color", "Gray", nullptr};
// An empty string list: with broken constraints the mode option accepts no value at all.
const SANE_String_Const kNoStrings[] = {nullptr};
const SANE_String_Const kSources[] = {"Flatbed", "Transparency Adapter", "Negative Film", nullptr};
const SANE_String_Const kFaults[] = {"None", "No documents", "Cover open", "Jammed", "Device busy", "Access denied",
                                     "I/O error", nullptr};
// SANE word lists start with their length: two depths follow, 8 and 16.
const SANE_Word kDepths[] = {2, 8, 16};
// Seven resolutions follow the count.
const SANE_Word kResolutions[] = {7, 75, 150, 300, 600, 1200, 2400, 4000};
// Length zero: an empty resolution list, so every resolution is refused.
const SANE_Word kNoWords[] = {0};
// Geometry ranges in SANE fixed point (16.16): SANE_FIX(40.0) is 2621440; quant 0 allows any value
// in range.
const SANE_Range kRangeX = {0, SANE_FIX(kAreaW), 0};
const SANE_Range kRangeY = {0, SANE_FIX(kAreaH), 0};
// Minimum above maximum; control_option orders the bounds before clamping, and start refuses a
// scan whose right edge is not right of its left edge.
const SANE_Range kInverted = {SANE_FIX(kAreaW), 0, 0};
// Frames 1..6 in whole steps.
const SANE_Range kFrames = {1, kHolderFrames, 1};
const SANE_Range kFocusRange = {0, 1000, 1};

// One open handle: the descriptors, the option values as the backend stores them (strings in fixed
// buffers whose sizes are the option sizes, numbers as SANE words, geometry in fixed point), and
// the state of a scan in progress.
struct Scanner {
    SANE_Option_Descriptor opt[kOptionCount];
    // The buffer's size is the mode option's size, so a set value must fit with its terminator.
    char mode[16] = "Color";
    char source[32] = "Transparency Adapter";
    char fault[32] = "None";
    // Switches are stored as SANE_TRUE/SANE_FALSE words so get and set copy them like integers.
    SANE_Word depth = 8, resolution = 300, infrared = SANE_FALSE, infraredFrame = SANE_FALSE;
    SANE_Word tlx = 0, tly = 0, brx = SANE_FIX(kAreaW), bry = SANE_FIX(kAreaH);
    SANE_Word frame = 1, focus = 500;

    // Scan state.
    bool scanning = false;  // between the first start and the end of the last frame
    int frameNo = 0;        // 0 the picture, 1 the infrared frame
    // True from each sane_start until sane_read reports the end of that frame with EOF.
    bool frameOpen = false;
    // Fixed at start for the open frame; sane_get_parameters returns these while a scan runs.
    SANE_Parameters params{};
    // Next line of the open frame to make.
    int line = 0;
    std::vector<uint8_t> lineData;
    // Read position inside lineData; at its end the next line is made.
    size_t lineAt = 0;
    // Set by sane_cancel, possibly from another thread; cleared by the next start or option call.
    std::atomic<bool> cancelled{false};
    // The frame being scanned, set up at the first start.
    sim::Texture scene;
    // Frame number the scene and defects were built for; -1 so the first start always builds them.
    int sceneFrame = -1;
    std::vector<sim::Defect> defects;
    // Decided at the first start of a scan from the mode, source and infrared options; the
    // separate infrared frame reuses them.
    bool interleaved = false, separate = false, colour = true, negative = false;
};

// Builds every descriptor from scratch from the current configuration; it runs once per open, so a
// changed configuration reaches handles opened after the next sane_init.
void Describe(Scanner& s)
{
    for (SANE_Option_Descriptor& d : s.opt) {
        // Reset to zero (null names, no constraint, SANE_UNIT_NONE) before the softly settable
        // default capabilities.
        d = SANE_Option_Descriptor();
        d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    }
    // Group entries carry only a title, with empty name and description and no capabilities.
    auto group = [&](int i, const char* title) {
        s.opt[i].title = title;
        s.opt[i].type = SANE_TYPE_GROUP;
        s.opt[i].cap = 0;
        s.opt[i].name = "";
        s.opt[i].desc = "";
    };
    auto set = [&](int i, const char* name, const char* title, SANE_Value_Type type, SANE_Unit unit, SANE_Int size) {
        s.opt[i].name = name;
        s.opt[i].title = title;
        // With broken strings every description becomes the 2000-character text.
        s.opt[i].desc = g_cfg.brokenStrings ? g_longText.c_str() : title;
        s.opt[i].type = type;
        s.opt[i].unit = unit;
        s.opt[i].size = size;
    };
    // The option count is read-only (SOFT_DETECT without SOFT_SELECT) and nameless.
    s.opt[kNumOptions].name = "";
    s.opt[kNumOptions].title = SANE_TITLE_NUM_OPTIONS;
    s.opt[kNumOptions].desc = SANE_DESC_NUM_OPTIONS;
    s.opt[kNumOptions].type = SANE_TYPE_INT;
    s.opt[kNumOptions].size = sizeof(SANE_Word);
    s.opt[kNumOptions].cap = SANE_CAP_SOFT_DETECT;
    group(kGroupMode, "Scan mode");
    set(kMode, SANE_NAME_SCAN_MODE, "Mode", SANE_TYPE_STRING, SANE_UNIT_NONE, sizeof s.mode);
    s.opt[kMode].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    s.opt[kMode].constraint.string_list = g_cfg.brokenConstraints ? kNoStrings : kModes;
    set(kDepth, SANE_NAME_BIT_DEPTH, "Depth", SANE_TYPE_INT, SANE_UNIT_BIT, sizeof(SANE_Word));
    s.opt[kDepth].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    s.opt[kDepth].constraint.word_list = kDepths;
    set(kResolution, SANE_NAME_SCAN_RESOLUTION, "Resolution", SANE_TYPE_INT, SANE_UNIT_DPI, sizeof(SANE_Word));
    s.opt[kResolution].constraint_type = SANE_CONSTRAINT_WORD_LIST;
    s.opt[kResolution].constraint.word_list = g_cfg.brokenConstraints ? kNoWords : kResolutions;
    set(kSource, SANE_NAME_SCAN_SOURCE, "Source", SANE_TYPE_STRING, SANE_UNIT_NONE, sizeof s.source);
    s.opt[kSource].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    s.opt[kSource].constraint.string_list = kSources;
    set(kInfrared, "infrared", "Infrared", SANE_TYPE_BOOL, SANE_UNIT_NONE, sizeof(SANE_Word));
    set(kInfraredFrame, "infrared-frame", "Infrared as a frame of its own", SANE_TYPE_BOOL, SANE_UNIT_NONE,
        sizeof(SANE_Word));
    // Without the infrared feature both infrared switches stay listed but inactive, so
    // control_option refuses them.
    if (!g_cfg.infrared)
        s.opt[kInfrared].cap = s.opt[kInfraredFrame].cap = SANE_CAP_INACTIVE | SANE_CAP_SOFT_DETECT;

    group(kGroupGeometry, "Geometry");
    // The inverted range goes to tl-x and br-x only (even k); both Y options keep the 0..28 mm
    // range.
    const SANE_Range* rx = g_cfg.brokenConstraints ? &kInverted : &kRangeX;
    const int ids[4] = {kTlX, kTlY, kBrX, kBrY};
    const char* names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
    for (int k = 0; k < 4; ++k) {
        set(ids[k], names[k], names[k], SANE_TYPE_FIXED, SANE_UNIT_MM, sizeof(SANE_Word));
        s.opt[ids[k]].constraint_type = SANE_CONSTRAINT_RANGE;
        s.opt[ids[k]].constraint.range = k % 2 == 0 ? rx : &kRangeY;
    }

    group(kGroupFilm, "Film");
    set(kFrame, "frame", "Frame", SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word));
    s.opt[kFrame].constraint_type = SANE_CONSTRAINT_RANGE;
    s.opt[kFrame].constraint.range = &kFrames;
    set(kEject, "eject", "Eject", SANE_TYPE_BUTTON, SANE_UNIT_NONE, 0);
    set(kFocus, SANE_NAME_FOCUS, "Focus", SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word));
    s.opt[kFocus].constraint_type = SANE_CONSTRAINT_RANGE;
    s.opt[kFocus].constraint.range = &kFocusRange;
    set(kAutofocus, SANE_NAME_AUTOFOCUS, "Autofocus", SANE_TYPE_BUTTON, SANE_UNIT_NONE, 0);
    // The focus feature governs both the focus value and the autofocus button; options of a
    // missing feature stay listed but inactive.
    const bool have[4] = {g_cfg.frame, g_cfg.eject, g_cfg.focus, g_cfg.focus};
    const int film[4] = {kFrame, kEject, kFocus, kAutofocus};
    for (int k = 0; k < 4; ++k)
        if (!have[k])
            s.opt[film[k]].cap |= SANE_CAP_INACTIVE;

    group(kGroupTest, "Test");
    set(kFault, "fault", "Fault at the next start", SANE_TYPE_STRING, SANE_UNIT_NONE, sizeof s.fault);
    s.opt[kFault].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    s.opt[kFault].constraint.string_list = kFaults;
}

// One line of the current option values for the log, geometry in millimetres with two decimals.
std::string Values(const Scanner& s)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "mode=%s depth=%d resolution=%d source=%s infrared=%d infrared-frame=%d area=%.2f,%.2f,%.2f,%.2f "
                  "frame=%d focus=%d",
                  s.mode, s.depth, s.resolution, s.source, s.infrared, s.infraredFrame, SANE_UNFIX(s.tlx),
                  SANE_UNFIX(s.tly), SANE_UNFIX(s.brx), SANE_UNFIX(s.bry), s.frame, s.focus);
    return text;
}

// Exact, case-sensitive match against a null-terminated list; an empty list rejects every value.
bool InList(const SANE_String_Const* list, const char* value)
{
    for (int i = 0; list[i]; ++i)
        if (std::strcmp(list[i], value) == 0)
            return true;
    return false;
}

// --- the picture
int Pixels(SANE_Word from, SANE_Word to, int dpi)
{
    // Millimetres to pixels at the resolution, rounded and at least 1: 36 mm at 300 dpi is 36 /
    // 25.4 * 300 = 425.2, so 425; a zero or reversed area gives 1.
    return std::max(1, static_cast<int>(std::lround((SANE_UNFIX(to) - SANE_UNFIX(from)) / 25.4 * dpi)));
}

// Bytes per sample come from the depth (8 gives 1, 16 gives 2). The infrared frame and grey mode
// give grey frames; colour is RGB with three samples, or four when infrared is interleaved, still
// labelled RGB. Frame 0 of a scan with separate infrared has last_frame false, which makes the
// front end start again for frame 1.
SANE_Parameters Parameters(const Scanner& s, int frameNo)
{
    SANE_Parameters p{};
    const int bytes = s.depth / 8;
    p.pixels_per_line = Pixels(s.tlx, s.brx, s.resolution);
    p.lines = Pixels(s.tly, s.bry, s.resolution);
    p.depth = s.depth;
    // Infrared needs both the option and the configured feature.
    const bool ir = s.infrared && g_cfg.infrared;
    if (frameNo == 1 || !s.colour) {
        p.format = SANE_FRAME_GRAY;
        p.bytes_per_line = p.pixels_per_line * bytes;
    } else {
        p.format = SANE_FRAME_RGB;
        // Example: 472 pixels at 16 bits with interleaved infrared give 472 * 2 * 4 = 3776 bytes a
        // line.
        p.bytes_per_line = p.pixels_per_line * bytes * (s.interleaved ? 4 : 3);
    }
    // Last unless infrared still follows as a grey frame of its own.
    p.last_frame = frameNo == 1 || !ir || s.interleaved ? SANE_TRUE : SANE_FALSE;
    return p;
}

// Light through the film at a point (mm on the frame): linear RGB and infrared, 0..1.
void Sample(const Scanner& s, double xmm, double ymm, double dpi, double rgb[3], double& ir)
{
    // Colour negative film: the orange mask passes much less blue than red, and the density grows
    // with the logarithm of the exposure (a little more steeply for blue).
    static const double kBase[3] = {0.79, 0.37, 0.22};
    static const double kGamma[3] = {0.60, 0.62, 0.66};
    // Everything starts dark: outside the window on a slide, visible light and infrared both stay
    // 0.
    rgb[0] = rgb[1] = rgb[2] = ir = 0.0;
    // u and v are fractions across the 36 x 24 mm window; only 0 <= u, v < 1 is picture.
    const double u = (xmm - kWinL) / kWinW, v = (ymm - kWinT) / kWinH;
    if (u < 0 || u >= 1 || v < 0 || v >= 1) {
        // Around the picture, visible light meets unexposed film: dense on a slide, the bare
        // orange base on a negative. The infrared stays dark there, so the frame edges show in it.
        if (s.negative)
            for (int c = 0; c < 3; ++c)
                rgb[c] = kBase[c];
        return;
    }
    const sim::Texture& t = s.scene;
    // Nearest texel, clamped to the texture.
    const int tx = std::clamp(static_cast<int>(u * t.width), 0, t.width - 1);
    const int ty = std::clamp(static_cast<int>(v * t.height), 0, t.height - 1);
    for (int c = 0; c < 3; ++c)
        rgb[c] = t.rgb[(static_cast<size_t>(ty) * t.width + tx) * 3 + c] / 4095.0;
    if (s.negative) {
        for (int c = 0; c < 3; ++c) {
            // Brighter scene gives denser film: scene 1.0 on red gives density 0.6 * 2.7 = 1.62
            // and transmission 0.79 * 10^-1.62, about 0.019; scene light below 0.002 gives density
            // 0 and the bare base.
            const double density = std::clamp(kGamma[c] * (std::log10(std::max(rgb[c], 0.002)) + 2.7), 0.0, 2.2);
            rgb[c] = kBase[c] * std::pow(10.0, -density);
        }
    }
    // Clear infrared inside the picture, so only defects change it.
    ir = 0.85;
    // Defects block light and infrared where they lie; a pixel is half covered at their edge.
    const double xin = xmm / 25.4, yin = ymm / 25.4, half = 0.5 / dpi;
    for (const sim::Defect& d : s.defects) {
        double dist = 1e30;
        for (size_t i = 0; i < d.xs.size(); ++i) {
            // Defect points are relative to the picture window, so the window's offset is added.
            const double ax = d.xs[i] + kWinL / 25.4, ay = d.ys[i] + kWinT / 25.4;
            // A single-point defect, or a polyline's first point, is measured as a point; each
            // later point measures to the segment from the previous one, with its projection
            // clamped to that segment.
            if (i == 0 || d.xs.size() == 1) {
                dist = std::min(dist, std::hypot(xin - ax, yin - ay));
                continue;
            }
            const double bx = d.xs[i - 1] + kWinL / 25.4, by = d.ys[i - 1] + kWinT / 25.4;
            const double dx = ax - bx, dy = ay - by, len2 = dx * dx + dy * dy;
            const double k = len2 > 0 ? std::clamp(((xin - bx) * dx + (yin - by) * dy) / len2, 0.0, 1.0) : 0.0;
            dist = std::min(dist, std::hypot(xin - (bx + k * dx), yin - (by + k * dy)));
        }
        const double r = d.width / 2;
        if (dist > r + half)
            continue;
        // Full cover more than half a pixel inside the edge, half cover within half a pixel of it;
        // an opacity of 1 at full cover makes the sample 0.
        const double cover = dist < r - half ? 1.0 : 0.5;
        for (int c = 0; c < 3; ++c)
            rgb[c] *= 1.0 - d.opacity * cover;
        ir *= 1.0 - d.irOpacity * cover;
    }
}

// Clamps to 0..1 and applies a 1/2.2 gamma: linear 0.5 gives 0.730, so 186 at 8 bits or about
// 47820 at 16.
void PutSample(uint8_t* at, int depth, double linear)
{
    const double v = std::pow(std::clamp(linear, 0.0, 1.0), 1.0 / 2.2);
    if (depth == 8) {
        *at = static_cast<uint8_t>(std::lround(v * 255));
    } else {
        const uint16_t w = static_cast<uint16_t>(std::lround(v * 65535));
        // 16-bit samples go out in host byte order, as SANE expects of 16-bit frames.
        std::memcpy(at, &w, 2);  // host order
    }
}

// Makes one line of the open frame into lineData, sampling each pixel at its centre in millimetres
// from the area's top-left corner, and rewinds lineAt so sane_read copies it from the start.
void MakeLine(Scanner& s)
{
    const SANE_Parameters& p = s.params;
    // Sized from the frame's parameters, so its length is exactly what sane_read must deliver per
    // line.
    s.lineData.assign(static_cast<size_t>(p.bytes_per_line), 0);
    const int bytes = s.depth / 8;
    const double dpi = s.resolution;
    const double ymm = SANE_UNFIX(s.tly) + (s.line + 0.5) * 25.4 / dpi;
    // Samples per pixel: 1 for grey, 3 for RGB, 4 with interleaved infrared; the infrared frame is
    // grey and takes 1.
    const int samples = p.format == SANE_FRAME_GRAY ? 1 : s.interleaved ? 4 : 3;
    for (int x = 0; x < p.pixels_per_line; ++x) {
        const double xmm = SANE_UNFIX(s.tlx) + (x + 0.5) * 25.4 / dpi;
        double rgb[3], ir;
        Sample(s, xmm, ymm, dpi, rgb, ir);
        // Pixel x starts at x * samples * bytes; at 16 bits interleaved, pixel 2 starts at byte
        // 16.
        uint8_t* out = s.lineData.data() + static_cast<size_t>(x) * samples * bytes;
        if (s.frameNo == 1) {
            PutSample(out, s.depth, ir);
        } else if (samples == 1) {
            // Grey mode weights the linear RGB with the Rec. 709 luminance coefficients before
            // encoding.
            PutSample(out, s.depth, 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]);
        } else {
            for (int c = 0; c < 3; ++c)
                PutSample(out + c * bytes, s.depth, rgb[c]);
            if (samples == 4)
                PutSample(out + 3 * bytes, s.depth, ir);
        }
    }
    s.lineAt = 0;
}

// The fault option's text turned into the status start returns; "None" or any unknown text means
// no fault.
SANE_Status FaultStatus(const std::string& f)
{
    if (f == "No documents") return SANE_STATUS_NO_DOCS;
    if (f == "Cover open") return SANE_STATUS_COVER_OPEN;
    if (f == "Jammed") return SANE_STATUS_JAMMED;
    if (f == "Device busy") return SANE_STATUS_DEVICE_BUSY;
    if (f == "Access denied") return SANE_STATUS_ACCESS_DENIED;
    if (f == "I/O error") return SANE_STATUS_IO_ERROR;
    return SANE_STATUS_GOOD;
}

}  // namespace

// Reads the configuration again on each call and rebuilds the device list, so a changed file takes
// effect at the next sane_init; the authorisation callback is ignored.
EXPORT SANE_Status sane_quorinfilm_init(SANE_Int* version, SANE_Auth_Callback)
{
    if (version)
        *version = SANE_VERSION_CODE(1, 0, 1);
    ReadConfig();
    if (g_cfg.brokenStrings) {
        // Broken strings point vendor, model and type all at the long text; the other branch
        // restores them in case an earlier init changed them.
        g_scanner.vendor = g_scanner.model = g_scanner.type = g_longText.c_str();
    } else {
        g_scanner = {"0", "Quorin", "Film test scanner", "film scanner"};
    }
    // With camera "first" it heads the list; otherwise it follows the scanner and any second
    // scanner, and the list always ends with a null entry.
    size_t n = 0;
    if (g_cfg.cameraFirst)
        g_list[n++] = &g_camera;
    g_list[n++] = &g_scanner;
    if (g_cfg.second)
        g_list[n++] = &g_second;
    if (g_cfg.camera && !g_cfg.cameraFirst)
        g_list[n++] = &g_camera;
    g_list[n] = nullptr;
    return SANE_STATUS_GOOD;
}

// Nothing to release: handles are freed by sane_close.
EXPORT void sane_quorinfilm_exit(void) {}

// The same static list every time; the local-only flag is ignored.
EXPORT SANE_Status sane_quorinfilm_get_devices(const SANE_Device*** list, SANE_Bool)
{
    *list = g_list;
    return SANE_STATUS_GOOD;
}

// Null or empty names open the default device; "0" and "camera" always open, "1" only with the
// second scanner, any other name is INVAL. Every accepted name gets the same film scanner. The
// open fault comes after the name check, then a fresh handle gets its descriptors and the saved
// frame.
EXPORT SANE_Status sane_quorinfilm_open(SANE_String_Const name, SANE_Handle* handle)
{
    if (name && *name && std::strcmp(name, "0") != 0 && std::strcmp(name, "camera") != 0 &&
        !(g_cfg.second && std::strcmp(name, "1") == 0))
        return SANE_STATUS_INVAL;
    if (g_cfg.openFault == "busy")
        return SANE_STATUS_DEVICE_BUSY;
    if (g_cfg.openFault == "denied")
        return SANE_STATUS_ACCESS_DENIED;
    auto* s = new Scanner;
    Describe(*s);
    s->frame = LoadFrame();
    *handle = s;
    return SANE_STATUS_GOOD;
}

EXPORT void sane_quorinfilm_close(SANE_Handle handle)
{
    delete static_cast<Scanner*>(handle);
}

// Null for indices out of range, which ends a front end's walk over the options.
EXPORT const SANE_Option_Descriptor* sane_quorinfilm_get_option_descriptor(SANE_Handle handle, SANE_Int n)
{
    auto* s = static_cast<Scanner*>(handle);
    return n >= 0 && n < kOptionCount ? &s->opt[n] : nullptr;
}

// Refuses out-of-range indices, groups and inactive options first. GET copies the value out; SET
// of a button only acts; SET of a string must fit its buffer and be in its list; SET of a number
// is checked against its constraint. info reports RELOAD_PARAMS after any number and after the
// mode, and INEXACT when a range value was clamped.
EXPORT SANE_Status sane_quorinfilm_control_option(SANE_Handle handle, SANE_Int n, SANE_Action action, void* value,
                                                  SANE_Int* info)
{
    auto* s = static_cast<Scanner*>(handle);
    if (info)
        *info = 0;
    if (n < 0 || n >= kOptionCount || s->opt[n].type == SANE_TYPE_GROUP || !SANE_OPTION_IS_ACTIVE(s->opt[n].cap))
        return SANE_STATUS_INVAL;
    // A pending cancel ends the scan here too, so options can be set after a cancelled scan
    // without another start.
    if (s->cancelled.exchange(false))
        s->frameOpen = s->scanning = false;
    // Reading is allowed during a scan; changing is not, since start fixed the parameters.
    if (s->scanning && action == SANE_ACTION_SET_VALUE)
        return SANE_STATUS_DEVICE_BUSY;
    // Option indices mapped to their storage; indices left null are groups, buttons or the count.
    SANE_Word* words[kOptionCount] = {};
    words[kDepth] = &s->depth;
    words[kResolution] = &s->resolution;
    words[kInfrared] = &s->infrared;
    words[kInfraredFrame] = &s->infraredFrame;
    words[kTlX] = &s->tlx;
    words[kTlY] = &s->tly;
    words[kBrX] = &s->brx;
    words[kBrY] = &s->bry;
    words[kFrame] = &s->frame;
    words[kFocus] = &s->focus;
    char* strings[kOptionCount] = {};
    strings[kMode] = s->mode;
    strings[kSource] = s->source;
    strings[kFault] = s->fault;
    if (action == SANE_ACTION_GET_VALUE) {
        if (!value)
            return SANE_STATUS_INVAL;
        if (n == kNumOptions) {
            *static_cast<SANE_Word*>(value) = kOptionCount;
        } else if (words[n]) {
            *static_cast<SANE_Word*>(value) = *words[n];
        } else if (strings[n]) {
            // Copies the whole buffer of the option's size, terminator and the bytes after it
            // included, so the front end's buffer must be that large.
            std::memcpy(value, strings[n], static_cast<size_t>(s->opt[n].size));
        } else {
            return SANE_STATUS_INVAL;
        }
        return SANE_STATUS_GOOD;
    }
    // Only get and set are served: SANE_ACTION_SET_AUTO, any other action and setting the count
    // are INVAL.
    if (action != SANE_ACTION_SET_VALUE || n == kNumOptions)
        return SANE_STATUS_INVAL;
    // Buttons ignore value; autofocus sets focus to a fixed 420 and both log the current values,
    // but eject does not change the frame.
    if (n == kEject || n == kAutofocus) {
        if (n == kAutofocus)
            s->focus = 420;
        Log(std::string(n == kEject ? "eject " : "autofocus ") + Values(*s));
        return SANE_STATUS_GOOD;
    }
    if (!value)
        return SANE_STATUS_INVAL;
    if (strings[n]) {
        const char* v = static_cast<const char*>(value);
        // strnlen is bounded by the buffer: a value with no terminator inside the size, or exactly
        // the size long, is too long; the mode, of size 16, takes up to 15 characters.
        const size_t len = strnlen(v, static_cast<size_t>(s->opt[n].size));
        if (len >= static_cast<size_t>(s->opt[n].size) || !InList(s->opt[n].constraint.string_list, v))
            return SANE_STATUS_INVAL;
        std::memcpy(strings[n], v, len + 1);
        // Among strings only the mode asks for a parameter reload; source and fault do not.
        if (info && n == kMode)
            *info |= SANE_INFO_RELOAD_PARAMS;
        return SANE_STATUS_GOOD;
    }
    // Numbers come as one SANE word; geometry stays in fixed point and is checked against
    // fixed-point ranges directly.
    SANE_Word w = *static_cast<const SANE_Word*>(value);
    const SANE_Option_Descriptor& d = s->opt[n];
    if (d.type == SANE_TYPE_BOOL) {
        if (w != SANE_TRUE && w != SANE_FALSE)
            return SANE_STATUS_INVAL;
    } else if (d.constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* r = d.constraint.range;
        // Bounds are ordered so the inverted range still clamps: setting tl-x to SANE_FIX(50)
        // stores 2621440 (40 mm) and reports INEXACT.
        const SANE_Word lo = std::min(r->min, r->max), hi = std::max(r->min, r->max);
        if (w < lo || w > hi) {
            w = std::clamp(w, lo, hi);
            if (info)
                *info |= SANE_INFO_INEXACT;
        }
    } else if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* list = d.constraint.word_list;
        bool found = false;
        // list[0] is the count: 600 is found among the resolutions; 500, or any value against the
        // empty list, is INVAL, with no rounding to the nearest.
        for (int i = 1; i <= list[0]; ++i)
            found = found || list[i] == w;
        if (!found)
            return SANE_STATUS_INVAL;
    }
    *words[n] = w;
    // Saved at once, as a holder keeps its position; no check against the loaded frames here, that
    // waits for start.
    if (n == kFrame)
        SaveFrame(w);
    if (info)
        *info |= SANE_INFO_RELOAD_PARAMS;
    return SANE_STATUS_GOOD;
}

// During a scan, the parameters fixed at start; otherwise a throwaway Scanner with the relevant
// current values predicts frame 0 of the next scan, using the same colour and interleaving rule as
// start.
EXPORT SANE_Status sane_quorinfilm_get_parameters(SANE_Handle handle, SANE_Parameters* params)
{
    auto* s = static_cast<Scanner*>(handle);
    if (!params)
        return SANE_STATUS_INVAL;
    if (s->frameOpen || s->scanning) {
        *params = s->params;
    } else {
        Scanner look;  // the next scan's parameters, from the current values
        look.depth = s->depth;
        look.resolution = s->resolution;
        look.tlx = s->tlx, look.tly = s->tly, look.brx = s->brx, look.bry = s->bry;
        look.infrared = s->infrared;
        look.colour = std::strcmp(s->mode, "Color") == 0;
        look.interleaved = look.colour && s->infrared && !s->infraredFrame && g_cfg.infrared;
        *params = Parameters(look, 0);
    }
    return SANE_STATUS_GOOD;
}

// The first start of a scan logs, checks faults, builds the frame's scene and decides colour, film
// type and infrared layout; a start after a non-last frame only opens the next frame. Every start
// computes the parameters of the frame now due and rewinds the line counters.
EXPORT SANE_Status sane_quorinfilm_start(SANE_Handle handle)
{
    auto* s = static_cast<Scanner*>(handle);
    if (s->cancelled.exchange(false))
        s->frameOpen = s->scanning = false;  // a cancelled scan starts afresh
    // A frame not yet read to EOF cannot be started again.
    if (s->frameOpen)
        return SANE_STATUS_DEVICE_BUSY;
    if (!s->scanning) {
        Log("start " + Values(*s));
        // The fault option stays set, so every start fails with it until it is set back to None.
        const SANE_Status fault = FaultStatus(s->fault);
        if (fault != SANE_STATUS_GOOD)
            return fault;
        // Frames past the configured count are empty slots: frame 5 with "frames 4" gives NO_DOCS.
        // Without the frame feature the frame option is ignored and frame 1 is scanned.
        if (g_cfg.frame && s->frame > g_cfg.frames)
            return SANE_STATUS_NO_DOCS;
        // Only with broken constraints is a non-positive width refused; otherwise Pixels turns
        // such an area into one pixel.
        if (g_cfg.brokenConstraints && s->brx <= s->tlx)
            return SANE_STATUS_INVAL;
        const int frame = g_cfg.frame ? s->frame : 1;
        // Scene and defects depend only on the frame number, so repeated scans of a frame reuse
        // them and give the same samples.
        if (s->sceneFrame != frame) {
            // A 768 x 512 landscape whose seed is a fixed base plus the frame number.
            s->scene = sim::MakeProceduralScene("landscape", 0x5eed0000ULL + frame, 768, 512);
            s->defects = sim::MakeDefects(sim::Mix64(0xf11f0000ULL + frame), kWinW / 25.4, kWinH / 25.4, g_cfg.dust);
            s->sceneFrame = frame;
        }
        s->colour = std::strcmp(s->mode, "Color") == 0;
        s->negative = std::strcmp(s->source, "Negative Film") == 0;
        const bool ir = s->infrared && g_cfg.infrared;
        // Interleaving needs colour and infrared without the separate-frame option; grey with
        // infrared always gets a separate frame.
        s->interleaved = ir && s->colour && !s->infraredFrame;
        s->separate = ir && !s->interleaved;
        s->scanning = true;
        s->frameNo = 0;
    }
    // Computed after the first-start block so the infrared frame gets its grey parameters.
    s->params = Parameters(*s, s->frameNo);
    s->line = 0;
    s->lineData.clear();
    s->lineAt = 0;
    s->frameOpen = true;
    return SANE_STATUS_GOOD;
}

// Fills the buffer across line boundaries, making lines on demand, until it is full or the frame's
// last line is copied. A call that copies nothing closes the frame with EOF and moves on to the
// infrared frame or ends the scan. Example: 425 RGB pixels at 8 bits are 1275 bytes a line; a
// 4096-byte read gets three lines and 271 bytes of the fourth.
EXPORT SANE_Status sane_quorinfilm_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    auto* s = static_cast<Scanner*>(handle);
    *length = 0;
    // While cancelled every read fails with CANCELLED; the flag is cleared only by the next start
    // or option call.
    if (s->cancelled)
        return SANE_STATUS_CANCELLED;
    // No open frame: EOF at once.
    if (!s->frameOpen)
        return SANE_STATUS_EOF;
    SANE_Int done = 0;
    while (done < maxLength) {
        if (s->lineAt >= s->lineData.size()) {
            if (s->line >= s->params.lines)
                break;
            MakeLine(*s);
            ++s->line;
        }
        // Take what is left of the line or what still fits, whichever is less.
        const size_t take = std::min<size_t>(s->lineData.size() - s->lineAt, static_cast<size_t>(maxLength - done));
        std::memcpy(data + done, s->lineData.data() + s->lineAt, take);
        s->lineAt += take;
        done += static_cast<SANE_Int>(take);
    }
    if (done == 0) {
        // The frame is over; after the last one the scan is.
        s->frameOpen = false;
        if (s->params.last_frame)
            s->scanning = false;
        else
            ++s->frameNo;
        return SANE_STATUS_EOF;
    }
    *length = done;
    return SANE_STATUS_GOOD;
}

// The scan state itself is reset by the next start or control_option, which find the flag set.
EXPORT void sane_quorinfilm_cancel(SANE_Handle handle)
{
    // May come from another thread while sane_read runs: only the flag is touched here.
    static_cast<Scanner*>(handle)->cancelled = true;
}

// Only blocking reads are offered.
EXPORT SANE_Status sane_quorinfilm_set_io_mode(SANE_Handle, SANE_Bool nonBlocking)
{
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

// No file descriptor to select on.
EXPORT SANE_Status sane_quorinfilm_get_select_fd(SANE_Handle, SANE_Int*)
{
    return SANE_STATUS_UNSUPPORTED;
}
