/*
 * Updates a program folder from a .tar.gz package so that a failure or a kill never leaves it half
 * replaced. ReplaceProgramFolder first runs RecoverInterruptedSwap on what killed updaters left
 * beside the folder. It then has UnpackPackage fill a checked sibling "<dir>.new-PID" and compares
 * that sibling's VERSION with InstalledProgramVersion. The swap is an atomic folder exchange where
 * the file system allows one, else two renames through "<dir>.old-PID". The PID suffix lets a
 * later run tell leftovers of dead updaters from the folders of running ones.
 */
#include "helpers/program_swap.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "quorin_version.h"

namespace fs = std::filesystem;

namespace {

// This build's version (1.00 build 75 -> 100, 75).
constexpr int32_t kOwnHundredths = QUORIN_VERSION_HUNDREDTHS;
constexpr int32_t kOwnBuild = QUORIN_BUILD_NUMBER;

// A relative name made only of ordinary parts.
bool SafeEntryName(const std::string& name)
{
    // Absolute names and any name with a backslash are refused outright; the loop then checks each
    // '/'-separated part, so "a/../b" fails on its middle part while "a//b" passes with an empty
    // part.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    std::stringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == "..")
            return false;
    return true;
}

// Appends to the whole path string, not inside the folder: "/opt/quorin" with "new" in process
// 4321 gives "/opt/quorin.new-4321", the form RecoverInterruptedSwap parses back.
std::string TempSibling(const fs::path& dir, const char* what)
{
    return dir.string() + "." + what + "-" + std::to_string(static_cast<long>(getpid()));
}

// An earlier updater that was killed may have left "<dir>.new-PID" (a partly unpacked package) and,
// between its two renames of the fallback swap, "<dir>.old-PID" with no program folder at all. The
// old program goes back into place and the leftovers of updaters no longer running are removed.
void RecoverInterruptedSwap(const fs::path& program)
{
    std::error_code ec;
    // Only siblings named "<folder>.new-" or "<folder>.old-" followed by a PID are touched;
    // everything else in the parent folder is skipped.
    const std::string prefix = program.filename().string() + ".";
    for (fs::directory_iterator it(program.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        const bool isNew = rest.compare(0, 4, "new-") == 0, isOld = rest.compare(0, 4, "old-") == 0;
        if (!isNew && !isOld)
            continue;
        const std::string pidText = rest.substr(4);
        // At most nine digits keeps std::stol and the pid_t cast in range; a suffix with any other
        // character is not taken as a PID.
        if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos || pidText.size() > 9)
            continue;
        const long pid = std::stol(pidText);
        // kill with signal 0 only tests whether the process exists: success or EPERM means it
        // does, so its folders are left alone.
        if (pid == static_cast<long>(getpid()) || (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            continue;  // ours, or an updater that is still running
        std::error_code e2;
        // An old folder is moved back only when the program folder is missing; otherwise it is
        // deleted like a new folder.
        if (isOld && !fs::exists(program, e2))
            fs::rename(it->path(), program, e2);
        else
            fs::remove_all(it->path(), e2);
    }
}

// Puts `fresh` in the place of `program` in one step, so there is no moment without a program
// folder; `fresh` then holds the old program. False when the file system cannot exchange.
bool ExchangeFolders(const std::string& fresh, const fs::path& program)
{
    // renameat2 with RENAME_EXCHANGE swaps both names atomically; any failure returns false and
    // the caller falls back to two renames.
    return renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, program.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

bool ParseProgramVersion(const std::string& text, ProgramVersion& out)
{
    // Exactly two digits after the first dot: "1.00.76" gives 100 and 76, "12.05.3" gives 1205 and
    // 3, and "1.5.76" fails; the digit limits keep both values within int32_t.
    static const std::regex form(R"(\s*(\d{1,4})\.(\d\d)\.(\d{1,9})\s*)");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return false;
    out.hundredths = std::stoi(m[1]) * 100 + std::stoi(m[2]);
    out.build = std::stoi(m[3]);
    return true;
}

ProgramVersion InstalledProgramVersion(const std::string& programDir)
{
    std::ifstream in(fs::path(programDir) / "VERSION");
    std::string text;
    ProgramVersion v;
    if (in && std::getline(in, text) && ParseProgramVersion(text, v))
        return v;
    return ProgramVersion{kOwnHundredths, kOwnBuild};
}

bool UnpackPackage(const std::string& archivePath, const std::string& target, std::string& error)
{
    std::error_code ec;
    if (fs::exists(target, ec)) {
        error = "target exists: " + target;
        return false;
    }
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), archivePath.c_str(), 65536) != ARCHIVE_OK) {
        error = std::string("cannot open the package: ") + archive_error_string(a.get());
        return false;
    }
    if (!fs::create_directory(target, ec)) {
        error = "cannot create " + target;
        return false;
    }
    // Every refusal after the target exists goes through here, so a failed unpack leaves no
    // partial folder.
    auto fail = [&](const std::string& why) {
        error = why;
        fs::remove_all(target, ec);
        return false;
    };
    archive_entry* entry = nullptr;
    int entries = 0;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return fail(std::string("damaged package: ") + archive_error_string(a.get()));
        const char* rawName = archive_entry_pathname(entry);
        std::string name = rawName ? rawName : "";
        // Repeated "./" prefixes are stripped, so "././bin/x" becomes "bin/x"; a bare "./" stays
        // at two characters and is skipped next, as is ".".
        while (name.size() > 2 && name.compare(0, 2, "./") == 0)
            name.erase(0, 2);
        if (name == "." || name == "./")
            continue;
        if (!SafeEntryName(name))
            return fail("refused entry name: " + name);
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return fail("refused link: " + name);
        const fs::path out = fs::path(target) / name;
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            fs::create_directories(out, ec);
            if (ec)
                return fail("cannot create " + out.string());
            ++entries;
            continue;
        }
        if (type != AE_IFREG)
            return fail("refused entry type: " + name);
        fs::create_directories(out.parent_path(), ec);
        // A name that already exists (twice in the archive, or under a file) is refused.
        if (fs::exists(fs::symlink_status(out, ec)))
            return fail("duplicate entry: " + name);
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        if (!file)
            return fail("cannot create " + out.string());
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        la_int64_t written = 0;
        for (;;) {
            const int rb = archive_read_data_block(a.get(), &block, &size, &offset);
            if (rb == ARCHIVE_EOF)
                break;
            if (rb != ARCHIVE_OK)
                return fail(std::string("damaged package: ") + archive_error_string(a.get()));
            // When a block starts beyond what was written, the stream seeks forward and leaves a
            // hole; written then follows the offset so later blocks line up.
            if (offset != written) {  // sparse entries: fill the hole
                file.seekp(offset);
                written = offset;
            }
            if (!file.write(static_cast<const char*>(block), static_cast<std::streamsize>(size)))
                return fail("cannot write " + out.string());
            written += static_cast<la_int64_t>(size);
        }
        file.close();
        if (!file)
            return fail("cannot write " + out.string());
        // Keep the owner's execute bit; nothing else from the archive.
        const bool exec = (archive_entry_perm(entry) & 0100) != 0;
        fs::permissions(out, exec ? fs::perms(0755) : fs::perms(0644), ec);
        ++entries;
    }
    // Directory entries count, so a package of only folders passes; one with no entries, or only
    // "." entries, is refused.
    if (entries == 0)
        return fail("empty package");
    return true;
}

