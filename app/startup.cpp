/*
 * Runs the start-up and exit steps that need no window. It finds the XDG data and pictures folders
 * and sets the working and output folders. A two-byte version marker beside the working folder
 * decides when that folder is emptied. It also handles the host-mode signal files, the shared work
 * buffer, deleting files by extension, and entering the program folder. A list of part files lets
 * a later start remove output left by a killed program. Most filesystem calls use error_code
 * overloads, so failures show up as false or zero rather than exceptions.
 */
#include "app/startup.h"

#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>
#include <sys/utsname.h>
#include <unistd.h>

#include "app/globals.h"
#include "app/log.h"
#include "app/work_lock.h"

namespace fs = std::filesystem;

namespace {
wxString HomeDir()
{
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to wxGetHomeDir.
    return home && *home ? wxString::FromUTF8(home) : wxGetHomeDir();
}

fs::path ToPath(const wxString& s) { return fs::path(NarrowPath(s)); }

bool FolderExists(const wxString& s)
{
    std::error_code ec;
    // An empty name is never a folder; a missing or unreadable path gives false without throwing.
    return !s.empty() && fs::is_directory(ToPath(s), ec);
}

void CopyIfPresent(const wxString& from, const wxString& to)
{
    std::error_code ec;
    // Copies only when the source is a regular file; a failed copy is ignored.
    if (fs::is_regular_file(ToPath(from), ec))
        fs::copy_file(ToPath(from), ToPath(to), fs::copy_options::overwrite_existing, ec);
}

void RemoveIfPresent(const wxString& file)
{
    std::error_code ec;
    fs::remove(ToPath(file), ec);
}

bool WriteMarker(const wxString& path, uint16_t value)
{
    FILE* f = std::fopen(NarrowPath(path).c_str(), "wb");
    if (!f)
        return false;
    // Low byte first: 10075 is written as the bytes 91, 39.
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xff),
                                    static_cast<unsigned char>(value >> 8)};
    const bool ok = std::fwrite(bytes, 1, 2, f) == 2;
    // Fails if either the write or the close fails; the close runs in both cases.
    return std::fclose(f) == 0 && ok;
}

int ReadMarker(const wxString& path)
{
    FILE* f = std::fopen(NarrowPath(path).c_str(), "rb");
    if (!f) {
        // A missing marker is written with the current value, but 50000 is returned, which differs
        // from kVersionMarkerValue. PrepareFolders therefore still runs its clean-up on this
        // start.
        WriteMarker(path, kVersionMarkerValue);
        return 50000;
    }
    unsigned char bytes[2] = {0, 0};
    const size_t got = std::fread(bytes, 1, 2, f);
    std::fclose(f);
    if (got != 2)
        return 0;  // a damaged marker counts as a different version
    // Reassembles the value low byte first, matching WriteMarker.
    return bytes[0] | (bytes[1] << 8);
}
}  // namespace

wxString LocalDataDir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    wxString dir = xdg && *xdg ? wxString::FromUTF8(xdg) : HomeDir() + "/.local/share";
    // A trailing "/" lets callers append names directly.
    if (!dir.EndsWith("/"))
        dir += "/";
    return dir;
}

wxString XdgUserDir(const wxString& name)
{
    const wxString home = HomeDir();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const wxString configDir = config && *config ? wxString::FromUTF8(config) : home + "/.config";
    const wxString key = "XDG_" + name + "_DIR=";
    std::ifstream in(NarrowPath(configDir + "/user-dirs.dirs"));
    std::string line;
    while (std::getline(in, line)) {
        // Leading blanks are trimmed and the key must begin the line, so a commented line never
        // matches.
        wxString l = wxString::FromUTF8(line.c_str()).Trim(false);
        if (!l.StartsWith(key))
            continue;
        wxString value = l.Mid(key.length()).Trim();
        // One pair of surrounding double quotes is stripped.
        if (value.length() >= 2 && value.StartsWith("\"") && value.EndsWith("\""))
            value = value.Mid(1, value.length() - 2);
        value.Replace("$HOME", home);
        // Only an absolute result is taken; otherwise later matching lines are tried, then the
        // fallback.
        if (value.StartsWith("/"))
            return value;
    }
    wxString fallback = name.Lower();
    // "PICTURES" becomes "Pictures": lowercased, then the first letter raised.
    fallback[0] = wxToupper(fallback[0]);
    return home + "/" + fallback;
}

