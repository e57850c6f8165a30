/*
 * Runs the quorin-cli command line: verbs register a handler and their value-less flags in one
 * registry, and RunCli picks the longest registered verb from the leading words, parses the rest
 * into CliArgs, refuses non-regular input files, then calls the handler. Handlers use the Cli*
 * helpers to read options; these throw CliError, which RunCli turns into a "quorin-cli: " line on
 * standard error and the exit code. CliReportKnownOptions switches CliDeclareOptions into throwing
 * a verb's option set instead of letting the verb run.
 */
#include "cli/cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "app/command_help.h"
#include "imageproc/ip_common.h"
#include "imageproc/raw_file.h"

namespace {
struct VerbEntry {
    CliHandler handler;
    std::set<std::string> flags;
};

// Built on first use, so a RegisterCliVerb call made at any point of start-up finds the map ready.
std::map<std::string, VerbEntry>& Registry()
{
    static std::map<std::string, VerbEntry> verbs;
    return verbs;
}

void PrintUsage(FILE* out)
{
    std::fputs(ProgramHelpText("quorin-cli").c_str(), out);
}

// `quorin-cli help [VERB]`: the overview, a verb's options or the verbs of a group ("op").
int Help(const std::vector<std::string>& words)
{
    // The words are joined with single spaces, so ["op", "invert"] looks up the verb path "op
    // invert".
    std::string name;
    for (const std::string& w : words)
        name += (name.empty() ? "" : " ") + w;
    if (name.empty()) {
        PrintUsage(stdout);
        return 0;
    }
    // A verb's own help wins; only when none exists is the name tried as a group.
    std::string text = VerbHelpText(name);
    if (text.empty())
        text = VerbGroupHelpText(name);
    if (text.empty()) {
        std::fprintf(stderr, "quorin-cli: no such command: %s ('quorin-cli --help' lists them)\n", name.c_str());
        return 2;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

// Base 10, and the whole text must be used: "12x" is refused, and so is a value that overflows
// long long (errno set). strtoll skips leading white space and takes a sign, so " +5" passes.
long long ParseInteger(const std::string& text, const std::string& what)
{
    if (text.empty())
        throw CliError{what + ": a number is missing", 2};
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0')
        throw CliError{what + ": not a whole number: " + text, 2};
    return v;
}
// Options that name a file to read. A folder, device or FIFO is refused before anything is opened:
// it would read as nothing, never end (/dev/zero) or block (a FIFO without a writer).
void CheckInputFiles(const CliArgs& a)
{
    // Only these option names are checked, each value of a repeated option included; a path that
    // does not exist passes here and fails later when it is opened.
    for (const char* name : {"in", "src", "ir", "tab", "file"})
        for (const std::string& path : a.GetAll(name)) {
            struct stat st {};
            if (!path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                throw CliError{std::string("--") + name + ": not a regular file: " + path, 1};
        }
}
}  // namespace

std::string CliArgs::Get(const std::string& name, const std::string& fallback) const
{
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
}

// Equal keys keep the order in which they were emplaced, so the values come back in command-line
// order.
std::vector<std::string> CliArgs::GetAll(const std::string& name) const
{
    std::vector<std::string> out;
    auto range = options.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(it->second);
    return out;
}

void RegisterCliVerb(const std::string& verb, CliHandler handler, std::vector<std::string> flags)
{
    // Registering a verb path again replaces its earlier handler and flags.
    Registry()[verb] = VerbEntry{std::move(handler), std::set<std::string>(flags.begin(), flags.end())};
}

// Both bounds are inclusive; every caller here passes an upper bound that fits in int, so the cast
// keeps the value.
int CliInt(const CliArgs& a, const std::string& name, long long lo, long long hi)
{
    const long long v = ParseInteger(CliRequire(a, name), "--" + name);
    if (v < lo || v > hi)
        throw CliError{"--" + name + " must be between " + std::to_string(lo) + " and " + std::to_string(hi), 2};
    return static_cast<int>(v);
}

// The fallback is returned as given and is not checked against lo and hi.
int CliIntOr(const CliArgs& a, const std::string& name, int fallback, long long lo, long long hi)
{
    return a.Has(name) ? CliInt(a, name, lo, hi) : fallback;
}

CliRawSize CliRawSizeOptions(const CliArgs& a, int channels)
{
    CliRawSize size;
    size.width = CliInt(a, "width", 1, 2147483647LL);
    size.height = CliInt(a, "height", 1, 2147483647LL);
    // The range check lets 9 to 15 through, so this second check refuses a value such as 12.
    size.bits = CliIntOr(a, "bits", 16, 8, 16);
    if (size.bits != 8 && size.bits != 16)
        throw CliError{"--bits must be 8 or 16", 2};
    uint64_t bytes = 0;
    // On success bytes holds the size of a complete picture, which the file size is compared with
    // below.
    if (!IPCheckRawGeometry(size.width, size.height, size.bits, channels, &bytes))
        throw CliError{IPLastError(), 2};
    // A short input is processed as far as it goes (the library's rule), but never silently.
    struct stat st {};
    // Only an existing regular file is compared; a longer file passes without a word.
    if (a.Has("in") && ::stat(a.Get("in").c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) < bytes)
        std::fprintf(stderr,
                     "quorin-cli: warning: --in holds %llu bytes, fewer than the %llu of a %d x %d picture of %d "
                     "bits; the missing samples are taken as 0\n",
                     static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(bytes), size.width,
                     size.height, size.bits);
    return size;
}

void CliSetRawGeometry(const CliArgs& a, int channels)
{
    // A bad size throws here, before IPResetState, so a refused command line leaves the state as
    // it was.
    const CliRawSize size = CliRawSizeOptions(a, channels);
    IPResetState();
    RawGeometry().width = size.width;
    RawGeometry().height = size.height;
    RawGeometry().bits = size.bits;
}

// count 0 accepts any number of values. "10,20,30" with count 3 gives {10, 20, 30}; "1,,2" or "1,"
// fails on the empty part with "a number is missing".
std::vector<int> CliIntList(const std::string& text, size_t count, const std::string& what)
{
    std::vector<int> out;
    size_t start = 0;
    // Using <= lets an empty text or a trailing comma yield one empty part, which ParseInteger
    // refuses.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const long long v = ParseInteger(part, what);
        // The range is symmetric, so -2147483648 is refused although int could hold it.
        if (v < -2147483647LL || v > 2147483647LL)
            throw CliError{what + ": number out of range: " + part, 2};
        out.push_back(static_cast<int>(v));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (count && out.size() != count)
        throw CliError{what + ": expected " + std::to_string(count) + " comma-separated numbers", 2};
    return out;
}

std::string CliRequire(const CliArgs& a, const std::string& name)
{
    if (!a.Has(name))
        throw CliError{"missing option --" + name, 2};
    return a.Get(name);
}

std::string CliPath(const CliArgs& a, const std::string& name)
{
    const std::string path = CliRequire(a, name);
    if (path.empty())
        throw CliError{"--" + name + " needs a path", 2};
    return path;
}

namespace {
bool g_bReportKnownOptions = false;
}

void CliReportKnownOptions(bool on) { g_bReportKnownOptions = on; }

void CliDeclareOptions(const std::set<std::string>& known)
{
    // CliKnownOptions is not a CliError and not a std::exception, so neither catch in RunCli stops
    // it and it leaves RunCli to its caller.
    if (g_bReportKnownOptions)
        throw CliKnownOptions{known};
}

void CliCheckOptions(const CliArgs& a, const std::set<std::string>& known, const std::set<std::string>& repeatable,
                     bool wordsAllowed)
{
    // Declared before any check, so in report mode a verb gives its options even for a command
    // line it would refuse.
    CliDeclareOptions(known);
    for (const auto& o : a.options) {
        if (!known.count(o.first))
            throw CliError{"unknown option --" + o.first, 2};
        // Counting the whole key on each entry means a repeated option is refused on its first
        // entry.
        if (!repeatable.count(o.first) && a.options.count(o.first) > 1)
            throw CliError{"option --" + o.first + " given more than once", 2};
    }
    if (!wordsAllowed && !a.words.empty())
        throw CliError{"unexpected argument: " + a.words.front(), 2};
}

std::vector<std::string> RegisteredCliVerbs()
{
    std::vector<std::string> out;
    // The map is ordered, so the list comes out sorted.
    for (const auto& v : Registry())
        out.push_back(v.first);
    return out;
}

int RunCli(const std::vector<std::string>& args)
{
    // No arguments at all is a usage error (stderr, exit 2); an explicit --help or -h prints to
    // stdout and exits 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        PrintUsage(args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "help")
        return Help(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args[0] == "--version")
        return RunCli({"version"});
    // The verb is the longest registered run of leading words ("op invert" before "op").
    std::string verb;
    size_t used = 0;
    std::string candidate;
    // Up to three leading words, stopping at the first option. With "op invert --in a" the
    // candidates are "op" and "op invert"; the longest registered one wins, and used counts its
    // words.
    for (size_t i = 0; i < args.size() && i < 3; ++i) {
        if (args[i].rfind("--", 0) == 0)
            break;
        candidate += (i ? " " : "") + args[i];
        if (Registry().count(candidate)) {
            verb = candidate;
            used = i + 1;
        }
    }
    if (verb.empty()) {
        // A group's first word alone ("quorin-cli op") lists the group's verbs.
        const std::string group = VerbGroupHelpText(args[0]);
        // The group text is only shown for the bare group word, or for the group word followed by
        // exactly --help or -h.
        const bool asked = args.size() == 2 && (args[1] == "--help" || args[1] == "-h");
        if (!group.empty() && (args.size() == 1 || asked)) {
            if (!asked)
                std::fprintf(stderr, "quorin-cli: %s needs a verb\n", args[0].c_str());
            std::fputs(group.c_str(), asked ? stdout : stderr);
            return asked ? 0 : 2;
        }
        std::fprintf(stderr, "quorin-cli: unknown command: %s ('quorin-cli --help' lists them)\n", args[0].c_str());
        return 2;
    }
    const VerbEntry& entry = Registry()[verb];
    // "VERB --help" (anywhere an option name may stand) and "VERB -h" print the verb's options.
    if (used < args.size() && args[used] == "-h")
        return Help({verb});
    CliArgs parsed;
    try {
        for (size_t i = used; i < args.size(); ++i) {
            const std::string& a = args[i];
            // A lone "--" and any word not starting with "--" (including "-x") become positional
            // words.
            if (a.rfind("--", 0) != 0 || a.size() == 2) {
                parsed.words.push_back(a);
                continue;
            }
            std::string name = a.substr(2);
            if (name == "help")
                return Help({verb});
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                // The name=value form works for any option, flags included, and never takes the
                // next word.
                parsed.options.emplace(name.substr(0, eq), name.substr(eq + 1));
            } else if (entry.flags.count(name)) {
                parsed.options.emplace(name, "");
            } else if (i + 1 < args.size()) {
                // The next word is taken as the value even when it starts with "--": "--in --out"
                // sets in to "--out".
                parsed.options.emplace(name, args[++i]);
            } else {
                throw CliError{"option --" + name + " needs a value", 2};
            }
        }
        // Runs once parsing is complete, so a folder or FIFO given as input is refused before the
        // handler opens anything.
        CheckInputFiles(parsed);
        return entry.handler(parsed);
    } catch (const CliError& e) {
        std::fprintf(stderr, "quorin-cli: %s\n", e.message.c_str());
        return e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorin-cli: %s\n", e.what());
        return 1;
    }
}
