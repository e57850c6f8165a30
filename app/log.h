// WriteLog: the log writer every part of the program uses. One line per call, appended to
// "Debug.log" in the working folder as ASCII (characters above 127 become "_").
// Levels: 0 warning, 1 error, 2 message, 3..7 "unknow_0".."unknow_4", others "unknow".
#pragma once

#include <wx/string.h>

enum OrvikLogLevel { LOG_WARNING = 0, LOG_ERROR = 1, LOG_MESSAGE = 2 };

// The level word written between the location and the text.
const char* LogLevelWord(int level);

// Formats "<sourceFile>(<line>): <word> :<text>" and hands it to the sink, under one process-wide
// lock so lines from different threads never mix.
void WriteLog(const char* sourceFile, int line, const wxString& text, int level);

#define ORVIK_LOG(text, level) WriteLog(__FILE__, __LINE__, (text), (level))

// Appends a trace line to "SaveLog.txt" in the working folder (text mode, the caller's "\r\n" kept).
void WriteSaveLog(const wxString& text);

// Narrow (UTF-8) form of a path for C file functions, libtiff and libjpeg.
std::string NarrowPath(const wxString& path);
