// quorin-cli op write-tif / op write-jpg: a raw file to a finished TIFF or JPEG, as the scan writes it.
//   op write-tif --in RAW --out FILE --width W --height H --bits 8|16|160 [--dpi N] [--description TEXT]
//                [--grey] [--template-limit N] [--classic-limit BYTES] [--progress]
// The two limits lower the size at which the header template and BigTIFF take over (for tests).
//   op write-jpg --in RAW --out FILE --width W --height H --bits 8|16 [--quality Q] [--dpi N]
//                [--description TEXT] [--grey] [--progress]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "app/globals.h"
#include "cli/cli.h"
#include "pipeline/file_output.h"
#include "settings/settings.h"

namespace {

// The folder of TIFF templates: "res/" of the program folder ($QUORIN_PROGRAM_DIR, else the folder
// of this executable), so relative --in and --out paths keep meaning what they say.
wxString TemplateDir()
{
    std::error_code ec;
    std::filesystem::path dir;
    if (const char* env = std::getenv("QUORIN_PROGRAM_DIR"); env && *env)
        dir = env;
    else
        dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    return wxString::FromUTF8((dir / "res").string().c_str()) + "/";
}

void DrawProgress(int percent)
{
    const int p = std::max(0, std::min(100, percent));
    std::fprintf(stderr, "\r[%-40s] %3d%%", std::string(static_cast<size_t>(p * 40 / 100), '#').c_str(), p);
    std::fflush(stderr);
}

// Runs `work` and, with --progress, draws the shared progress on standard error meanwhile.
bool RunWithProgress(const CliArgs& a, const std::function<bool()>& work)
{
    if (!a.Has("progress"))
        return work();
    g_nProgress = 0;
    std::atomic<bool> done{false};
    std::thread bar([&done] {
        while (!done) {
            DrawProgress(g_nProgress);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const bool ok = work();
    done = true;
    bar.join();
    DrawProgress(g_nProgress);
    std::fputc('\n', stderr);
    return ok;
}

wxString Utf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

const bool registered = [] {
    RegisterCliVerb(
        "op write-tif",
        [](const CliArgs& a) {
            CliCheckOptions(a, {"in", "out", "width", "height", "bits", "dpi", "description", "grey", "progress",
                             "template-limit", "classic-limit", "no-profile"});
            const std::string in = CliRequire(a, "in");
            const std::string out = CliRequire(a, "out");
            const int width = CliInt(a, "width", 1, 2147483647);
            const int height = CliInt(a, "height", 1, 2147483647);
            const int bits = CliInt(a, "bits", 8, 160);
            if (bits != kBitCode8 && bits != kBitCode16 && bits != kBitCode160)
                throw CliError{"--bits must be 8, 16 or 160", 2};
            const int dpi = CliIntOr(a, "dpi", 300, 0, 2147483647);
            TifWriteOptions options;
            options.templateDir = TemplateDir();
            options.templateLimit = static_cast<float>(CliIntOr(a, "template-limit", 1900, 0, 1000000000));
            if (a.Has("classic-limit"))
                options.classicLimit = static_cast<uint64_t>(CliInt(a, "classic-limit", 0, 2147483647));
            g_bEmbedColorProfile = a.Has("no-profile") ? 0 : 1;
            const bool ok = RunWithProgress(a, [&] {
                return WriteTif(Utf8(a.Get("description")), width, height, bits, Utf8(in), Utf8(out), dpi,
                                a.Has("grey"), options);
            });
            if (!ok)
                throw CliError{"cannot write " + out + ": " + std::string(LastFileOutputError().utf8_str()), 1};
            return 0;
        },
        {"grey", "progress", "no-profile"});

    RegisterCliVerb(
        "op write-jpg",
        [](const CliArgs& a) {
            CliCheckOptions(a, {"in", "out", "width", "height", "bits", "dpi", "description", "grey", "progress",
                             "quality", "no-profile"});
            const std::string in = CliRequire(a, "in");
            const std::string out = CliRequire(a, "out");
            const int width = CliInt(a, "width", 1, 2147483647);
            const int height = CliInt(a, "height", 1, 2147483647);
            const int bits = CliInt(a, "bits", 8, 16);
            if (bits != 8 && bits != 16)
                throw CliError{"--bits must be 8 or 16", 2};
            const int dpi = CliIntOr(a, "dpi", 300, 0, 65535);
            const int quality = CliIntOr(a, "quality", 90, 1, 100);
            g_bEmbedColorProfile = a.Has("no-profile") ? 0 : 1;
            const bool ok = RunWithProgress(a, [&] {
                return WriteJpg(Utf8(a.Get("description")), width, height, bits, Utf8(in), Utf8(out), dpi,
                                a.Has("grey"), quality);
            });
            if (!ok)
                throw CliError{"cannot write " + out + ": " + std::string(LastFileOutputError().utf8_str()), 1};
            return 0;
        },
        {"grey", "progress", "no-profile"});
    return true;
}();

}  // namespace
