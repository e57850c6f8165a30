/*
 * Writes log lines. WriteLog formats a line and, under g_logLock, hands it to LogSink. LogSink
 * folds it to ASCII, echoes it to stderr in engineer mode and appends it to Debug.log in the
 * working folder. WriteSaveLog appends UTF-8 text to SaveLog.txt, and NarrowPath gives paths in
 * UTF-8 for C file calls.
 */
#include "app/log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "app/globals.h"

namespace {
std::mutex g_logLock;
OrvikMutex g_narrowLock;

void LogSink(const wxString& line)
{
    std::string ascii;
    ascii.reserve(line.length() + 1);
    for (wxString::const_iterator it = line.begin(); it != line.end(); ++it) {
        const wxUniChar c = *it;
        // Each character above 127 becomes exactly one '_', so the line keeps its character count.
        ascii += c.GetValue() > 127 ? '_' : static_cast<char>(c.GetValue());
    }
    if (g_bEngineerMode) {
        std::fputs(ascii.c_str(), stderr);
        std::fputc('\n', stderr);
    }
    // Until the working folder is set, a line reaches only stderr, and only in engineer mode.
    if (g_strWorkDir.empty())
        return;
    // The file is opened and closed for every line, so each line is on disk once the call returns.
    FILE* f = std::fopen(NarrowPath(g_strWorkDir + "Debug.log").c_str(), "ab");
    if (!f)
        return;  // an unwritable log drops the line silently
    ascii += '\n';
    std::fwrite(ascii.data(), 1, ascii.size(), f);
    std::fclose(f);
}
}  // namespace

const char* LogLevelWord(int level)
{
    static const char* const kWords[] = {"warning",  "error",    "message",  "unknow_0",
                                         "unknow_1", "unknow_2", "unknow_3", "unknow_4"};
    // Indices 0 to 7 use the table; every other value, negatives included, gives "unknow".
    if (level >= 0 && level <= 7)
        return kWords[level];
    return "unknow";
}

void WriteLog(const char* sourceFile, int line, const wxString& text, int level)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    wxString formatted;
    formatted.Printf("%s(%d): %s :", sourceFile ? sourceFile : "", line, LogLevelWord(level));
    formatted += text;
    LogSink(formatted);
}

void WriteSaveLog(const wxString& text)
{
    // Before the working folder is known, save-log text is dropped.
    if (g_strWorkDir.empty())
        return;
    FILE* f = std::fopen(NarrowPath(g_strWorkDir + "SaveLog.txt").c_str(), "a+");
    if (!f)
        return;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::fwrite(utf8.data(), 1, utf8.length(), f);
    std::fclose(f);
}

std::string NarrowPath(const wxString& path)
{
    OrvikAutoMutex lock(g_narrowLock);
    const wxScopedCharBuffer utf8 = path.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
