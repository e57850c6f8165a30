// The updater's work, apart from its command line: unpack a software package (a .tar.gz of the
// program folder) into a fresh folder beside the program folder and swap it in, so that any
// failure leaves the old program as it was.
//
// The archive may hold only directories and regular files with relative names; an absolute name,
// a ".." part, a link or a device entry makes the whole package refused. It must hold a file
// "VERSION" at its top ("1.00.76": version and build); a package older than the installed
// program is refused.
#pragma once

#include <cstdint>
#include <string>

struct ProgramVersion {
    int32_t hundredths = 0;  // version x 100 (1.00 -> 100)
    int32_t build = 0;
    bool operator<(const ProgramVersion& o) const
    {
        return hundredths != o.hundredths ? hundredths < o.hundredths : build < o.build;
    }
};

// "1.00.76" (white space around it allowed); false when the text is not of that form.
bool ParseProgramVersion(const std::string& text, ProgramVersion& out);
// The version of an installed program folder: its "VERSION" file, else this build's own.
ProgramVersion InstalledProgramVersion(const std::string& programDir);

// Unpacks `archive` into `target` (which must not exist yet). False with a reason on any refusal
// or failure; `target` is then removed again.
bool UnpackPackage(const std::string& archive, const std::string& target, std::string& error);

// The whole update of `programDir` from `archive` (already signature-checked by the caller):
// unpack beside, check the version, swap, remove the old folder. False leaves `programDir` intact.
bool ReplaceProgramFolder(const std::string& archive, const std::string& programDir, std::string& error);
