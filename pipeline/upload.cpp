/*
 * Hands finished files on through helper programs, each started from an argument vector via
 * posix_spawnp with no shell and reaped by a detached thread. The upload copies a saved file into
 * the working folder and starts the uploaders on the copy; opening a folder runs xdg-open. Each
 * step uses its ScanHooks function instead when one is set.
 */
#include "pipeline/upload.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "app/globals.h"
#include "app/log.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "pipeline/job_monitor.h"
#include "pipeline/scan.h"
#include "pipeline/scan_hooks.h"
#include "settings/settings.h"
#include "update/update.h"

// The current environment, handed unchanged to every spawned child.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A bare name is taken from the program folder (the current directory), then from beside the
// running executable; anything else is used as given (posix_spawnp searches the PATH).
std::string ResolveProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::error_code ec;
    const fs::path here = fs::current_path(ec) / name;
    if (!ec && fs::is_regular_file(here, ec))
        return here.string();
    // On Linux this link names the running binary; when neither place holds the file, the bare
    // name is left for a PATH search.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = exe.parent_path() / name;
        if (fs::is_regular_file(beside, ec))
            return beside.string();
    }
    return name;
}

}  // namespace

bool StartHelperProgram(const std::vector<std::string>& args)
{
    if (args.empty())
        return false;
    if (ScanHooks().startProgram)
        return ScanHooks().startProgram(args);
    // Writable copies give argv stable char pointers for the spawn; the first entry is the
    // resolved program and the trailing null ends the vector.
    std::vector<std::string> copy = args;
    copy[0] = ResolveProgram(args[0]);
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp reports failure through its return value, which is logged.
    const int rc = posix_spawnp(&child, copy[0].c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        ORVIK_LOG(wxString::Format("cannot start %s (%d)", copy[0].c_str(), rc), LOG_ERROR);
        return false;
    }
    // Not waited for by the scan; a small thread reaps the child so it leaves no zombie.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

std::vector<std::string> UploaderCommand(const std::string& program, const wxString& copyPath, bool showSuccess,
                                         const wxString& lang)
{
    return {program, "Velmora", "uploader", NarrowPath(copyPath), showSuccess ? "ShowSuccessMsg" : "NoShowSuccessMsg",
            lang.ToStdString(wxConvUTF8)};
}

bool UploadScannedFile(const wxString& outputPath, bool last, OrvikJobMonitor* monitor)
{
    // Quiet refusals: the edition, the settings, host mode, a cancelled device or no internet
    // found earlier end the step without a message.
    if (!g_bSharingEdition || !(g_bSharing || g_bCloudStorage) || g_bHostMode)
        return false;
    if ((g_pScanner && g_pScanner->m_bCancel) || !g_bInternetReachable)
        return false;

    // 1. Internet test.
    const bool online = ScanHooks().internetTest ? ScanHooks().internetTest() : InternetReachable();
    if (!online) {
        if (monitor)
            monitor->AskUser(DeviceText("Dialog_Internet_WarningMsg"), DeviceText("Base_AppName"),
                             OrvikJobMonitor::ButtonsOk);
        return false;
    }

    // 2. The copy in the working folder, named with the start number whatever TrailingIndex says.
    std::error_code ec;
    const fs::path source = fs::path(NarrowPath(outputPath));
    if (!fs::is_regular_file(source, ec))
        return false;
    // Always numbered, with digits+1 zero-padded places: image Scan, start number 12, digits 2 and
    // a .tif output give Scan012.tif in the working folder.
    const wxString number = wxString::Format(wxString::Format("%%0%dd", std::max(g_nDigits, 0) + 1), g_nStartNumber);
    const wxString copy = g_strWorkDir + g_strImageName + number + "." + outputPath.AfterLast('.');
    // A copy of the same name is overwritten; a failure ends the step.
    fs::copy_file(source, fs::path(NarrowPath(copy)), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ORVIK_LOG(wxString::FromUTF8(("upload copy failed: " + ec.message()).c_str()), LOG_ERROR);
        return false;
    }

    // 3 and 4. The uploaders, each on the copy.
    const bool success = g_bScanSuccessMessage && last;
    // Both uploaders may start; the result is true when either one could be launched.
    bool started = false;
    if (g_bSharing)
        started |= StartHelperProgram(UploaderCommand("OrvikFacebook", copy, success, g_strLang));
    if (g_bCloudStorage)
        started |= StartHelperProgram(UploaderCommand("OrvikDropBox", copy, success, g_strLang));
    return started;
}

bool OpenOutputFolder(const wxString& folder)
{
    if (ScanHooks().openFolder) {
        ScanHooks().openFolder(folder);
        // A hook counts as success whatever it does.
        return true;
    }
    // The folder is one argument, so spaces in it need no quoting.
    return StartHelperProgram({"xdg-open", NarrowPath(folder)});
}
