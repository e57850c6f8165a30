// Program-wide shared state. The image processing library's process-wide values (the shared work
// buffer, its size, `RawGeometry()` (one per thread), the progress percentage and the abort flag) live in
// imageproc/ip_common.h and are re-exported here.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>

#include "app/mutex.h"
#include "app/version.h"  // g_fProgramVersion
#include "imageproc/ip_common.h"

class OrvikScanner;
class OrvikLang;

extern OrvikScanner* g_pScanner;      // the scanner controller, created by the start-up thread
extern OrvikLang* g_pLang;            // current language table
extern wxString g_strAppDir;          // program folder, "./"
extern std::string g_strAppDirA;      // the same, narrow
extern wxString g_strWorkDir;         // working folder, ends with "/"
extern wxString g_strSaveDir;         // output folder, ends with "/"
extern wxString g_strLang;            // language name (setting Lang)
extern wxString g_strProgress;        // progress text, guarded by g_hProgressLock
extern OrvikMutex g_hProgressLock;
extern uint8_t g_bHostMode;           // started with exactly one command-line argument
extern uint8_t g_bEngineerMode;       // switched in the About box, off at every start
extern int32_t g_nModelCode;          // model code of the open scanner
extern float g_fDeviceVersion;        // numeric value of the device version text
extern uint8_t g_bSharingEdition;
// Set by the stop dialog's yes button; cleared by the controller whenever a device scan starts, so a
// stop confirmed for an earlier scan does not carry over (ResetJobFlags clears it between jobs).
extern std::atomic<uint8_t> g_bStopConfirmed;

// Sets and reads the progress text under its lock.
void SetProgressText(const wxString& text);
wxString GetProgressText();

// Puts every program-wide value back to its start value (tests run many cases in one process).
// Does not free the shared work buffer.
void ResetProgramState();