bool ReplaceProgramFolder(const std::string& archivePath, const std::string& programDir, std::string& error)
{
    std::error_code ec;
    // "/opt/q/" keeps an empty filename after lexically_normal; dropping it gives "/opt/q", so
    // TempSibling yields "/opt/q.new-PID", not a name inside the folder.
    fs::path program = fs::absolute(programDir, ec).lexically_normal();
    if (program.filename().empty())
        program = program.parent_path();
    // Recovery comes before the folder check, so a program folder left only as "<dir>.old-PID" by
    // a killed run is back in place first.
    RecoverInterruptedSwap(program);
    if (!fs::is_directory(program, ec)) {
        error = "no program folder " + program.string();
        return false;
    }
    const std::string fresh = TempSibling(program, "new");
    const std::string old = TempSibling(program, "old");
    // Clears a leftover with this same PID from an earlier process, since UnpackPackage refuses an
    // existing target.
    fs::remove_all(fresh, ec);
    if (!UnpackPackage(archivePath, fresh, error))
        return false;

    ProgramVersion packaged;
    {
        std::ifstream in(fs::path(fresh) / "VERSION");
        std::string text;
        if (!in || !std::getline(in, text) || !ParseProgramVersion(text, packaged)) {
            fs::remove_all(fresh, ec);
            error = "the package holds no VERSION";
            return false;
        }
    }
    // Equal versions pass: against installed (100, 75), packages 100/75 and 100/76 go ahead while
    // 99/200 is refused, since hundredths are compared before build.
    if (packaged < InstalledProgramVersion(program.string())) {
        fs::remove_all(fresh, ec);
        error = "the package is older than the installed program";
        return false;
    }

    if (ExchangeFolders(fresh, program)) {
        fs::remove_all(fresh, ec);  // now the old program
        return true;
    }
    // File systems without the exchange: two renames (a kill between them is recovered by the
    // next run, see RecoverInterruptedSwap).
    fs::remove_all(old, ec);
    fs::rename(program, old, ec);
    if (ec) {
        fs::remove_all(fresh, ec);
        error = "cannot move the old program aside: " + ec.message();
        return false;
    }
    fs::rename(fresh, program, ec);
    if (ec) {
        const std::string why = ec.message();
        fs::rename(old, program, ec);  // put the old program back
        fs::remove_all(fresh, ec);
        error = "cannot move the new program in: " + why;
        return false;
    }
    fs::remove_all(old, ec);
    return true;
}
