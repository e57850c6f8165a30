// quorin-cli update ...: the update settings file and the update check without windows.
//   update get KEY | update set KEY VALUE | update list      (setup_update.xml)
//   update fetch                                             (base URL + update.xml into the working folder)
//   update check --model CODE --device-version TEXT          (what the start-up check would offer)
//   update internet                                          (the internet test of the uploads)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/work_lock.h"
#include "cli/cli.h"
#include "cli/cli_monitor.h"
#include "update/update.h"
#include "update/update_settings.h"

namespace {

// The program's own working folder is prepared as the window program prepares it (version marker
// and first-start clean-up), so what is written here is not emptied away by the next start;
// --work-dir names a folder that is used as it is.
void PrepareUpdateFolder(const CliArgs& a)
{
    if (!a.Has("work-dir")) {
        PrepareFolders();
        return;
    }
    wxString work = wxString::FromUTF8(a.Get("work-dir").c_str());
    if (!work.EndsWith("/"))
        work += "/";
    g_strWorkDir = work;
}

void PrepareUpdateStore(const CliArgs& a)
{
    PrepareUpdateFolder(a);
    ResetUpdateSettings();
    LoadUpdateSettings();
}

// A setting's value as printed: a URL without the user name and password it may carry.
std::string ShownValue(const SettingKey& key)
{
    const std::string text = SettingValueText(key);
    return key.name.find("URL") != std::string::npos ? UrlWithoutUserInfo(text) : text;
}

const SettingKey& RequireUpdateKey(const std::string& name)
{
    const SettingKey* key = FindUpdateSettingKey(name);
    if (!key)
        throw CliError{"unknown update setting: " + name, 2};
    return *key;
}

int UpdateGet(const CliArgs& a)
{
    CliCheckOptions(a, {"work-dir"}, {}, true);
    if (a.words.size() != 1)
        throw CliError{"usage: update get KEY", 2};
    PrepareUpdateStore(a);
    std::printf("%s\n", ShownValue(RequireUpdateKey(a.words[0])).c_str());
    return 0;
}

int UpdateSet(const CliArgs& a)
{
    CliCheckOptions(a, {"work-dir"}, {}, true);
    if (a.words.size() != 2)
        throw CliError{"usage: update set KEY VALUE", 2};
    PrepareUpdateFolder(a);
    const OrvikSettingsLock lock;
    if (!lock.Locked())
        throw CliError{"the settings of " + NarrowPath(g_strWorkDir) + " are being changed by another program; try again"};
    ResetUpdateSettings();
    LoadUpdateSettings();
    std::string reason;
    if (!SetSettingFromText(RequireUpdateKey(a.words[0]), a.words[1], reason))
        throw CliError{a.words[0] + ": " + reason, 2};
    std::error_code ec;
    std::filesystem::create_directories(NarrowPath(g_strWorkDir), ec);
    if (!SaveUpdateSettings())
        throw CliError{"cannot write " + NarrowPath(UpdateSettingsPath())};
    return 0;
}

int UpdateList(const CliArgs& a)
{
    CliCheckOptions(a, {"work-dir"}, {}, true);
    if (!a.words.empty())
        throw CliError{"usage: update list", 2};
    PrepareUpdateStore(a);
    std::printf("# %s\n", NarrowPath(UpdateSettingsPath()).c_str());
    for (const SettingKey& k : UpdateSettingKeys())
        std::printf("%s=%s\n", k.name.c_str(), ShownValue(k).c_str());
    return 0;
}

int UpdateFetch(const CliArgs& a)
{
    CliCheckOptions(a, {"work-dir"}, {}, true);
    PrepareUpdateStore(a);
    std::error_code ec;
    std::filesystem::create_directories(NarrowPath(g_strWorkDir), ec);
    if (!FetchUpdateInfo())
        throw CliError{"cannot fetch " + UrlWithoutUserInfo(UpdateBaseURL()) + "update.xml"};
    return 0;
}

int UpdateCheck(const CliArgs& a)
{
    CliCheckOptions(a, {"work-dir", "model", "device-version"});
    PrepareUpdateStore(a);
    const int model = CliInt(a, "model", 0, 65535);
    const std::string version = CliRequire(a, "device-version");
    std::vector<UpdateModelInfo> models;
    if (!LoadUpdateInfo(UpdateInfoFile(), models)) {
        std::printf("no update information\n");
        return 0;
    }
    const UpdateOffer offer = FindUpdateOffer(models, model, CurrentSoftwareVersion(), std::strtof(version.c_str(), nullptr));
    std::printf("software=%d firmware=%d\n", offer.software ? 1 : 0, offer.firmware ? 1 : 0);
    if (offer.software && ProgramFolderIsPackaged(wxString::FromUTF8(CliProgramDir(a).c_str())))
        std::printf("installed by the package manager: update Quorin with it\n");
    else if (offer.software)
        std::printf("%s%s\n", UrlWithoutUserInfo(UpdateBaseURL()).c_str(), SoftwarePackagePath(offer.info).c_str());
    if (offer.firmware)
        std::printf("%s%s\n", UrlWithoutUserInfo(UpdateBaseURL()).c_str(),
                    FirmwareImagePath(model, offer.info.fwVersion).c_str());
    return 0;
}

int UpdateInternet(const CliArgs& a)
{
    CliCheckOptions(a, {"work-dir"}, {}, true);
    PrepareUpdateStore(a);
    const bool reachable = InternetReachable();
    std::printf("%s\n", reachable ? "reachable" : "unreachable");
    return reachable ? 0 : 1;
}

const bool g_bRegistered = [] {
    RegisterCliVerb("update get", UpdateGet);
    RegisterCliVerb("update set", UpdateSet);
    RegisterCliVerb("update list", UpdateList);
    RegisterCliVerb("update fetch", UpdateFetch);
    RegisterCliVerb("update check", UpdateCheck);
    RegisterCliVerb("update internet", UpdateInternet);
    return true;
}();

}  // namespace
