// OrvikDropBox: the cloud-storage uploader. It copies a scanned file into the user's Dropbox folder
// (setting DropboxFolder, default ~/Dropbox/Quorin), which the Dropbox client then syncs.
//   OrvikDropBox Velmora auth test LANG
//       exit 0 when uploading is set up (the Dropbox folder or the folder it lives in exists), else 1
//   OrvikDropBox Velmora uploader PATH ShowSuccessMsg|NoShowSuccessMsg LANG
//       copies PATH (one argument, whatever it holds) into the folder under its own name, never over
//       an existing file; with ShowSuccessMsg shows the language text "Dialog_DropBox_UploadOK".
#include <csignal>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/uploader_common.h"
#include "update/update_settings.h"

namespace fs = std::filesystem;

namespace {

// Moves `part` to a free name in `folder` for `name` ("scan.tif", then "scan (2).tif", ...), never
// over an existing file, even one that appears meanwhile.
bool PlaceUnderFreeName(const fs::path& part, const fs::path& folder, const fs::path& name, fs::path& placed)
{
    for (int n = 1; n < 100000; ++n) {
        placed = folder / (n == 1 ? name.string()
                                  : name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
        if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, placed.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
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
    if (!PlaceUnderFreeName(part, folder, source.filename(), placed)) {
        const std::string why = std::strerror(errno);
        fs::remove(part, ec);
        error = "cannot place the file: " + why;
        return false;
    }
    return true;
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
    // A file size limit makes writes fail with EFBIG, reported like a full disk, instead of killing
    // the process half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    UploaderCommand command;
    if (!ParseUploaderCommand(std::vector<std::string>(argv + 1, argv + argc), command))
        return Usage();
    LoadUploaderSettings();
    if (command.authTest) {
        const fs::path folder = DropboxFolderPath();
        std::error_code ec;
        const bool ready = fs::is_directory(folder, ec) || fs::is_directory(folder.parent_path(), ec);
        std::printf("%s\n", ready ? "ready" : "not set up");
        return ready ? 0 : 1;
    }
    fs::path placed;
    std::string error;
    if (!Upload(command.path, placed, error)) {
        std::fprintf(stderr, "OrvikDropBox: %s\n", error.c_str());
        return 1;
    }
    if (command.showSuccess)
        ShowUploadSuccess("Dialog_DropBox_UploadOK", command.lang, argc, argv);
    return 0;
}
