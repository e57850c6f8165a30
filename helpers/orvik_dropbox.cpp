// OrvikDropBox: the cloud-storage uploader. It copies a scanned file into the user's Dropbox folder
// (setting DropboxFolder, default ~/Dropbox/Quorin), which the Dropbox client then syncs.
//   OrvikDropBox Velmora auth test LANG
//       exit 0 when uploading is set up (the Dropbox folder or the folder it lives in exists), else 1
//   OrvikDropBox Velmora uploader PATH ShowSuccessMsg|NoShowSuccessMsg LANG
//       copies PATH (one argument, whatever it holds) into the folder under its own name, never over
//       an existing file; with ShowSuccessMsg shows the language text "Dialog_DropBox_UploadOK".
#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "settings/orvik_lang.h"
#include "settings/update_settings.h"

namespace fs = std::filesystem;

namespace {

// The settings file lives in the working folder, as for Quorin itself.
void LoadSettings()
{
    g_strWorkDir = LocalDataDir() + "Quorin/";
    LoadUpdateSettings();
}

// A free name in `folder` for `name`: "scan.tif", then "scan (2).tif", "scan (3).tif", ...
fs::path FreeName(const fs::path& folder, const fs::path& name)
{
    std::error_code ec;
    fs::path candidate = folder / name;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)) && n < 100000; ++n)
        candidate = folder / (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
    return candidate;
}

bool Upload(const fs::path& source, fs::path& placed, std::string& error)
{
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        error = "not a file: " + source.string();
        return false;
    }
    const fs::path folder = DropboxFolderPath();
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        error = "no Dropbox folder " + folder.string();
        return false;
    }
    // Copied under a hidden name first, so the sync client never takes half a file.
    const fs::path part = folder / (".quorin-upload-" + std::to_string(static_cast<long>(getpid())) + ".part");
    fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(part, ec);
        error = "cannot copy: " + ec.message();
        return false;
    }
    placed = FreeName(folder, source.filename());
    fs::rename(part, placed, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::remove(part, ec);
        error = "cannot place the file: " + why;
        return false;
    }
    return true;
}

// The success text of the chosen language (English when the name is not one of the list).
wxString SuccessText(const std::string& langName, const char* argv0)
{
    wxString text;
    if (EnterProgramDir(wxString(), wxString::FromUTF8(argv0))) {
        int index = 0;
        for (int i = 0; i < kLanguageCount; ++i)
            if (LanguageName(i) == wxString::FromUTF8(langName.c_str()))
                index = i;
        OrvikLang table;
        if (table.LoadFile(LanguageFilePath(index)))
            text = OrvikLang::Dialog_DropBox_UploadOK(&table);
    }
    return text.empty() ? wxString("Upload OK") : text;
}

void ShowSuccess(const wxString& text, int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display && *display) || (wayland && *wayland)) {
        if (wxEntryStart(argc, argv)) {
            wxMessageBox(text, "Quorin", wxOK | wxCENTRE);
            wxEntryCleanup();
            return;
        }
    }
    std::printf("%s\n", text.ToStdString(wxConvUTF8).c_str());
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: OrvikDropBox Velmora auth test LANG\n"
                 "       OrvikDropBox Velmora uploader PATH ShowSuccessMsg|NoShowSuccessMsg LANG\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2 || args[0] != "Velmora")
        return Usage();
    LoadSettings();
    if (args.size() == 4 && args[1] == "auth" && args[2] == "test") {
        const fs::path folder = DropboxFolderPath();
        std::error_code ec;
        const bool ready = fs::is_directory(folder, ec) || fs::is_directory(folder.parent_path(), ec);
        std::printf("%s\n", ready ? "ready" : "not set up");
        return ready ? 0 : 1;
    }
    if (args.size() == 5 && args[1] == "uploader" &&
        (args[3] == "ShowSuccessMsg" || args[3] == "NoShowSuccessMsg")) {
        std::error_code ec;
        const fs::path source = fs::absolute(args[2], ec);  // before the program folder becomes current
        fs::path placed;
        std::string error;
        if (!Upload(source, placed, error)) {
            std::fprintf(stderr, "OrvikDropBox: %s\n", error.c_str());
            return 1;
        }
        if (args[3] == "ShowSuccessMsg")
            ShowSuccess(SuccessText(args[4], argv[0]), argc, argv);
        return 0;
    }
    return Usage();
}
