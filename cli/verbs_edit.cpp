// quorin-cli op edit: one edit's file operation on a raw file, changed in place, as the scan's edit
// step runs it.
//
//   op edit --kind NAME --in P --width W --height H [--bits 8|16] [--work DIR] [params]
//
//   black-point, white-point          --rgb R,G,B            thresholds 0..255
//   cyan-red, magenta-green,
//   yellow-blue, brightness,
//   contrast, saturation              --amount N             -100..100 in the dialogs
//   color                             --target R,G,B --strength S [--tone T]   fractions 0..1
//   more-red, more-green, more-blue,
//   more-cyan, more-magenta,
//   more-yellow, more-lighter,
//   more-darker                       --steps N [--tone T]   strength N x 0.05, tone 0..2 (1)
//   levels                            [--all|--red|--green|--blue OB,OW,IB,MID,IW]  fractions
//   curve                             [--all|--red|--green|--blue X,Y,X,Y,...]     control points
//
// "temp.raw" goes to --work, by default the folder of the file.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/startup.h"
#include "cli/cli.h"
#include "image/edit_file.h"
#include "image/edits.h"

namespace {

// Splits the text on commas and reads each part with strtod. A part fails, with exit code 2, when
// it is empty, has characters left after the number, sets errno, or is not finite. For example
// "0.1,0.5" gives {0.1, 0.5}, while "0.1," fails on the empty last part and "1e999" fails on the
// range error.
std::vector<double> NumberList(const std::string& text, const std::string& what)
{
    std::vector<double> out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // strtod sets errno only on error, so a value left over from an earlier call would
        // otherwise reject a valid number.
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (part.empty() || errno != 0 || !end || *end != '\0' || !std::isfinite(v))
            throw CliError{what + ": not a number: " + part, 2};
        out.push_back(v);
        // With no comma left, this part ran to the end of the text, so it was the last one.
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// The option is required and must hold exactly one value, checked against lo and hi inclusive. The
// color kind reads --strength with this, between -10 and 10.
double Number(const CliArgs& a, const std::string& name, double lo, double hi)
{
    const std::vector<double> v = NumberList(CliRequire(a, name), "--" + name);
    if (v.size() != 1 || v[0] < lo || v[0] > hi)
        throw CliError{"--" + name + " must be one number between " + std::to_string(lo) + " and " + std::to_string(hi), 2};
    return v[0];
}

// Without --rgb all three channels take the fallback: 0 for black-point and 255 for white-point.
// With --rgb, exactly three integers are required, each in 0..255.
std::vector<int> Rgb(const CliArgs& a, int fallback)
{
    if (!a.Has("rgb"))
        return {fallback, fallback, fallback};
    std::vector<int> v = CliIntList(a.Get("rgb"), 3, "--rgb");
    for (int c : v)
        if (c < 0 || c > 255)
            throw CliError{"--rgb values must be between 0 and 255", 2};
    return v;
}

// Index k doubles as the channel slot in the levels and curve arrays (0 all, 1 red, 2 green, 3
// blue) and as the option name that fills it.
const char* const kChannels[4] = {"all", "red", "green", "blue"};

using Maker = std::function<std::unique_ptr<OrvikImageModify>(const CliArgs&)>;

// OpEdit uses the options list twice: as its share of every option declared, and as the set a
// chosen kind may receive.
struct Kind {
    Maker make;
    std::vector<std::string> options;
};

// --amount is required and accepted in -1000..1000, beyond the dialogs' -100..100.
template <class T>
Kind Axis()
{
    return {[](const CliArgs& a) { return std::make_unique<T>(CliInt(a, "amount", -1000, 1000)); }, {"amount"}};
}

// Reads --amount like Axis, then fills the edit's map before the edit is returned.
template <class T>
Kind Lightness()
{
    return {[](const CliArgs& a) {
                auto e = std::make_unique<T>(CliInt(a, "amount", -1000, 1000));
                // The file operation uses the map that showing the edit sets from the amount.
                e->SetMapFromAmount();
                return std::unique_ptr<OrvikImageModify>(std::move(e));
            },
            {"amount"}};
}

// --steps is required in 0..20, and --tone falls back to 1 when absent.
template <class T>
Kind Variation()
{
    return {[](const CliArgs& a) {
                auto e = std::make_unique<T>(CliInt(a, "steps", 0, 20));
                e->m_nToneRange = CliIntOr(a, "tone", 1, -1000, 1000);
                return std::unique_ptr<OrvikImageModify>(std::move(e));
            },
            {"steps", "tone"}};
}

// Starts from a default histogram edit and overwrites only the channels whose option is given. For
// example "--red 0,1,0.1,0.5,0.9" fills slot 1 in the order OB,OW,IB,MID,IW. With no channel
// option, the edit keeps its defaults.
std::unique_ptr<OrvikImageModify> MakeLevels(const CliArgs& a)
{
    auto e = std::make_unique<OrvikImageModify_Histogram>();
    for (int k = 0; k < 4; ++k) {
        if (!a.Has(kChannels[k]))
            continue;
        const std::vector<double> v = NumberList(a.Get(kChannels[k]), std::string("--") + kChannels[k]);
        // Checking the count before any value is read keeps v[0] through v[4] in bounds.
        if (v.size() != 5)
            throw CliError{std::string("--") + kChannels[k] + ": expected five fractions OB,OW,IB,MID,IW", 2};
        for (double f : v)
            if (f < 0 || f > 1)
                throw CliError{std::string("--") + kChannels[k] + ": fractions must be between 0 and 1", 2};
        e->m_afOutBlack[k] = static_cast<float>(v[0]);
        e->m_afOutWhite[k] = static_cast<float>(v[1]);
        e->m_afInBlack[k] = static_cast<float>(v[2]);
        e->m_afInMid[k] = static_cast<float>(v[3]);
        e->m_afInWhite[k] = static_cast<float>(v[4]);
    }
    return e;
}

// Each channel option needs an even count of at least four, read as X,Y pairs and added in the
// order given. For example "0,0,1,1" adds (0,0) and (1,1), while "0,0,1" is rejected.
std::unique_ptr<OrvikImageModify> MakeCurve(const CliArgs& a)
{
    auto e = std::make_unique<OrvikImageModify_Curve>();
    for (int k = 0; k < 4; ++k) {
        if (!a.Has(kChannels[k]))
            continue;
        const std::vector<double> v = NumberList(a.Get(kChannels[k]), std::string("--") + kChannels[k]);
        if (v.size() < 4 || v.size() % 2 != 0)
            throw CliError{std::string("--") + kChannels[k] + ": expected at least two X,Y points", 2};
        for (size_t i = 0; i < v.size(); i += 2)
            e->m_aCurves[k].AddPoint(v[i], v[i + 1]);
    }
    return e;
}

// Built once on first call and shared by OpEdit and KindNames. Because it is a std::map, the kinds
// iterate in alphabetical order.
const std::map<std::string, Kind>& Kinds()
{
    static const std::map<std::string, Kind> kinds = {
        {"black-point",
         {[](const CliArgs& a) {
              const std::vector<int> t = Rgb(a, 0);
              return std::make_unique<OrvikImageModify_BlackEyeDrop>(t[0], t[1], t[2]);
          },
          {"rgb"}}},
        {"white-point",
         {[](const CliArgs& a) {
              const std::vector<int> t = Rgb(a, 255);
              return std::make_unique<OrvikImageModify_WhiteEyeDrop>(t[0], t[1], t[2]);
          },
          {"rgb"}}},
        {"cyan-red", Axis<OrvikImageModify_CyanRed>()},
        {"magenta-green", Axis<OrvikImageModify_MagentaGreen>()},
        {"yellow-blue", Axis<OrvikImageModify_YellowBlue>()},
        {"brightness", Lightness<OrvikImageModify_Brightness>()},
        {"contrast", Lightness<OrvikImageModify_Contrast>()},
        {"saturation", Lightness<OrvikImageModify_Saturation>()},
        {"color",
         {[](const CliArgs& a) {
              // --target and --strength are both required here, and --tone defaults to 1 as for
              // the variations.
              const std::vector<double> t = NumberList(CliRequire(a, "target"), "--target");
              if (t.size() != 3)
                  throw CliError{"--target: expected three fractions R,G,B", 2};
              return std::make_unique<OrvikImageModify_Color>(static_cast<float>(t[0]), static_cast<float>(t[1]),
                                                              static_cast<float>(t[2]),
                                                              static_cast<float>(Number(a, "strength", -10, 10)),
                                                              CliIntOr(a, "tone", 1, -1000, 1000));
          },
          {"target", "strength", "tone"}}},
        {"more-red", Variation<OrvikImageModify_MoreRed>()},
        {"more-green", Variation<OrvikImageModify_MoreGreen>()},
        {"more-blue", Variation<OrvikImageModify_MoreBlue>()},
        {"more-cyan", Variation<OrvikImageModify_MoreCyan>()},
        {"more-magenta", Variation<OrvikImageModify_MoreMagenta>()},
        {"more-yellow", Variation<OrvikImageModify_MoreYellow>()},
        {"more-lighter", Variation<OrvikImageModify_MoreLighter>()},
        {"more-darker", Variation<OrvikImageModify_MoreDarker>()},
        {"levels", {MakeLevels, {"all", "red", "green", "blue"}}},
        {"curve", {MakeCurve, {"all", "red", "green", "blue"}}},
    };
    return kinds;
}

// Joins the kind names with ", " in map order, e.g. "black-point, brightness, ...", for the
// unknown-kind message.
std::string KindNames()
{
    std::string names;
    for (const auto& k : Kinds())
        names += (names.empty() ? "" : ", ") + k.first;
    return names;
}

// Every argument is checked before the file is touched. The steps run in order: declare all
// options, find the kind, refuse options that do not fit it or are repeated, refuse stray words,
// and read the size. The edit is then built from its parameters, and only then is the file found
// and changed.
int OpEdit(const CliArgs& a)
{
    // The union across all kinds is declared, not just the chosen kind's options, because the kind
    // is only known after --kind is read.
    std::set<std::string> every = {"kind", "in", "width", "height", "bits", "work"};
    for (const auto& k : Kinds())
        every.insert(k.second.options.begin(), k.second.options.end());
    CliDeclareOptions(every);
    const std::string name = CliRequire(a, "kind");
    auto kind = Kinds().find(name);
    if (kind == Kinds().end())
        throw CliError{"unknown edit kind: " + name + " (one of " + KindNames() + ")", 2};
    std::set<std::string> allowed = {"kind", "in", "width", "height", "bits", "work"};
    allowed.insert(kind->second.options.begin(), kind->second.options.end());
    // A repeated option counts more than once here, so the first loop both filters by kind and
    // catches repeats.
    for (const auto& o : a.options) {
        if (!allowed.count(o.first))
            throw CliError{"option --" + o.first + " does not apply to --kind " + name, 2};
        if (a.options.count(o.first) > 1)
            throw CliError{"option --" + o.first + " given more than once", 2};
    }
    if (!a.words.empty())
        throw CliError{"unexpected argument: " + a.words.front(), 2};

    const std::string path = CliRequire(a, "in");
    const CliRawSize size = CliRawSizeOptions(a, 3);
    const int width = size.width, height = size.height, bits = size.bits;
    // Building the edit here means a bad parameter fails with code 2 before a missing file fails
    // with code 1.
    std::unique_ptr<OrvikImageModify> edit = kind->second.make(a);

    std::error_code ec;
    // The error_code overload returns false instead of throwing for a missing or unreadable path.
    if (!std::filesystem::is_regular_file(path, ec))
        throw CliError{"cannot open " + path, 1};
    std::string work = a.Get("work");
    // Without --work the folder is the file's own, made absolute first: "scans/a.raw" gives the
    // current directory followed by "/scans".
    if (work.empty())
        work = std::filesystem::absolute(path, ec).parent_path().string();
    g_strWorkDir = wxString::FromUTF8(work.c_str()) + "/";
    // Messages the edit would show are written as "quorin-cli: caption: text" on standard error.
    SetEditMessageSink([](const wxString& caption, const wxString& text) {
        std::fprintf(stderr, "quorin-cli: %s: %s\n", caption.utf8_str().data(), text.utf8_str().data());
    });
    g_nEditRetryDelayMs = 500;
    if (!SharedWorkBuffer)
        AllocateWorkBuffer();

    g_nProgress = 0;
    int32_t w = width, h = height;
    // Any bits value other than 16 takes the 8-bit path.
    const bool ok = bits == 16 ? edit->ApplyToFile16(w, h, path.c_str(), &g_nProgress)
                               : edit->ApplyToFile8(w, h, path.c_str(), &g_nProgress);
    if (!ok)
        throw CliError{std::string(edit->ClassName()) + " could not change " + path, 1};
    return 0;
}

// Runs during static initialization, so the verb is registered before any command line is
// dispatched; the bool itself is never read.
const bool registered = [] {
    RegisterCliVerb("op edit", OpEdit);
    return true;
}();

}  // namespace
