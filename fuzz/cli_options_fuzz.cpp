// quorin-cli's command line: the input, split at NUL bytes and newlines, is the argument vector.
// The parser and the option helpers run against verbs registered here with the option shapes of
// the real ones (flags, numbers, number lists, paths, repeated options); no verb touches a device
// or a file.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/cli.cpp"
#include "fuzz/fuzz_support.h"

namespace {

int Checked(const CliArgs& a)
{
    CliCheckOptions(a, {"dpi", "format", "area", "out", "yes", "frame", "model", "program-dir", "timeout-ms"});
    size_t total = 0;
    total += CliInt(a, "dpi", 1, 65535);
    total += CliIntOr(a, "format", 3, 3, 12);
    total += CliIntOr(a, "frame", 1, 1, 100);
    total += CliIntOr(a, "timeout-ms", 60000, 0, 3600000);
    if (a.Has("area"))
        total += CliIntList(a.Get("area"), 4, "--area").size();
    total += CliPath(a, "out").size();
    return total == 0 ? 3 : 0;
}

int Loose(const CliArgs& a)
{
    size_t total = a.words.size();
    for (const std::string& v : a.GetAll("set"))
        total += v.size();
    if (a.Has("list"))
        total += CliIntList(a.Get("list"), 0, "--list").size();
    total += CliRequire(a, "key").size();
    return total == 0 ? 3 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        RegisterCliVerb("scan", Checked, {"yes"});
        RegisterCliVerb("device scan", Checked, {"yes", "prescan"});
        RegisterCliVerb("settings set", Loose, {"global"});
        RegisterCliVerb("op", Loose);
        return true;
    }();
    (void)registered;
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\0' || c == '\n')
            args.emplace_back();
        else
            args.back() += c;
    }
    if (size == 0)
        args.clear();
    const int code = RunCli(args);
    if (code < 0 || code > 3)
        __builtin_trap();
    return 0;
}
