/*
 * Defines the program-wide values with their start values and keeps the progress text behind its
 * own lock. The reset function puts every value back to those start values.
 */
#include "app/globals.h"

OrvikScanner* g_pScanner = nullptr;
OrvikLang* g_pLang = nullptr;
wxString g_strAppDir = "./";
std::string g_strAppDirA = "./";
wxString g_strWorkDir;
wxString g_strSaveDir;
wxString g_strLang;
wxString g_strProgress;
OrvikMutex g_hProgressLock;
uint8_t g_bHostMode = 0;
uint8_t g_bEngineerMode = 0;
int32_t g_nModelCode = 0;
float g_fDeviceVersion = 0.0f;
uint8_t g_bSharingEdition = 0;
std::atomic<uint8_t> g_bStopConfirmed{0};

void SetProgressText(const wxString& text)
{
    OrvikAutoMutex lock(g_hProgressLock);
    g_strProgress = text;
}

wxString GetProgressText()
{
    OrvikAutoMutex lock(g_hProgressLock);
    return g_strProgress;
}

void ResetProgramState()
{
    g_pScanner = nullptr;
    g_pLang = nullptr;
    g_strAppDir = "./";
    g_strAppDirA = "./";
    g_strWorkDir.clear();
    g_strSaveDir.clear();
    g_strLang.clear();
    // Goes through SetProgressText, so the reset takes the progress lock like any other write.
    SetProgressText(wxString());
    g_bHostMode = 0;
    g_bEngineerMode = 0;
    g_nModelCode = 0;
    g_fDeviceVersion = 0.0f;
    g_bSharingEdition = 0;
    IPResetState();
}
