/*
 * Holds the update settings as globals, described by one table that drives their defaults and
 * their loading from and saving to "setup_update.xml" in the working folder; it also derives the
 * server base address, a log-safe address and the shared folder path from them. Each SettingKey
 * row points at its global and carries its type and default, and ResetUpdateSettings,
 * LoadUpdateSettings and SaveUpdateSettings all walk the table, so a new setting needs only a new
 * row. Defaults are applied during static initialization, guarded so that an earlier call from
 * another file does nothing.
 */
#include "update/update_settings.h"

#include <cstdlib>

#include "app/globals.h"
#include "app/log.h"
#include "settings/orvik_xml.h"

wxString g_strUpdateURL;
wxString g_strUpdateKeyFile;
wxString g_strInternetTestURL;
wxString g_strDropboxFolder;
wxString g_strSharingURL;
uint8_t g_bUpdateCheck = 1;

const char* const kDefaultUpdateURL = "https://update.velmora.com/";

namespace {
// Set once this file's strings exist (another file's start-up code must not reach them earlier).
bool s_bConstructed = false;

std::vector<SettingKey> BuildTable()
{
    auto key = [](const char* name, wxString* v, const char* def) {
        return SettingKey{name, SettingType::String, v, 0, def, 0, 0};
    };
    return {
        key("UpdateURL", &g_strUpdateURL, kDefaultUpdateURL),
        key("UpdateKeyFile", &g_strUpdateKeyFile, "update_key.pub"),
        key("InternetTestURL", &g_strInternetTestURL, "https://www.debian.org/"),
        key("DropboxFolder", &g_strDropboxFolder, ""),
        key("SharingURL", &g_strSharingURL, ""),
        SettingKey{"UpdateCheck", SettingType::Bool, &g_bUpdateCheck, 1, nullptr, 0, 1},
    };
}

// Within one file, statics are initialized in order of declaration, so the globals above already
// exist when this runs.
const bool g_bDefaultsSet = [] {
    s_bConstructed = true;
    ResetUpdateSettings();
    return true;
}();
}  // namespace

const std::vector<SettingKey>& UpdateSettingKeys()
{
    // Built once, on the first call, by thread-safe static initialization.
    static const std::vector<SettingKey> keys = BuildTable();
    return keys;
}

const SettingKey* FindUpdateSettingKey(const std::string& name)
{
    // Exact, case-sensitive match on the name; an unknown name gives nullptr.
    for (const SettingKey& k : UpdateSettingKeys())
        if (k.name == name)
            return &k;
    return nullptr;
}

void ResetUpdateSettings()
{
    if (!s_bConstructed)
        return;
    for (const SettingKey& k : UpdateSettingKeys()) {
        // Bool settings are stored as a uint8_t holding 0 or 1, and string defaults are read as
        // UTF-8.
        if (k.type == SettingType::Bool)
            *static_cast<uint8_t*>(k.value) = k.defaultNumber != 0 ? 1 : 0;
        else
            *static_cast<wxString*>(k.value) = wxString::FromUTF8(k.defaultText);
    }
}

wxString UpdateSettingsPath() { return g_strWorkDir + "setup_update.xml"; }

bool LoadUpdateSettings()
{
    OrvikXml xml;
    // A missing or unreadable file leaves every current value unchanged.
    if (!xml.Load(UpdateSettingsPath()))
        return false;
    const OrvikXmlNode root = xml.Root();
    for (const SettingKey& k : UpdateSettingKeys()) {
        if (k.type == SettingType::Bool) {
            uint8_t& v = *static_cast<uint8_t*>(k.value);
            // The current value is the fallback, so a key absent from the file keeps its default.
            v = root.ReadBool(k.name.c_str(), v != 0) ? 1 : 0;
            continue;
        }
        wxString& v = *static_cast<wxString*>(k.value);
        v = root.ReadString(k.name.c_str(), v);
    }
    return true;
}

bool SaveUpdateSettings()
{
    OrvikXml xml;
    // Every key in the table is written, so the file is rewritten whole.
    xml.Create("1.0", "root");
    OrvikXmlNode root = xml.Root();
    for (const SettingKey& k : UpdateSettingKeys()) {
        if (k.type == SettingType::Bool)
            root.WriteBool(k.name.c_str(), *static_cast<uint8_t*>(k.value) != 0);
        else
            root.WriteString(k.name.c_str(), *static_cast<wxString*>(k.value));
    }
    // The update URL may carry a user name and password: the file is the user's alone.
    if (xml.Save(UpdateSettingsPath(), 0600))
        return true;
    ORVIK_LOG("cannot write " + UpdateSettingsPath(), LOG_WARNING);
    return false;
}

std::string UpdateBaseURL()
{
    std::string url = g_strUpdateURL.ToStdString(wxConvUTF8);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url + "/";
}

std::string UrlWithoutUserInfo(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

std::string DropboxFolderPath()
{
    std::string folder = g_strDropboxFolder.ToStdString(wxConvUTF8);
    const char* home = std::getenv("HOME");
    const std::string homeDir = home ? home : "";
    // An empty setting gives a fixed folder under the home folder; "~" and "~/x" are expanded, and
    // an unset HOME expands them to "" and "/x".
    if (folder.empty())
        folder = homeDir + "/Dropbox/Quorin";
    else if (folder == "~" || folder.rfind("~/", 0) == 0)
        folder = homeDir + folder.substr(1);
    // Trailing slashes are cut, but a lone "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}