bool g_bAnnounceUpdateCheck = false;

int PrepareFolders()
{
    const wxString localData = LocalDataDir();
    std::error_code ec;
    fs::create_directories(ToPath(localData), ec);
    g_strWorkDir = localData + "Quorin/";

    const wxString pictures = XdgUserDir("PICTURES");
    // Output goes to the pictures folder when it exists, else straight into the data folder.
    g_strSaveDir = FolderExists(pictures) ? pictures + "/" : localData;

    // Under the settings lock: another Quorin program starting at the same moment must not write
    // its settings into the folder this one is about to empty.
    OrvikSettingsLock settingsLock;
    const wxString marker = localData + "Quorin_INFO";
    const int value = ReadMarker(marker);
    if (value != kVersionMarkerValue) {
        // Another version (or the first start) left this working folder: keep the sharing settings
        // in the output folder, empty the working folder and mark it as ours.
        CopyIfPresent(g_strWorkDir + "facebook.xml", g_strSaveDir + "facebook.xml");
        CopyIfPresent(g_strWorkDir + "dropbox.xml", g_strSaveDir + "dropbox.xml");
        DeleteFilesIn(g_strWorkDir);
        WriteMarker(marker, kVersionMarkerValue);
        // g_strSaveDir already ends with "/", so these paths hold "//", which the system reads as
        // one separator.
        RemoveIfPresent(g_strSaveDir + "/120DarkCaliData.raw");
        RemoveIfPresent(g_strSaveDir + "/120WhiteCaliData.raw");
    }
    // Settings are copied back only when the working folder is missing, as on a first start. The
    // clean-up above empties the folder but leaves it in place.
    if (!FolderExists(g_strWorkDir)) {
        fs::create_directories(ToPath(g_strWorkDir), ec);
        CopyIfPresent(g_strSaveDir + "facebook.xml", g_strWorkDir + "facebook.xml");
        CopyIfPresent(g_strSaveDir + "dropbox.xml", g_strWorkDir + "dropbox.xml");
    }
    // The value found: 50000 for a missing marker, 0 for a short one, otherwise the stored number.
    return value;
}

wxString OsDescription()
{
    struct utsname u {};
    // If uname fails, the text is just "Linux".
    if (::uname(&u) != 0)
        return "Linux";
    return wxString::FromUTF8(u.sysname) + " " + wxString::FromUTF8(u.release) + " " + wxString::FromUTF8(u.machine);
}

// argc counts the program name, so this means exactly one argument.
bool IsHostModeCommandLine(int argc) { return argc == 2; }

void CreateHostOkFile()
{
    if (g_strWorkDir.empty())
        return;
    FILE* f = std::fopen(NarrowPath(g_strWorkDir + "image_ok.tmp").c_str(), "wb");
    // The file stays empty; its existence is the signal.
    if (f)
        std::fclose(f);
}

bool HostExitRequested()
{
    std::error_code ec;
    return !g_strWorkDir.empty() && fs::exists(ToPath(g_strWorkDir + "image_exit.tmp"), ec);
}

bool AllocateWorkBuffer(int64_t bytes)
{
    FreeWorkBuffer();
    // The old buffer is freed first, so a refused or failed call leaves none. Sizes above the
    // int32 maximum are refused because the size is kept as int32_t.
    if (bytes <= 0 || bytes > 0x7fffffff)
        return false;
    SharedWorkBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (!SharedWorkBuffer)
        return false;
    g_nWorkBufferSize = static_cast<int32_t>(bytes);
    return true;
}

void FreeWorkBuffer()
{
    delete[] SharedWorkBuffer;
    SharedWorkBuffer = nullptr;
    g_nWorkBufferSize = 0;
}

