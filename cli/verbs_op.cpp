// quorin-cli op ...: one library operation on raw files, .tab files or a tuning INI file.
//
//   op invert          --in P --out P --width W --height H [--bits 8|16] [--progress]
//   op cut             --rect L,T,R,B  (plus the raw options; prints the cut size "WxH")
//   op paste           --src P --rect L,T,R,B  (target is --in, changed in place)
//   op apply-tables    --tab P  (plus the raw options)
//   op compose-tables  --tab A --tab B --out C  (C = A followed by B)
//   op ini             --file P --section S --key K [--int|--float] [--default D]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "cli/cli.h"
#include "imageproc/ip_common.h"
#include "imageproc/raw_file.h"

namespace {

// --progress sits with the raw options, so each raw verb accepts it and RunWithProgress can read
// it.
const std::vector<std::string> kRawOptions = {"in", "out", "width", "height", "bits", "progress"};

// Refuses options the verb does not know and stray words.
void CheckOptions(const CliArgs& a, std::vector<std::string> allowed)
{
    // Declares the allowed names first, then refuses with code 2 any other option and any
    // positional word.
    const std::set<std::string> known(allowed.begin(), allowed.end());
    CliDeclareOptions(known);
    for (const auto& o : a.options) {
        if (!known.count(o.first))
            throw CliError{"unknown option --" + o.first, 2};
    }
    if (!a.words.empty())
        throw CliError{"unexpected argument: " + a.words.front(), 2};
}

// Single-valued options must not be given twice.
void CheckSingle(const CliArgs& a, const std::vector<std::string>& names)
{
    // A name given twice counts twice in a.options, which is how repeats are caught.
    for (const auto& n : names) {
        if (a.options.count(n) > 1)
            throw CliError{"option --" + n + " given more than once", 2};
    }
}

// base is taken by value, so the shared kRawOptions list stays unchanged.
std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more)
{
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Like the program, the cli works in a 300 MiB shared buffer when it can have one, else without.
void EnsureWorkBuffer()
{
    if (!SharedWorkBuffer)
        AllocateWorkBuffer();
}

// Runs `work` while a progress bar on standard error follows g_nProgress (with --progress).
bool RunWithProgress(const CliArgs& a, const std::function<bool()>& work)
{
    // Without --progress the work runs on this thread and nothing is drawn.
    if (!a.Has("progress"))
        return work();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The bar is 40 columns wide, and "\r" redraws it on the same line. At 37 %, 37*40/100 = 14
    // '#' and 26 spaces.
    auto draw = [](int percent) {
        const int width = 40;
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), ' ').c_str(), percent);
        std::fflush(stderr);
    };
    g_nProgress = 0;
    // Polls every 100 ms while holding the lock only between waits. It redraws only when the
    // clamped percent changes, and the clamp keeps the filled count within 0..40.
    std::thread bar([&] {
        std::unique_lock<std::mutex> lock(m);
        int shown = -1;
        while (!done) {
            const int p = std::min(100, std::max(0, static_cast<int>(g_nProgress.load())));
            if (p != shown) {
                draw(p);
                shown = p;
            }
            // notify_one ends the wait early once the work is done, so join does not sit out a
            // full period, and the loop rechecks done after any wakeup.
            cv.wait_for(lock, std::chrono::milliseconds(100));
        }
    });
    const bool ok = work();
    {
        // done is set under the mutex so the bar thread cannot miss it between its check and its
        // wait.
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    bar.join();
    // 100 % is drawn only on success, and the newline always closes the bar's line.
    if (ok)
        draw(100);
    std::fputc('\n', stderr);
    return ok;
}

void Check(bool ok)
{
    // The library's last error is the message when it is not empty, and the exit code is 1.
    if (!ok)
        throw CliError{IPLastError()[0] ? IPLastError() : "operation failed", 1};
}

// Each table is sized to IP_TABLE_ENTRIES before ReadTabFile writes into its buffer.
struct TableSet {
    std::vector<uint16_t> r = std::vector<uint16_t>(IP_TABLE_ENTRIES);
    std::vector<uint16_t> g = std::vector<uint16_t>(IP_TABLE_ENTRIES);
    std::vector<uint16_t> b = std::vector<uint16_t>(IP_TABLE_ENTRIES);

    void Load(const std::string& path)
    {
        Check(ReadTabFile(path.c_str(), r.data(), g.data(), b.data()));
    }
};

int OpInvert(const CliArgs& a)
{
    CheckOptions(a, kRawOptions);
    CheckSingle(a, kRawOptions);
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    CliSetRawGeometry(a, 3);
    EnsureWorkBuffer();
    Check(RunWithProgress(a, [&] { return InvertColors(in.c_str(), out.c_str()); }));
    return 0;
}

int OpCut(const CliArgs& a)
{
    const auto allowed = With(kRawOptions, {"rect"});
    CheckOptions(a, allowed);
    CheckSingle(a, allowed);
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    const std::vector<int> r = CliIntList(CliRequire(a, "rect"), 4, "--rect");
    CliSetRawGeometry(a, 3);
    // The size is read from RawGeometry after CutRect returns, so it prints whatever the geometry
    // holds after the cut.
    Check(RunWithProgress(a, [&] { return CutRect(in.c_str(), out.c_str(), r[0], r[1], r[2], r[3]); }));
    std::printf("%dx%d\n", RawGeometry().width, RawGeometry().height);
    return 0;
}

