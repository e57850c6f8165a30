// quorin-cli op ...: the analysis library on raw files, results as one JSON object on stdout.
//
// Raw options: --in P [--out P] --width W --height H [--bits 8|16]; analysis options: --model CODE
// (decimal model code, default 45: the KV10 tuning), --film-type 0|1|2, --data DIR (the data folder,
// default $QUORIN_PROGRAM_DIR/data/ or ./data/), --save-tab PATH (the 16-bit tables the step leaves).
//
//   op autocrop        [--holder-format H --frame-code F]      -> {"crops": [[l,t,r,b], ...], ...}
//   op autocrop-ir     (--in is the one-channel infrared plane)
//   op clearbound      [--holder N] (--in changed in place)
//   op autoexposure    --rect L,T,R,B --exposure R,G,B          -> {"exposure": [r,g,b]}
//   op multiexposure   --exposure R,G,B --film-type T           -> {"high": [...], "low": [...]}
//   op autobalance | autocolor | gammacurve | autocontrast | midtone  --rect L,T,R,B --out P
//   op saturation      --out P [--image-saturation S]
//   op filmterm        --kind K --out P [--s-curve N --over-exposure 0|1]
//   op filmterm-catalogue --name NAME --out P
//   op curve           --points "x,y;x,y;..." --channel 0-3 (--in changed in place, or --out)
//   op levels          --records "si,so,mi,mo,hi,ho;..." (four: red, green, blue, All) [--bits B]
//   op brightness-table --percent P
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "cli/cli.h"
#include "cli/cli_monitor.h"
#include "imageproc/image_process.h"
#include "imageproc/ip_common.h"
#include "imageproc/ip_curve.h"
#include "imageproc/raw_file.h"

