// Command dispatch of quorin-cli. Each group of verbs registers a handler; a handler returns the
// process exit code and prints a one-line error on failure.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Parsed "--name value" options plus positional words.
struct CliArgs {
    std::vector<std::string> words;                      // positional words after the verb
    std::multimap<std::string, std::string> options;     // --name value (flags hold "")

    bool Has(const std::string& name) const { return options.count(name) > 0; }
    std::string Get(const std::string& name, const std::string& fallback = std::string()) const;
    std::vector<std::string> GetAll(const std::string& name) const;
};

// Thrown by handlers for a bad command line or a failed operation; becomes "quorin-cli: <message>"
// and exit code 1 (2 for usage errors).
struct CliError {
    std::string message;
    int code = 1;
};

using CliHandler = std::function<int(const CliArgs&)>;

// Registers `handler` for the verb path `verb` ("op invert", "device info"). `flags` lists options
// that take no value.
void RegisterCliVerb(const std::string& verb, CliHandler handler, std::vector<std::string> flags = {});

int RunCli(const std::vector<std::string>& args);
// Every registered verb path, sorted.
std::vector<std::string> RegisteredCliVerbs();

// Option helpers that throw CliError with a clear message.
int CliInt(const CliArgs& a, const std::string& name, long long lo, long long hi);
int CliIntOr(const CliArgs& a, const std::string& name, int fallback, long long lo, long long hi);
std::vector<int> CliIntList(const std::string& text, size_t count, const std::string& what);
std::string CliRequire(const CliArgs& a, const std::string& name);
// A required option naming a path; an empty value is a usage error.
std::string CliPath(const CliArgs& a, const std::string& name);
// Refuses options not in `known`, options given more than once (but those in `repeatable`) and,
// unless `wordsAllowed`, stray words (usage errors).
void CliCheckOptions(const CliArgs& a, const std::set<std::string>& known,
                     const std::set<std::string>& repeatable = {}, bool wordsAllowed = false);

// The options a verb accepts. While CliReportKnownOptions(true) is in force, CliDeclareOptions (and
// so CliCheckOptions, which every verb calls before it does anything) throws them instead of going
// on: the test that holds the help texts to what the verbs really take uses it.
struct CliKnownOptions {
    std::set<std::string> known;
};
void CliReportKnownOptions(bool on);
void CliDeclareOptions(const std::set<std::string>& known);

// A headerless raw file's size from --width, --height and --bits (8 or 16, default 16), checked for
// `channels` samples a pixel; a size no raw file can have is a usage error.
struct CliRawSize {
    int width = 0;
    int height = 0;
    int bits = 16;
};
CliRawSize CliRawSizeOptions(const CliArgs& a, int channels);
// The same size checked and put into RawGeometry, after IPResetState.
void CliSetRawGeometry(const CliArgs& a, int channels);
