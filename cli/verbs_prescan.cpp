// quorin-cli prescan [--frame N] [--set KEY=VALUE]... [--yes] [--quiet]: the prescan of the current
// holder frame (or frame N, 1-based) run by the same OrvikPrescan thread as the window's prescan
// dialog, with a progress bar on standard error; prints the crops and the preview size as JSON.
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "app/globals.h"
#include "app/log.h"
#include "cli/cli.h"
#include "cli/cli_monitor.h"
#include "device/orvik_scanner.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/prescan.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

void CheckPrescanOptions(const CliArgs& a)
{
    CliCheckOptions(a, {"frame", "set", "yes", "quiet", "program-dir", "timeout-ms", "device", "simulate"}, {"set"});
}

std::string Triple(const int32_t v[3])
{
    return "[" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + "]";
}

int PrescanVerb(const CliArgs& a)
{
    CheckPrescanOptions(a);
    const int frame = a.Has("frame") ? CliInt(a, "frame", 1, 1000) : 0;
    OrvikCliMonitor monitor(a.Has("yes"), !a.Has("quiet"));
    CliScannerSession session(a, monitor);
    if (frame)
        session.MoveTo(frame);
    else
        session.Refresh();
    OrvikScanner& s = session.Scanner();
    if (!s.m_bHolderInserted)
        throw CliError{"no holder inserted", 1};
    const bool ok = RunPrescanJob(&monitor, [&] { monitor.DrawProgress(); });
    monitor.EndProgress();
    if (!ok)
        throw CliError{monitor.FailureText("prescan"), 1};

    const int ft = FilmTypeIndex();
    std::ostringstream o;
    o << "{\"frame\": " << s.m_nFilmIndex + 1 << ", \"model_code\": " << g_nModelCode << ", \"film_type\": " << ft
      << ", \"prescan_dpi\": " << g_nPrescanDPI[ft] << ", \"width\": " << s.m_nWidth << ", \"height\": " << s.m_nHeight
      << ", \"bits\": " << s.m_nBits << ", \"work_dir\": " << CliJsonString(NarrowPath(g_strWorkDir))
      << ", \"crops\": [";
    for (size_t i = 0; i < g_lstCurrentCrops.size(); ++i) {
        const OrvikCropRecord& c = g_lstCurrentCrops[i];
        o << (i ? ", " : "") << "{\"left\": " << c.left << ", \"top\": " << c.top << ", \"right\": " << c.right
          << ", \"bottom\": " << c.bottom << ", \"exposure\": " << Triple(c.exposure) << ", \"high\": "
          << Triple(c.highSet) << ", \"low\": " << Triple(c.lowSet) << "}";
    }
    o << "]}\n";
    std::fputs(o.str().c_str(), stdout);
    return 0;
}

const bool registered = [] {
    RegisterCliVerb("prescan", PrescanVerb, {"yes", "quiet"});
    return true;
}();

}  // namespace
