// quorin-cli op ...: the noise, impulse, sharpening, resampling and infrared dust filters on raw
// files of the given geometry.
//
//   op nr       --intensity N       (plus --in P --out P --width W --height H [--bits 8|16])
//   op median
//   op unsharp  --dpi N
//   op resize   --sx X --sy Y [--channels 1|3]   (prints the new size "WxH")
//   op isdr     --ir P --dpi N --film-class 1|2|4 [--rect L,T,R,B] [--dump-prefix P]
//               (runs the infrared-area search and statistics first; --rect bounds the cleaning;
//               prints "bands N")
//   op ircrop   --ir P [--dpi N] [--film-class 1|2|4]   (no --out; prints "L,T,R,B" and the statistics)
//   op rotate   [--turn left|right|half|mirror-lr|mirror-tb] [--channels 1|3]
//               (default: the prescan's quarter turn counter-clockwise; prints the new size "WxH")
//   op orient   --grid a,b,c,d,e,f,g,h,i [--channels 1|3]
//               (the scan's one change that brings a file in line with a 3 x 3 orientation grid,
//               rows top to bottom; prints the change and the new size "WxH")
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <filesystem>

#include "app/startup.h"
#include "pipeline/raw_ops.h"
#include "pipeline/scan_rules.h"
#include "cli/cli.h"
#include "imageproc/dust_removal.h"
#include "imageproc/filter_bands.h"
#include "imageproc/filter_median.h"
#include "imageproc/filter_noise.h"
#include "imageproc/filter_resize.h"
#include "imageproc/filter_unsharp.h"
#include "imageproc/ip_common.h"
#include "imageproc/raw_file.h"

namespace {

// --threads N (0: one per core) sets the filter threads, for benchmarks against single-threaded peers.
const std::vector<std::string> kRawOptions = {"in", "out", "width", "height", "bits", "threads"};

void CheckOptions(const CliArgs& a, const std::vector<std::string>& more, bool withOut = true)
{
    std::set<std::string> known(kRawOptions.begin(), kRawOptions.end());
    if (!withOut)
        known.erase("out");
    known.insert(more.begin(), more.end());
    CliCheckOptions(a, known);
}

// RawGeometry from --width, --height and --bits (default 16); the shared buffer as in the program.
void PrepareRaw(const CliArgs& a, int channels)
{
    CliSetRawGeometry(a, channels);
    IPSetFilterThreads(CliIntOr(a, "threads", 0, 0, 64));
    if (!SharedWorkBuffer)
        AllocateWorkBuffer();
}

double CliScale(const CliArgs& a, const std::string& name)
{
    const std::string text = CliRequire(a, name);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0)
        throw CliError{"--" + name + ": not a positive number: " + text, 2};
    return v;
}

void Check(bool ok, const char* what)
{
    if (!ok)
        throw CliError{std::string(what) + " failed", 1};
}

int OpNoise(const CliArgs& a)
{
    CheckOptions(a, {"intensity"});
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    const int intensity = CliInt(a, "intensity", -1000000, 1000000);
    PrepareRaw(a, 3);
    Check(NoiseReduction(in.c_str(), out.c_str(), intensity), "noise reduction");
    return 0;
}

int OpMedian(const CliArgs& a)
{
    CheckOptions(a, {});
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    PrepareRaw(a, 3);
    Check(MedianFilter(in.c_str(), out.c_str()), "median filter");
    return 0;
}

int OpUnsharp(const CliArgs& a)
{
    CheckOptions(a, {"dpi"});
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    const int dpi = CliInt(a, "dpi", 1, 1000000);
    PrepareRaw(a, 3);
    Check(UnsharpMask(in.c_str(), out.c_str(), dpi), "unsharp mask");
    return 0;
}

