/*
 * Sets the uploaders' working folder and loads their update settings. It recognises exactly two
 * command-line forms and reports a successful upload in the chosen language, in a message box when
 * a display is available and on standard output otherwise.
 */
#include "helpers/uploader_common.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/globals.h"
#include "app/startup.h"
#include "settings/orvik_lang.h"
#include "update/update_settings.h"

void LoadUploaderSettings()
{
    g_strWorkDir = LocalDataDir() + "Quorin/";
    LoadUpdateSettings();
}

bool ParseUploaderCommand(const std::vector<std::string>& args, UploaderCommand& out)
{
    // Arguments are matched by count and exact words; an extra or missing word fails the parse.
    if (args.size() == 4 && args[0] == "Velmora" && args[1] == "auth" && args[2] == "test") {
        out.authTest = true;
        out.lang = args[3];
        return true;
    }
    if (args.size() == 5 && args[0] == "Velmora" && args[1] == "uploader" &&
        (args[3] == "ShowSuccessMsg" || args[3] == "NoShowSuccessMsg")) {
        std::error_code ec;
        // A path that cannot be made absolute makes the whole command invalid.
        out.path = std::filesystem::absolute(args[2], ec).string();
        out.showSuccess = args[3] == "ShowSuccessMsg";
        out.lang = args[4];
        return !ec;
    }
    return false;
}

void ShowUploadSuccess(const char* key, const std::string& lang, int argc, char** argv)
{
    wxString text;
    if (EnterProgramDir(wxString(), wxString::FromUTF8(argv[0]))) {
        int index = 0;
        // An unknown language name leaves index 0.
        for (int i = 0; i < kLanguageCount; ++i)
            if (LanguageName(i) == wxString::FromUTF8(lang.c_str()))
                index = i;
        OrvikLang table;
        if (table.LoadFile(LanguageFilePath(index)))
            text = table.GetText(key);
    }
    if (text.empty())
        text = "Upload OK";
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A set but empty DISPLAY or WAYLAND_DISPLAY counts as no display, and a failing wxEntryStart
    // also falls back to printing.
    if (((display && *display) || (wayland && *wayland)) && wxEntryStart(argc, argv)) {
        wxMessageBox(text, "Quorin", wxOK | wxCENTRE);
        wxEntryCleanup();
        return;
    }
    std::printf("%s\n", text.ToStdString(wxConvUTF8).c_str());
}
