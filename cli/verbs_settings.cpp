// quorin-cli settings get|set|list and lang check: the settings files of the working folder and
// the language files, without windows.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/work_lock.h"
#include "cli/cli.h"
#include "cli/cli_monitor.h"
#include "settings/lang_format.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"

namespace {
constexpr int kSimulatedModelCode = 77;

// Points the working folder and the default output folder at their places. The program's own working
// folder is prepared as the window program prepares it (version marker and its clean-up), so settings
// written before the first start are not emptied away by it later; --work-dir names a folder that is
// used as it is. Then reads the requested file.
void PrepareFoldersOnly(const CliArgs& a)
{
    if (!a.Has("work-dir")) {
        PrepareFolders();
        return;
    }
    wxString work = wxString::FromUTF8(a.Get("work-dir").c_str());
    if (!work.EndsWith("/"))
        work += "/";
    g_strWorkDir = work;
    const wxString pictures = XdgUserDir("PICTURES");
    std::error_code ec;
    g_strSaveDir = std::filesystem::is_directory(NarrowPath(pictures), ec) ? pictures + "/" : LocalDataDir();
}

void PrepareStore(const CliArgs& a, bool listing = false)
{
    g_nModelCode = CliIntOr(a, "model", kSimulatedModelCode, 0, 65535);
    ResetSettings();
    g_strLang.clear();
    if (a.Has("global") || listing)
        LoadGlobalSettings();
    else
        LoadModelSettings();
}

const SettingKey* RequireKey(const CliArgs& a, const std::string& name)
{
    if (a.Has("global")) {
        if (name != "Lang")
            throw CliError{"the global settings file holds only Lang", 2};
        return FindSettingKey("Lang");
    }
    const SettingKey* key = FindSettingKey(name);
    if (!key)
        throw CliError{"unknown setting: " + name, 2};
    return key;
}

const std::set<std::string> kStoreOptions = {"model", "global", "work-dir"};

int SettingsGet(const CliArgs& a)
{
    CliCheckOptions(a, kStoreOptions, {}, true);
    if (a.words.size() != 1)
        throw CliError{"usage: settings get KEY [--model CODE | --global]", 2};
    PrepareFoldersOnly(a);
    PrepareStore(a);
    const SettingKey* key = RequireKey(a, a.words[0]);
    std::printf("%s\n", SettingValueText(*key).c_str());
    return 0;
}

int SettingsSet(const CliArgs& a)
{
    CliCheckOptions(a, kStoreOptions, {}, true);
    if (a.words.size() != 2)
        throw CliError{"usage: settings set KEY VALUE [--model CODE | --global]", 2};
    PrepareFoldersOnly(a);
    // Read, change and write back under the settings lock, so a change made at the same time by
    // another program is neither lost nor lost to.
    const OrvikSettingsLock lock;
    if (!lock.Locked())
        throw CliError{"the settings of " + NarrowPath(g_strWorkDir) + " are being changed by another program; try again"};
    PrepareStore(a);
    const SettingKey* key = RequireKey(a, a.words[0]);
    std::string reason;
    if (!SetSettingFromText(*key, a.words[1], reason))
        throw CliError{a.words[0] + ": " + reason, 2};
    std::error_code ec;
    std::filesystem::create_directories(NarrowPath(g_strWorkDir), ec);
    const bool saved = a.Has("global") ? SaveGlobalSettings() : SaveModelSettings();
    if (!saved)
        throw CliError{"cannot write " + NarrowPath(a.Has("global") ? GlobalSettingsPath() : ModelSettingsPath(g_nModelCode))};
    return 0;
}

int SettingsList(const CliArgs& a)
{
    CliCheckOptions(a, kStoreOptions, {}, true);
    if (!a.words.empty())
        throw CliError{"usage: settings list [--model CODE]", 2};
    PrepareFoldersOnly(a);
    PrepareStore(a, true);
    std::printf("# %s\nLang=%s\n", NarrowPath(GlobalSettingsPath()).c_str(), NarrowPath(g_strLang).c_str());
    if (a.Has("global"))
        return 0;
    g_strLang.clear();
    LoadModelSettings();
    std::printf("# %s\n", NarrowPath(ModelSettingsPath(g_nModelCode)).c_str());
    for (const SettingKey& k : SettingKeys())
        std::printf("%s=%s\n", k.name.c_str(), SettingValueText(k).c_str());
    return 0;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Checks one language file; prints every problem and returns how many there were.
int CheckLanguageFile(const std::string& path)
{
    std::string lang = BaseName(path);
    if (lang.size() > 4 && lang.compare(lang.size() - 4, 4, ".inf") == 0)
        lang.resize(lang.size() - 4);
    const bool plain = IsPlainLabelLanguage(wxString::FromUTF8(lang.c_str()));
    OrvikLang table;
    if (!table.LoadFile(path)) {
        std::printf("%s: cannot open\n", path.c_str());
        return 1;
    }
    int problems = 0;
    std::map<wxString, int> seen;
    for (const auto& entry : table.Entries()) {
        if (++seen[entry.first] == 2) {
            std::printf("%s: duplicate key \"%s\"\n", path.c_str(), NarrowPath(entry.first).c_str());
            ++problems;
        }
        if (!FindLangKey(entry.first)) {
            std::printf("%s: extra key \"%s\"\n", path.c_str(), NarrowPath(entry.first).c_str());
            ++problems;
        }
    }
    for (const LangKeyInfo& k : LangKeyList()) {
        if (!seen.count(k.key)) {
            std::printf("%s: missing key \"%s\"\n", path.c_str(), k.key);
            ++problems;
            continue;
        }
        const std::string why = CheckLangText(k.key, table.GetText(k.key), plain);
        if (!why.empty()) {
            std::printf("%s: key \"%s\" %s\n", path.c_str(), k.key, why.c_str());
            ++problems;
        }
    }
    if (!problems)
        std::printf("%s: ok, %zu keys\n", path.c_str(), LangKeyList().size());
    return problems;
}

int LangCheck(const CliArgs& a)
{
    CliCheckOptions(a, {}, {}, true);
    std::vector<std::string> files = a.words;
    // Without names: the program folder's files, wherever quorin-cli is started from.
    if (files.empty())
        for (int i = 0; i < kLanguageCount; ++i)
            files.push_back((std::filesystem::path(CliProgramDir(a)) / LanguageFilePath(i)).lexically_normal().string());
    int problems = 0;
    for (const std::string& f : files)
        problems += CheckLanguageFile(f);
    if (problems)
        throw CliError{std::to_string(problems) + " problem(s) in language files"};
    return 0;
}

const bool registered = [] {
    RegisterCliVerb("settings get", SettingsGet, {"global"});
    RegisterCliVerb("settings set", SettingsSet, {"global"});
    RegisterCliVerb("settings list", SettingsList, {"global"});
    RegisterCliVerb("lang check", LangCheck);
    return true;
}();
}  // namespace