int OpResize(const CliArgs& a)
{
    CheckOptions(a, {"sx", "sy", "channels"});
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    const double sx = CliScale(a, "sx"), sy = CliScale(a, "sy");
    const int channels = CliIntOr(a, "channels", 3, 1, 3);
    if (channels != 1 && channels != 3)
        throw CliError{"--channels must be 1 or 3", 2};
    PrepareRaw(a, channels);
    const int newWidth = ResizedLength(RawGeometry().width, sx), newHeight = ResizedLength(RawGeometry().height, sy);
    uint64_t bytes = 0;
    if (newWidth < 1 || newHeight < 1)
        throw CliError{"the scale gives no pixels or more than " + std::to_string(IP_RESIZE_MAX_LENGTH) +
                           " per side",
                       2};
    if (!IPCheckRawGeometry(newWidth, newHeight, RawGeometry().bits, channels, &bytes))
        throw CliError{std::string("the resized image is too large: ") + IPLastError(), 2};
    Check(Resize(in.c_str(), out.c_str(), sx, sy, channels), "resize");
    std::printf("%dx%d\n", RawGeometry().width, RawGeometry().height);
    return 0;
}

int FilmClass(const CliArgs& a)
{
    const int filmClass = CliIntOr(a, "film-class", 2, 1, 4);
    if (filmClass == 3)
        throw CliError{"--film-class must be 1, 2 or 4", 2};
    return filmClass;
}

void PrintStatistics()
{
    const IPIsdrParams& p = g_IsdrParams;
    std::printf("threshold %d, dye-opaque %d, margin %d, infrared %d..%d, visible %d..%d\n", p.thresholdLevel,
                p.dyeOpaque ? 1 : 0, p.margin, p.irLow, p.irHigh, p.visibleLow, p.visibleHigh);
}

int OpIrCrop(const CliArgs& a)
{
    CheckOptions(a, {"ir", "dpi", "film-class"}, false);
    const std::string in = CliPath(a, "in"), ir = CliPath(a, "ir");
    const int dpi = CliIntOr(a, "dpi", 0, 0, 100000);
    const int filmClass = FilmClass(a);
    PrepareRaw(a, 3);
    IsdrResetState();
    g_nIsdrFilmClass = filmClass;
    g_IsdrParams.resolution = dpi;
    const IPCropRecord r = ScanIrCrop(in.c_str(), ir.c_str(), 0);
    std::printf("%d,%d,%d,%d\n", r.rect.left, r.rect.top, r.rect.right, r.rect.bottom);
    PrintStatistics();
    return 0;
}

int OpIsdr(const CliArgs& a)
{
    CheckOptions(a, {"ir", "dpi", "film-class", "rect", "dump-prefix"});
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out"), ir = CliPath(a, "ir");
    const int dpi = CliInt(a, "dpi", 1, 100000);
    const int filmClass = FilmClass(a);
    IPRect rect;
    const bool hasRect = a.Has("rect");
    if (hasRect) {
        const std::vector<int> r = CliIntList(a.Get("rect"), 4, "--rect");
        rect = IPRect{r[0], r[1], r[2], r[3]};
        if (rect.right < rect.left || rect.bottom < rect.top)
            throw CliError{"--rect: right and bottom must not be less than left and top", 2};
    }
    PrepareRaw(a, 3);
    IsdrResetState();
    g_nIsdrFilmClass = filmClass;
    g_IsdrParams.resolution = dpi;
    // The statistics come from the crop search; its rectangle (3 % inside the frame) is not used to
    // bound the cleaning, which would leave the frame's outer band dusty.
    ScanIrCrop(in.c_str(), ir.c_str(), 0);
    g_bIsdrDebugDump = a.Has("dump-prefix");
    const std::string prefix = a.Get("dump-prefix");
    const int bands =
        IrDustRemoval(in.c_str(), prefix.c_str(), ir.c_str(), out.c_str(), hasRect ? &rect : nullptr, dpi);
    if (bands == 0)
        throw CliError{"infrared dust removal failed (missing file, or an infrared file shorter than the image)", 1};
    std::printf("bands %d\n", bands);
    PrintStatistics();
    return 0;
}