namespace {

// Each op verb checks its options, sets the raw geometry and the shared analysis object, runs one
// library call on raw files and prints one JSON line on stdout. Failures are thrown as CliError,
// with code 1 for a failed step and code 2 for malformed records in OpLevels. The usual order is
// Allow, then the paths, then Geometry, then Analysis, because Rect and the whole-picture default
// read RawGeometry. The verbs are registered during static initialisation by the lambda at the
// end. Every verb accepts the options in kCommon, because Allow always adds them to its own
// extras.
const std::vector<std::string> kCommon = {"in", "out", "width", "height", "bits", "model", "film-type", "data", "save-tab"};

// Builds the set of accepted names from kCommon plus the verb's extras and passes it to
// CliCheckOptions, so a verb's own list needs only its additions.
void Allow(const CliArgs& a, std::vector<std::string> extra)
{
    std::set<std::string> known(kCommon.begin(), kCommon.end());
    known.insert(extra.begin(), extra.end());
    CliCheckOptions(a, known);
}

// The infrared crop passes 1 channel, and every other file verb uses the default of 3.
void Geometry(const CliArgs& a, int channels = 3)
{
    CliSetRawGeometry(a, channels);
    // The shared work buffer is allocated only once, on the first verb that needs a geometry.
    if (!SharedWorkBuffer)
        AllocateWorkBuffer();
}

std::string DataDir(const CliArgs& a)
{
    if (a.Has("data")) {
        std::string d = a.Get("data");
        // A trailing slash is added so the library can append file names directly: "--data /x"
        // gives "/x/". An empty --data stays empty.
        if (!d.empty() && d.back() != '/')
            d += '/';
        return d;
    }
    // The program folder's data/ ($QUORIN_PROGRAM_DIR, else the folder of this executable).
    return CliProgramDir(a) + "/data/";
}

// The analysis object set up from the options.
CIP_ImageProcess& Analysis(const CliArgs& a)
{
    // Resetting first means every verb starts from a fresh analysis object rather than from what
    // an earlier call left behind.
    IPResetAnalysis();
    CIP_ImageProcess& ip = IPAnalysis();
    ip.SetDataDir(DataDir(a));
    // The model code may be anything from 0 to 65535, and the film type 0 to 2. Defaults are 45
    // and 0.
    ip.SetModelCode(CliIntOr(a, "model", 45, 0, 65535));
    ip.SetFilmType(CliIntOr(a, "film-type", 0, 0, 2));
    return ip;
}

// --rect in the picture of the current geometry, by op cut's rule: right and bottom are limited to
// the picture, and a rectangle that still lies outside it (or runs backwards) is refused.
IPRect Rect(const CliArgs& a)
{
    // Exactly four integers are required. The geometry must already be set, because the limits
    // come from RawGeometry.
    const std::vector<int> r = CliIntList(CliRequire(a, "rect"), 4, "--rect");
    // Example for a 100 x 80 picture: 10,10,500,500 becomes 10,10,99,79. 120,0,130,10 becomes
    // 120,0,99,10, and the check below refuses it because left exceeds right.
    IPRect rect{r[0], r[1], std::min(r[2], RawGeometry().width - 1), std::min(r[3], RawGeometry().height - 1)};
    if (rect.left < 0 || rect.top < 0 || rect.left > rect.right || rect.top > rect.bottom)
        throw CliError{"--rect " + CliRequire(a, "rect") + " is outside the " + std::to_string(RawGeometry().width) +
                           " x " + std::to_string(RawGeometry().height) + " picture",
                       1};
    return rect;
}

// Formats the first three entries of v as a JSON array, for example [1,2,3].
std::string Triple(const int32_t* v)
{
    return "[" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "]";
}

std::string RectJson(const IPRect& r)
{
    return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "]";
}

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        // Control bytes are never a quote or a backslash, so they cannot be escaped twice.
        if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string LevelsJson(const CIP_ImageProcess& ip)
{
    // m_levelBlock is read in index order 0 to 3 and labelled red, green, blue and all.
    static const char* names[4] = {"red", "green", "blue", "all"};
    std::string s = "{";
    for (int k = 0; k < 4; ++k) {
        const IPLevelPairs& p = ip.m_levelBlock[k];
        s += std::string(k ? "," : "") + "\"" + names[k] + "\":{\"shadow\":[" + std::to_string(p.shadowIn) + "," +
             std::to_string(p.shadowOut) + "],\"midtone\":[" + std::to_string(p.midIn) + "," + std::to_string(p.midOut) +
             "],\"highlight\":[" + std::to_string(p.highIn) + "," + std::to_string(p.highOut) + "]}";
    }
    return s + "}";
}

void SaveTab(const CliArgs& a, const CIP_ImageProcess& ip)
{
    // Nothing is written unless --save-tab is given. A false return from SaveGammaTable becomes an
    // error.
    if (a.Has("save-tab") && !ip.SaveGammaTable(CliPath(a, "save-tab").c_str()))
        throw CliError{"SaveGammaTable - " + a.Get("save-tab") + " failed !", 1};
}

void Print(const std::string& json) { std::printf("%s\n", json.c_str()); }

int OpAutoCrop(const CliArgs& a)
{
    Allow(a, {"holder-format", "frame-code"});
    const std::string in = CliPath(a, "in");
    Geometry(a);
    CIP_ImageProcess& ip = Analysis(a);
    // Holder format must be 0 to 9 and frame code 0 to 99. Both default to 0 and are set before
    // AutoCrop reads them.
    ip.SetHolderFormat(CliIntOr(a, "holder-format", 0, 0, 9));
    ip.SetMediumFrame(CliIntOr(a, "frame-code", 0, 0, 99));
    if (!ip.AutoCrop(in.c_str()))
        throw CliError{"AutoCrop failed: " + in, 1};
    std::string crops;
    // The rectangles are joined with commas, and an empty m_vCrops prints "crops":[].
    for (const auto& c : ip.m_vCrops)
        crops += (crops.empty() ? "" : ",") + RectJson(c.rect);
    Print("{\"crops\":[" + crops + "],\"processArea\":" + RectJson(ip.ProcessArea()) + ",\"edges\":" +
          RectJson(ip.m_crop.edge) + ",\"brightLimit\":" + std::to_string(ip.m_crop.brightLimit) +
          ",\"darkLimit\":" + std::to_string(ip.m_crop.darkLimit) + "}");
    return 0;
}

int OpAutoCropIr(const CliArgs& a)
{
    Allow(a, {"holder-format", "frame-code"});
    const std::string in = CliPath(a, "in");
    // The input is a single plane, so the geometry is set with one channel.
    Geometry(a, 1);
    CIP_ImageProcess& ip = Analysis(a);
    ip.SetHolderFormat(CliIntOr(a, "holder-format", 0, 0, 9));
    ip.SetMediumFrame(CliIntOr(a, "frame-code", 0, 0, 99));
    if (!ip.AutoCropInfrared(in.c_str()))
        throw CliError{"AutoCropInfrared failed: " + in, 1};
    std::string crops;
    for (const auto& c : ip.m_vCrops)
        crops += (crops.empty() ? "" : ",") + RectJson(c.rect);
    Print("{\"crops\":[" + crops + "]}");
    return 0;
}

int OpClearBound(const CliArgs& a)
{
    Allow(a, {"holder"});
    const std::string in = CliPath(a, "in");
    Geometry(a);
    CIP_ImageProcess& ip = Analysis(a);
    // The holder setting defaults to 1 and must lie between 0 and 99.
    ip.SetHolderSetting(CliIntOr(a, "holder", 1, 0, 99));
    if (!ip.ClearBound(in.c_str()))
        throw CliError{"ClearBound failed: " + in, 1};
    Print("{\"cleared\":true}");
    return 0;
}

int OpAutoExposure(const CliArgs& a)
{
    Allow(a, {"rect", "exposure"});
    const std::string in = CliPath(a, "in");
    Geometry(a);
    CIP_ImageProcess& ip = Analysis(a);
    // --exposure must hold exactly three integers. They are the start values that AutoExposure
    // reads through the binding.
    const std::vector<int> e = CliIntList(CliRequire(a, "exposure"), 3, "--exposure");
    int32_t values[3] = {e[0], e[1], e[2]};
    // The analysis object works through the bound array. It is unbound right after the call, so no
    // pointer to this stack array outlives the verb.
    ip.BindExposureValues(values);
    const IPRect r = Rect(a);
    const bool ok = ip.AutoExposure(in.c_str(), r.left, r.top, r.right, r.bottom);
    ip.BindExposureValues(nullptr);
    if (!ok)
        throw CliError{"AutoExposure failed: " + in, 1};
    // The printed triple is the bound array as it stands after AutoExposure.
    Print("{\"exposure\":" + Triple(values) + "}");
    return 0;
}

int OpMultiExposure(const CliArgs& a)
{
    Allow(a, {"exposure"});
    // No file is read, so no geometry is set. Only the three bound values feed
    // ComputeMultipleExposure.
    CIP_ImageProcess& ip = Analysis(a);
    const std::vector<int> e = CliIntList(CliRequire(a, "exposure"), 3, "--exposure");
    int32_t values[3] = {e[0], e[1], e[2]}, high[3], low[3];
    ip.BindExposureValues(values);
    ip.ComputeMultipleExposure(high, low);
    ip.BindExposureValues(nullptr);
    Print("{\"high\":" + Triple(high) + ",\"low\":" + Triple(low) + "}");
    return 0;
}

using FileStep = bool (CIP_ImageProcess::*)(const char*, const char*, const IPRect&);

// Shared by the five verbs autobalance, autocolor, gammacurve, autocontrast and midtone. Each one
// reads in, writes out and fills the analysis fields that are printed below.
int RunStep(const CliArgs& a, FileStep step, const char* name)
{
    Allow(a, {"rect"});
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    Geometry(a);
    CIP_ImageProcess& ip = Analysis(a);
    // Without --rect the whole picture is used: 0,0 to width-1,height-1.
    const IPRect r = a.Has("rect") ? Rect(a) : IPRect{0, 0, RawGeometry().width - 1, RawGeometry().height - 1};
    if (!(ip.*step)(in.c_str(), out.c_str(), r))
        throw CliError{std::string(name) + " - " + out + " failed !", 1};
    // The tables are saved only after the step succeeds, so a failed step never writes --save-tab.
    SaveTab(a, ip);
    char colour[96];
    // Hue and saturation are printed with three decimals. They are spliced into the JSON text
    // unquoted.
    std::snprintf(colour, sizeof colour, "\"hue\":%.3f,\"saturation\":%.3f", ip.m_fImgHue, ip.m_fImgSaturation);
    Print(std::string("{\"step\":") + Quote(name) + ",\"levels\":" + LevelsJson(ip) +
          ",\"overExposure\":" + (ip.m_bIsOverExposure ? "true" : "false") + ",\"sCurve\":" +
          std::to_string(ip.m_iS_Curve) + ",\"tooSaturated\":" + (ip.m_v3.tooSaturated ? "true" : "false") + "," +
          colour + ",\"processArea\":" + RectJson(ip.ProcessArea()) + "}");
    return 0;
}

int OpSaturation(const CliArgs& a)
{
    Allow(a, {"image-saturation"});
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    Geometry(a);
    CIP_ImageProcess& ip = Analysis(a);
    // The 0 to 100 integer is stored in the float field before Saturation reads it.
    ip.m_fImgSaturation = static_cast<float>(CliIntOr(a, "image-saturation", 0, 0, 100));
    if (!ip.Saturation(in.c_str(), out.c_str()))
        throw CliError{"Saturation - " + out + " failed !", 1};
    Print("{\"step\":\"Saturation\",\"model\":" + std::to_string(ip.ModelNumber()) + "}");
    return 0;
}

void LoadFilmTerms(CIP_ImageProcess& ip)
{
    // The path list is built before the standard film terms are loaded.
    ip.BuildFilmTermPathList();
    ip.LoadStandardFilmTerms();
}

void FilmTermResult(int code, const std::string& name, const std::string& in, const std::string& out)
{
    // Maps FilmTermGamma and FilmTerm result codes to output. Only 0 prints, and 1 to 4 and any
    // other value throw with code 1.
    switch (code) {
    case 0: Print("{\"result\":0,\"name\":" + Quote(name) + "}"); return;
    case 1: throw CliError{"FilmTermGamma : Can not read the film term list(" + name + ")!", 1};
    case 2: throw CliError{"FilmTermGamma : Open szFilenameRGB file fail!\n file path : " + in, 1};
    case 3: throw CliError{"FilmTermGamma : Open szFilenameOut file fail!\n file path : " + out, 1};
    case 4: throw CliError{"FilmTermGamma : No any film term list!", 1};
    default: throw CliError{"FilmTermGamma : Unknow the result!", 1};
    }
}

int OpFilmTerm(const CliArgs& a)
{
    Allow(a, {"kind", "s-curve", "over-exposure"});
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    Geometry(a);
    CIP_ImageProcess& ip = Analysis(a);
    // The s-curve (0 to 2) and over-exposure (0 or 1) fields are set before FilmTermGamma runs.
    // --kind is required and must be 0 to 4.
    ip.m_iS_Curve = CliIntOr(a, "s-curve", 0, 0, 2);
    ip.m_bIsOverExposure = static_cast<uint8_t>(CliIntOr(a, "over-exposure", 0, 0, 1));
    const int kind = CliInt(a, "kind", 0, 4);
    LoadFilmTerms(ip);
    std::string name;
    const int code = ip.FilmTermGamma(in.c_str(), kind, out.c_str(), &name);
    // The tables are written only when the film term succeeded. The result is reported afterwards,
    // so a write failure takes precedence.
    if (code == 0 && a.Has("save-tab")) {
        // Each channel starts as the identity ramp 0 to 65535, and ComposeFilmTerm turns it into
        // the 16-bit table that WriteTabFile stores.
        std::vector<uint16_t> r(65536), g(65536), b(65536);
        for (int i = 0; i < 65536; ++i)
            r[i] = g[i] = b[i] = static_cast<uint16_t>(i);
        ip.ComposeFilmTerm(r.data(), g.data(), b.data(), kind);
        if (!WriteTabFile(CliPath(a, "save-tab").c_str(), r.data(), g.data(), b.data()))
            throw CliError{"cannot write " + a.Get("save-tab"), 1};
    }
    FilmTermResult(code, name, in, out);
    return 0;
}

int OpFilmTermCatalogue(const CliArgs& a)
{
    Allow(a, {"name"});
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    Geometry(a);
    CIP_ImageProcess& ip = Analysis(a);
    // The chosen film and the catalogue flag must be set before LoadCatalogueFilmTerm reads them.
    ip.m_strChosenFilm = CliRequire(a, "name");
    ip.m_bCatalogueInUse = true;
    ip.LoadCatalogueFilmTerm();
    FilmTermResult(ip.FilmTerm(in.c_str(), out.c_str()), ip.m_strChosenFilm, in, out);
    return 0;
}

int OpCurve(const CliArgs& a)
{
    Allow(a, {"points", "channel"});
    const std::string in = CliPath(a, "in");
    Geometry(a);
    IP_Curve curve;
    std::stringstream ss(CliRequire(a, "points"));
    std::string pair;
    // Each ';'-separated part must be exactly two integers, for example "0,0;128,150;255,255" adds
    // three points.
    while (std::getline(ss, pair, ';')) {
        const std::vector<int> xy = CliIntList(pair, 2, "--points");
        curve.AddPoint(xy[0], xy[1]);
    }
    const int channel = CliInt(a, "channel", 0, 3);
    // Without --out the curve changes --in in place.
    std::string target = in;
    if (a.Has("out")) {
        target = CliPath(a, "out");
        std::error_code ec;
        // When --out names the same file as --in, the copy is skipped so the file is not copied
        // onto itself. Any error left in ec from the check or the copy stops the verb.
        if (!std::filesystem::equivalent(in, target, ec))
            std::filesystem::copy_file(in, target, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            throw CliError{"cannot copy " + in + " to " + target, 1};
    }
    // Any bit depth other than 8 takes the 16-bit path. Note that the two calls take channel in
    // different positions.
    const bool ok = RawGeometry().bits == 8 ? curve.ApplyToFile8(target.c_str(), RawGeometry().width, RawGeometry().height, channel)
                                          : curve.ApplyToFile16(channel, target.c_str(), RawGeometry().width, RawGeometry().height);
    if (!ok)
        throw CliError{"curve failed: " + target, 1};
    Print("{\"points\":" + std::to_string(curve.Points().size()) + "}");
    return 0;
}

int OpLevels(const CliArgs& a)
{
    Allow(a, {"records"});
    // --bits may be 8 to 16 and defaults to 16. The table build uses 16 only for exactly 16 and
    // treats everything else as 8.
    const int bits = CliIntOr(a, "bits", 16, 8, 16);
    IPLevelSet set;
    std::stringstream ss(CliRequire(a, "records"));
    std::string rec;
    int k = 0;
    // Records must be red, green, blue, All in that order, each with six integers. A fifth record
    // is refused during the loop, and fewer than four are refused after it.
    while (std::getline(ss, rec, ';')) {
        if (k >= 4)
            throw CliError{"--records: four records (red, green, blue, All) expected", 2};
        const std::vector<int> v = CliIntList(rec, 6, "--records");
        set[k++] = IPLevelRecord{v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    if (k != 4)
        throw CliError{"--records: four records (red, green, blue, All) expected", 2};
    IPResetAnalysis();
    CIP_ImageProcess& ip = IPAnalysis();
    ip.BuildLevelTables(set, bits == 16 ? 16 : 8);
    // The built tables are stored as current before any file is processed with them.
    ip.SaveCurrentTables();
    if (a.Has("in")) {
        // A file is optional. Without --in only the tables are built, and without --out the file
        // is changed in place.
        const std::string in = CliPath(a, "in"), out = a.Has("out") ? CliPath(a, "out") : in;
        Geometry(a);
        if (!IPRunFileOperation(in.c_str(), out.c_str(), [&](CIP_RawImg& img) { return ip.ApplyCurrentTables(img); }))
            throw CliError{"levels failed: " + in, 1};
    }
    SaveTab(a, ip);
    // Each channel is sampled at max*q/4 for q = 0 to 4. For 16 bits that is entries 0, 16383,
    // 32767, 49151 and 65535, and for 8 bits entries 0, 63, 127, 191 and 255.
    const int max = bits == 16 ? 65535 : 255;
    std::string s = "{";
    const char* names[3] = {"red", "green", "blue"};
    const uint16_t* t[3] = {ip.m_tRed, ip.m_tGreen, ip.m_tBlue};
    for (int c = 0; c < 3; ++c) {
        s += std::string(c ? "," : "") + "\"" + names[c] + "\":[";
        for (int q = 0; q <= 4; ++q)
            s += std::string(q ? "," : "") + std::to_string(t[c][max * q / 4]);
        s += "]";
    }
    Print(s + "}");
    return 0;
}

int OpBrightnessTable(const CliArgs& a)
{
    Allow(a, {"percent"});
    // Only the red channel takes --percent (1 to 1000), with green and blue fixed at 100. Only the
    // 256 red entries are printed.
    const int p = CliInt(a, "percent", 1, 1000);
    IPResetAnalysis();
    const int percent[3] = {p, 100, 100};
    uint8_t r[256], g[256], b[256];
    IPAnalysis().BrightnessTable(percent, r, g, b);
    std::string s = "{\"table\":[";
    for (int i = 0; i < 256; ++i)
        s += (i ? "," : "") + std::to_string(r[i]);
    Print(s + "]}");
    return 0;
}

// The lambda runs during static initialisation, and the bool exists only to make it run.
const bool registered = [] {
    RegisterCliVerb("op autocrop", OpAutoCrop);
    RegisterCliVerb("op autocrop-ir", OpAutoCropIr);
    RegisterCliVerb("op clearbound", OpClearBound);
    RegisterCliVerb("op autoexposure", OpAutoExposure);
    RegisterCliVerb("op multiexposure", OpMultiExposure);
    RegisterCliVerb("op autobalance", [](const CliArgs& a) { return RunStep(a, &CIP_ImageProcess::AutoRGBBalance, "AutoRGBBalance"); });
    RegisterCliVerb("op autocolor", [](const CliArgs& a) { return RunStep(a, &CIP_ImageProcess::AutoColor, "AutoColor"); });
    RegisterCliVerb("op gammacurve", [](const CliArgs& a) { return RunStep(a, &CIP_ImageProcess::GammaCurve, "GammaCurve"); });
    RegisterCliVerb("op autocontrast", [](const CliArgs& a) { return RunStep(a, &CIP_ImageProcess::AutoContrast, "AutoContrast"); });
    RegisterCliVerb("op midtone", [](const CliArgs& a) { return RunStep(a, &CIP_ImageProcess::AdjustMidtoneCurve, "AdjustMidtoneCurve"); });
    RegisterCliVerb("op saturation", OpSaturation);
    RegisterCliVerb("op filmterm", OpFilmTerm);
    RegisterCliVerb("op filmterm-catalogue", OpFilmTermCatalogue);
    RegisterCliVerb("op curve", OpCurve);
    RegisterCliVerb("op levels", OpLevels);
    RegisterCliVerb("op brightness-table", OpBrightnessTable);
    return true;
}();

}  // namespace