int OpPaste(const CliArgs& a)
{
    // --out is not allowed: the source is pasted into --in, which is changed in place.
    const std::vector<std::string> allowed = {"in", "src", "rect", "width", "height", "bits", "progress"};
    CheckOptions(a, allowed);
    CheckSingle(a, allowed);
    const std::string target = CliPath(a, "in"), source = CliPath(a, "src");
    const std::vector<int> r = CliIntList(CliRequire(a, "rect"), 4, "--rect");
    CliSetRawGeometry(a, 3);
    Check(RunWithProgress(a, [&] { return PasteRect(target.c_str(), source.c_str(), r[0], r[1], r[2], r[3]); }));
    return 0;
}

int OpApplyTables(const CliArgs& a)
{
    const auto allowed = With(kRawOptions, {"tab"});
    CheckOptions(a, allowed);
    CheckSingle(a, allowed);
    const std::string in = CliPath(a, "in"), out = CliPath(a, "out");
    const std::string tab = CliPath(a, "tab");
    CliSetRawGeometry(a, 3);
    TableSet t;
    // The tables load before any image work, so a bad table fails before the input is read.
    t.Load(tab);
    EnsureWorkBuffer();
    Check(RunWithProgress(a, [&] {
        return ApplyTablesToFile(in.c_str(), t.r.data(), t.g.data(), t.b.data(), out.c_str());
    }));
    return 0;
}

int OpComposeTables(const CliArgs& a)
{
    CheckOptions(a, {"tab", "out"});
    // Only --out is checked for repeats, because --tab must appear exactly twice.
    CheckSingle(a, {"out"});
    const std::vector<std::string> tabs = a.GetAll("tab");
    if (tabs.size() != 2)
        throw CliError{"compose-tables needs exactly two --tab options (A then B)", 2};
    const std::string out = CliPath(a, "out");
    TableSet first, second;
    first.Load(tabs[0]);
    second.Load(tabs[1]);
    // The written file takes first's arrays, so after this call they hold the composed tables.
    IPComposeTables(second.r.data(), second.g.data(), second.b.data(), first.r.data(), first.g.data(),
                    first.b.data());
    Check(WriteTabFile(out.c_str(), first.r.data(), first.g.data(), first.b.data()));
    return 0;
}

int OpIni(const CliArgs& a)
{
    const std::vector<std::string> allowed = {"file", "section", "key", "int", "float", "default"};
    CheckOptions(a, allowed);
    CheckSingle(a, allowed);
    const std::string file = CliPath(a, "file");
    const std::string section = CliRequire(a, "section");
    const std::string key = CliRequire(a, "key");
    // With neither flag, the value is printed as a string.
    if (a.Has("int") && a.Has("float"))
        throw CliError{"--int and --float exclude each other", 2};
    const bool hasDefault = a.Has("default");
    const std::string fallback = a.Get("default");
    // A missing file is not an error for the reader (it gives the default), but the user should know.
    auto warnIfMissing = [&] {
        std::FILE* probe = std::fopen(file.c_str(), "rb");
        if (!probe)
            std::fprintf(stderr, "quorin-cli: warning: cannot open \"%s\", using the default\n", file.c_str());
        else
            std::fclose(probe);
    };

    // The default is parsed strictly before the file is read, and 0.0 is used when there is none.
    if (a.Has("float")) {
        double d = 0.0;
        if (hasDefault) {
            errno = 0;
            char* end = nullptr;
            d = std::strtod(fallback.c_str(), &end);
            if (fallback.empty() || errno != 0 || *end != '\0')
                throw CliError{"--default: not a number: " + fallback, 2};
        }
        warnIfMissing();
        const double v = IPGetIniFloat(file.c_str(), section.c_str(), key.c_str(), d);
        char text[64];
        // One byte is held back so the terminator always fits, and to_chars writes the shortest
        // text that reads back to the same double.
        const auto res = std::to_chars(text, text + sizeof text - 1, v);
        *res.ptr = '\0';
        std::printf("%s\n", text);
    } else if (a.Has("int")) {
        warnIfMissing();
        int v = 0;
        // With a default, the value is read as text and converted with strtol, clamped to the
        // int32 range. Text that is not a number gives 0.
        if (hasDefault) {
            const IPString s = IPGetIniString(file.c_str(), section.c_str(), key.c_str(), fallback.c_str());
            v = static_cast<int>(std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, std::strtol(s.c_str(), nullptr, 10))));
        } else {
            v = IPGetIniInt(file.c_str(), section.c_str(), key.c_str());
        }
        std::printf("%d\n", v);
    } else {
        warnIfMissing();
        // Without --default the fallback is the empty string.
        const IPString s = IPGetIniString(file.c_str(), section.c_str(), key.c_str(), fallback.c_str());
        std::printf("%s\n", s.c_str());
    }
    return 0;
}

const bool registered = [] {
    RegisterCliVerb("op invert", OpInvert, {"progress"});
    RegisterCliVerb("op cut", OpCut, {"progress"});
    RegisterCliVerb("op paste", OpPaste, {"progress"});
    RegisterCliVerb("op apply-tables", OpApplyTables, {"progress"});
    RegisterCliVerb("op compose-tables", OpComposeTables);
    RegisterCliVerb("op ini", OpIni, {"int", "float"});
    return true;
}();

}  // namespace
