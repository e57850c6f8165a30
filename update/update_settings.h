// The settings of the update and upload helpers. They are program-wide (not per model) and live in
// their own file "setup_update.xml" in the working folder (the global file holds only the
// language), in the same format as the other settings files, so the helper programs read it too.
//   UpdateURL        the update server's base address, ending in "/"
//   UpdateKeyFile    the maker's Ed25519 public key (64 hex digits), relative to the program folder
//   InternetTestURL  the second address of the internet test
//   DropboxFolder    where OrvikDropBox puts uploads (empty: ~/Dropbox/Quorin)
//   SharingURL       where OrvikFacebook posts uploads (https://; empty: sharing is not set up)
//   UpdateCheck      1 (default): look for updates (update.xml during a scan, the offer at start);
//                    0: no contact with the update server unless asked (quorin-cli update ...)
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

#include "settings/settings.h"

extern wxString g_strUpdateURL;
extern wxString g_strUpdateKeyFile;
extern wxString g_strInternetTestURL;
extern wxString g_strDropboxFolder;
extern wxString g_strSharingURL;
extern uint8_t g_bUpdateCheck;

extern const char* const kDefaultUpdateURL;

// The keys, in file order.
const std::vector<SettingKey>& UpdateSettingKeys();
const SettingKey* FindUpdateSettingKey(const std::string& name);
void ResetUpdateSettings();
// "setup_update.xml" in the working folder.
wxString UpdateSettingsPath();
// Load returns false when the file is missing or not readable XML (the values stay); save false
// when it could not be written (the old file stays whole).
bool LoadUpdateSettings();
bool SaveUpdateSettings();

// The base address with exactly one trailing "/".
std::string UpdateBaseURL();
// `url` without the user information ("user:password@") of its authority: the form every message,
// log line and printout uses, so a password never leaves the settings file.
std::string UrlWithoutUserInfo(const std::string& url);
// The Dropbox folder with "~" and the empty default resolved against $HOME; no trailing "/".
std::string DropboxFolderPath();