int DeleteFilesIn(const wxString& folder, const wxString& extension)
{
    std::error_code ec;
    fs::directory_iterator it(ToPath(folder), ec);
    // A missing or unreadable folder deletes nothing and returns 0.
    if (ec)
        return 0;
    const std::string ext = NarrowPath(extension);
    int deleted = 0;
    for (const fs::directory_entry& entry : it) {
        std::error_code entryEc;
        if (!entry.is_regular_file(entryEc))
            continue;
        const std::string name = entry.path().filename().string();
        // The suffix match is exact and case-sensitive; names shorter than the extension are
        // skipped.
        if (!ext.empty() && (name.size() < ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0))
            continue;
        // Only files actually removed are counted.
        if (fs::remove(entry.path(), entryEc))
            ++deleted;
    }
    return deleted;
}

bool EnterProgramDir(const wxString& option, const wxString& argv0)
{
    wxString dir = option;
    if (dir.empty()) {
        const char* env = std::getenv("QUORIN_PROGRAM_DIR");
        if (env && *env)
            dir = wxString::FromUTF8(env);
    }
    // Order of choice: the option, then $QUORIN_PROGRAM_DIR, then the folder of /proc/self/exe,
    // then argv0 made absolute.
    if (dir.empty()) {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec || exe.empty())
            exe = fs::absolute(ToPath(argv0), ec);
        dir = wxString::FromUTF8(exe.parent_path().string().c_str());
    }
    if (!FolderExists(dir))
        return false;
    return ::chdir(NarrowPath(dir).c_str()) == 0;
}

namespace {
wxString OutputPartsList() { return g_strWorkDir + "output_parts.txt"; }
std::mutex g_partsLock;
int g_nOpenParts = 0;  // part files noted and not yet done with
}  // namespace

void NoteOutputPart(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_partsLock);
    // Counted even when the list cannot be written, so the calls to OutputPartDone still balance.
    ++g_nOpenParts;
    if (g_strWorkDir.empty())
        return;
    FILE* f = std::fopen(NarrowPath(OutputPartsList()).c_str(), "a");
    if (!f)
        return;
    std::fprintf(f, "%s\n", path.c_str());
    std::fclose(f);
}

void OutputPartDone()
{
    std::lock_guard<std::mutex> guard(g_partsLock);
    // A call when nothing is open does nothing. The list file goes when the count falls to zero.
    if (g_nOpenParts > 0 && --g_nOpenParts == 0)
        RemoveIfPresent(OutputPartsList());  // every noted part file is renamed or removed
}

int RemoveLeftoverOutputParts()
{
    if (g_strWorkDir.empty())
        return 0;
    const std::string list = NarrowPath(OutputPartsList());
    std::ifstream in(list);
    std::string line;
    int removed = 0;
    // Only names this program gave its part files are touched, and only regular files.
    for (int lines = 0; lines < 100000 && std::getline(in, line); ++lines) {
        // A line must end in ".part" with at least one character before it.
        if (line.size() < 6 || line.compare(line.size() - 5, 5, ".part") != 0)
            continue;
        std::error_code ec;
        // symlink_status makes a symlink fail the regular-file test, so a link named ".part" is
        // neither followed nor removed.
        if (fs::is_regular_file(fs::symlink_status(line, ec)) && fs::remove(line, ec)) {
            ++removed;
            ORVIK_LOG(wxString::FromUTF8(("removed a part file left by an interrupted write: " + line).c_str()),
                      LOG_WARNING);
        }
    }
    in.close();
    // The list is removed after one pass, even when some listed files could not be removed.
    RemoveIfPresent(OutputPartsList());
    return removed;
}

void RunExitSteps(const std::function<void(const wxString& folder)>& openFolder)
{
    if (g_bEngineerMode) {
        // In engineer mode the .raw files are deleted before the folder is shown.
        DeleteFilesIn(g_strWorkDir, ".raw");
        if (openFolder)
            openFolder(g_strWorkDir);
    }
    if (g_bHostMode)
        CreateHostOkFile();
    // The work buffer is freed last, after the other exit steps.
    FreeWorkBuffer();
}