// Copies --in to --out (unless they are the same file) and applies `turns` to --out in place, with
// the pipelines' own file turn. Prints the new size.
void TurnFile(const CliArgs& a, const std::vector<RawTurn>& turns)
{
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    const int channels = CliIntOr(a, "channels", 3, 1, 3);
    if (channels != 1 && channels != 3)
        throw CliError{"--channels must be 1 or 3", 2};
    PrepareRaw(a, channels);
    const uint64_t bytes = IPImageBytes(RawGeometry().width, RawGeometry().height, RawGeometry().bits, channels);
    std::error_code ec;
    const auto size = std::filesystem::file_size(in, ec);
    if (ec)
        throw CliError{"cannot read " + in, 1};
    if (size < bytes)
        throw CliError{in + " is shorter than " + std::to_string(bytes) + " bytes", 1};
    if (!std::filesystem::equivalent(in, out, ec)) {
        std::filesystem::copy_file(in, out, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            throw CliError{"cannot write " + out + ": " + ec.message(), 1};
    }
    int w = RawGeometry().width, h = RawGeometry().height;
    for (RawTurn t : turns) {
        int nw = w, nh = h;
        Check(TurnRawFile(wxString::FromUTF8(out.c_str()), w, h, RawGeometry().bits, channels, t, RawOpenMessages{},
                          nullptr, nw, nh),
              "turning the file");
        w = nw;
        h = nh;
    }
    std::printf("%dx%d\n", w, h);
}

int OpRotate(const CliArgs& a)
{
    CheckOptions(a, {"turn", "channels"});
    const std::string turn = a.Get("turn", "left");
    RawTurn t;
    if (turn == "left")
        t = RawTurn::QuarterLeft;
    else if (turn == "right")
        t = RawTurn::QuarterRight;
    else if (turn == "half")
        t = RawTurn::Half;
    else if (turn == "mirror-lr")
        t = RawTurn::MirrorLeftRight;
    else if (turn == "mirror-tb")
        t = RawTurn::MirrorTopBottom;
    else
        throw CliError{"--turn must be left, right, half, mirror-lr or mirror-tb", 2};
    TurnFile(a, {t});
    return 0;
}

int OpOrient(const CliArgs& a)
{
    CheckOptions(a, {"grid", "channels"});
    const std::vector<int> cells = CliIntList(CliRequire(a, "grid"), 9, "--grid");
    OrvikOrientationGrid grid{};
    for (int i = 0; i < 9; ++i)
        grid[i / 3][i % 3] = cells[i];
    // The same change as the scan makes: one or two turns, the second a mirror.
    std::vector<RawTurn> turns;
    const char* name = "none";
    switch (ScanOrientationFromGrid(grid)) {
    case ScanOrientation::None: break;
    case ScanOrientation::TurnRight: turns = {RawTurn::QuarterRight}; name = "right"; break;
    case ScanOrientation::HalfTurn: turns = {RawTurn::Half}; name = "half"; break;
    case ScanOrientation::TurnLeft: turns = {RawTurn::QuarterLeft}; name = "left"; break;
    case ScanOrientation::MirrorLeftRight: turns = {RawTurn::MirrorLeftRight}; name = "mirror-lr"; break;
    case ScanOrientation::MirrorTopBottom: turns = {RawTurn::MirrorTopBottom}; name = "mirror-tb"; break;
    case ScanOrientation::TurnLeftMirrorLeftRight:
        turns = {RawTurn::QuarterLeft, RawTurn::MirrorLeftRight};
        name = "left+mirror-lr";
        break;
    case ScanOrientation::TurnLeftMirrorTopBottom:
        turns = {RawTurn::QuarterLeft, RawTurn::MirrorTopBottom};
        name = "left+mirror-tb";
        break;
    }
    std::printf("%s\n", name);
    TurnFile(a, turns);
    return 0;
}

const bool registered = [] {
    RegisterCliVerb("op isdr", OpIsdr);
    RegisterCliVerb("op ircrop", OpIrCrop);
    RegisterCliVerb("op nr", OpNoise);
    RegisterCliVerb("op median", OpMedian);
    RegisterCliVerb("op unsharp", OpUnsharp);
    RegisterCliVerb("op resize", OpResize);
    RegisterCliVerb("op rotate", OpRotate);
    RegisterCliVerb("op orient", OpOrient);
    return true;
}();

}  // namespace
