// Applying an edit's per-pixel rule to a whole raw file in place (headerless, interleaved RGB, 8 or
// 16 bits little-endian), and to an 8-bit picture.
//
// A file below 210 MiB is read into the shared work buffer, changed row by row (progress after each
// row when asked) and written back over itself; reopening it for writing is tried six times, 500 ms
// apart, and the last failure shows the edit's message ("open file failed NN") and leaves the file as
// it was. A larger file, or any file without the shared buffer, is streamed through "temp.raw" in the
// working folder, which then replaces the file; when "temp.raw" cannot be created the file is left
// unchanged. A missing input does nothing and reports nothing. A short file is processed as far as it
// goes and keeps its length.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/picture.h"
#include "image/pixel_rules.h"

struct OrvikEditFileJob {
    const char* path = nullptr;
    int width = 0;
    int height = 0;
    int bits = 8;                               // 8 or 16
    std::atomic<int32_t>* progress = nullptr;   // may be null
    bool rowProgress = false;                   // write row * 100 / height after each row (in memory)
    const char* failText = "";                  // message when the file cannot be reopened
    bool alwaysStream = false;                  // take the "temp.raw" way whatever the size
};

inline OrvikEditFileJob MakeEditFileJob(const char* path, int width, int height, int bits,
                                        std::atomic<int32_t>* progress, bool rowProgress, const char* failText)
{
    OrvikEditFileJob job;
    job.path = path;
    job.width = width;
    job.height = height;
    job.bits = bits;
    job.progress = progress;
    job.rowProgress = rowProgress;
    job.failText = failText;
    return job;
}

// Changes `pixels` whole pixels at `data` (3 or 6 bytes each).
using OrvikPixelBlockFunc = std::function<void(uint8_t* data, size_t pixels)>;

// True when the file was rewritten. False (file unchanged) for a missing input, a bad geometry, a
// file that could not be reopened or written, or a "temp.raw" that could not be created.
bool OrvikApplyToRawFile(const OrvikEditFileJob& job, const OrvikPixelBlockFunc& apply);

template <class Rule>
bool OrvikApplyRuleToFile(const Rule& rule, const OrvikEditFileJob& job)
{
    const int bits = job.bits;
    return OrvikApplyToRawFile(job, [&rule, bits](uint8_t* data, size_t pixels) {
        orvik_rules::ApplyRuleToBytes(rule, data, pixels, bits);
    });
}

// The same rule on an 8-bit RGB picture (nothing when the picture is empty).
template <class Rule>
void OrvikApplyRuleToPicture(const Rule& rule, OrvikPicture& picture)
{
    if (!picture.IsOk() || !picture.GetData())
        return;
    orvik_rules::ApplyRuleToBytes(rule, picture.GetData(),
                                  static_cast<size_t>(picture.GetWidth()) * static_cast<size_t>(picture.GetHeight()), 8);
}

// Messages the edits show the user (caption, text, an OK button). The GUI installs a message box;
// without one the text goes to the log and to standard error. A null sink restores that default.
using OrvikEditMessageSink = std::function<void(const wxString& caption, const wxString& text)>;
void SetEditMessageSink(OrvikEditMessageSink sink);
void ShowEditMessage(const wxString& caption, const wxString& text);

// Wait between attempts to reopen a file for writing (500 ms; tests shorten it).
extern int g_nEditRetryDelayMs;

// Full path of "temp.raw" in the working folder.
std::string EditTempRawPath();

// Puts the image model's edit machinery back to its start values (message sink, retry delay).
void ResetEditFileState();
