// The user's settings: one program-wide variable per key with a built-in default, read from and
// written to two XML files in the working folder. "setup_1.00.xml" holds only the language;
// "setup_1.00_<model code>.xml" holds every key of the table in settings.cpp, in that order.
// Per-film-type settings are arrays indexed by `g_nFilmType` (0 positive, 1 negative,
// 2 black and white), stored under the key suffixes "_0", "_1" and "_2".
// The setting `Directory` is `g_strSaveDir` and `Lang` is `g_strLang` (app/globals.h).
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int kFilmTypeCount = 3;

extern uint8_t g_bDMin;                          // DMin
extern uint8_t g_bAdjImgApplyToAllFrame;         // kept in the file only
extern uint8_t g_bEnableDefaultDPI[kFilmTypeCount];
extern int32_t g_nColorDepth;
extern int32_t g_nSpeedMode;
extern int32_t g_nScanMode;
extern int32_t g_nFilmFormat;                    // kept in the file only
extern int32_t g_nDefaultDPI[kFilmTypeCount];
extern int32_t g_nDPISelect;                     // kept in the file only
extern int32_t g_nDPI;
extern int32_t g_nOutputDPI;
extern int32_t g_nUnit;
extern uint8_t g_bIR[kFilmTypeCount];
extern int32_t g_nPrescanDPI[kFilmTypeCount];
extern int32_t g_nRotateMode;
extern wxString g_strImageName;
extern wxString g_strSubject;                    // kept in the file only
extern wxString g_strComments;                   // kept in the file only
extern wxString g_strKeyword;                    // kept in the file only
extern int32_t g_nFileType;
extern int32_t g_nJPEGdegree;                    // kept in the file only
extern int32_t g_nJPEGQuality;
extern int32_t g_nMagicTouchDegree;
extern uint8_t g_bSharing;                       // byte flag
extern uint8_t g_bCloudStorage;                  // byte flag
extern int32_t g_nSharingItem;
extern int32_t g_nCloudStorageItem;
extern int32_t g_nStartNumber;
extern int32_t g_nDigits;
extern int32_t g_nMultiSampleList;               // kept in the file only
extern uint8_t g_bTrailingIndex;                 // byte flag
extern int32_t g_nGEMLevel[kFilmTypeCount];
extern uint8_t g_bGEM[kFilmTypeCount];
extern int32_t g_nROCLevel[kFilmTypeCount];
extern uint8_t g_bROC[kFilmTypeCount];
extern int32_t g_nExposureR;
extern int32_t g_nExposureG;
extern int32_t g_nExposureB;
extern uint8_t g_bAutoExposure[kFilmTypeCount];
extern uint8_t g_bMultipleExposure[kFilmTypeCount];
extern uint8_t g_bMultipleSampling[kFilmTypeCount];
extern uint8_t g_bAutoBalance[kFilmTypeCount];
extern uint8_t g_bAutoColor[kFilmTypeCount];
extern uint8_t g_bAutoContrast[kFilmTypeCount];
extern int32_t g_nBrandType;
extern int32_t g_nFilmTermType;
extern int32_t g_nFilmType;                      // 0 positive, 1 negative, 2 black and white
extern uint8_t g_bDNR[kFilmTypeCount];
extern int32_t g_nDNRIntensity[kFilmTypeCount];
extern int32_t g_nFilmIndex;
extern uint8_t g_bAutoCrop[kFilmTypeCount];
extern float g_fAutoCropX[kFilmTypeCount];
extern float g_fAutoCropY[kFilmTypeCount];
extern float g_fAutoCropWidth[kFilmTypeCount];
extern float g_fAutoCropHeight[kFilmTypeCount];
extern uint8_t g_bCreateSubFolder;               // kept in the file only
extern uint8_t g_bDontRemindMe;                  // kept in the file only
extern uint8_t g_bIgnorThisUpdate;               // kept in the file only
extern int32_t g_nScanCount;
extern uint8_t g_bColorRestore;                  // kept in the file only
extern uint8_t g_bKeepBothScan;                  // kept in the file only
extern int32_t g_nIALastSetting;                 // kept in the file only
extern int32_t g_nHighlightLevel;                // kept in the file only
extern int32_t g_nShadowLevel;                   // kept in the file only
extern int32_t g_nContrastLevel;
extern int32_t g_nBrightnessLevel;
extern float g_fIgnorSWVersion;                  // kept in the file only
extern float g_fIgnorFWVersion;                  // kept in the file only
extern uint8_t g_bOnlyFirstStripDmin;            // kept in the file only
extern uint8_t g_bLoadImage;                     // kept in the file only
extern uint8_t g_bSaveDebugTif;                  // kept in the file only
extern uint8_t g_bCheckDisk;                     // kept in the file only
extern uint8_t g_bRemindMatters;                 // kept in the file only
extern uint8_t g_bEmbedColorProfile;             // finished files carry an ICC profile (default 1)

// The film-type index for the per-film-type arrays, always 0..2.
inline int FilmTypeIndex() { return g_nFilmType >= 0 && g_nFilmType < kFilmTypeCount ? g_nFilmType : 0; }

enum class SettingType { Bool, Int, Byte, Float, String };

// One key of the model file. Values read from a file outside [lo, hi] are clamped into it.
struct SettingKey {
    std::string name;       // element name, film-type keys with their suffix ("IR_1")
    SettingType type;
    void* value;            // uint8_t (Bool, Byte), int32_t (Int), float, wxString
    double defaultNumber;
    const char* defaultText;  // String keys; null for Directory (default: the Pictures folder)
    double lo, hi;
};

// Every key of the model file in file order.
const std::vector<SettingKey>& SettingKeys();
const SettingKey* FindSettingKey(const std::string& name);

// The value as it is shown by the command-line tool (strings as UTF-8 text, floats "%f").
std::string SettingValueText(const SettingKey& key);
// Sets the value from text; false with a reason when the text is not a valid value for the key.
bool SetSettingFromText(const SettingKey& key, const std::string& text, std::string& reason);

// Every variable of the table back to its default (Directory and Lang are left alone: they are
// program-wide values set up at start-up).
void ResetSettings();
// The settings layer's program-wide state: every setting back to its default (ResetSettings) and
// no language tables loaded (ClearLangTables).
void ResetSettingsState();

// "setup_1.00.xml" and "setup_1.00_<code>.xml" in the working folder.
wxString GlobalSettingsPath();
wxString ModelSettingsPath(int modelCode);

// The four file operations. Loads return false when the file was missing or not readable XML
// (every setting then keeps its value); saves return false when the file could not be written
// (the previous file is then left whole).
bool LoadModelSettings();   // model code g_nModelCode
bool SaveModelSettings();
// True when the last LoadModelSettings found a value for the key `name` in the model file (since the
// last ResetSettings): a value the user kept, as against the built-in default.
bool ModelFileHasSetting(const std::string& name);
// A new user's scan and output resolutions (`DPI`, `OutputDPI` at their built-in default and not in
// the model file) that are not in the scanner's resolution list `resolutions` become the nearest
// entry of the list (the lower one of two as near), so the resolution boxes start on a list entry.
// Values from the model file are left as they are.
void SettleDefaultResolutions(const std::vector<int>& resolutions);
// The simulated scanner's "MODEL[:HOLDER]" picked in the window (global setting SimulatedScanner),
// used from the next start; empty: the simulator's own configuration.
extern wxString g_strSimulatedScanner;
bool LoadGlobalSettings();  // Lang and SimulatedScanner
bool SaveGlobalSettings();

// True when an ImageName would lead out of the output folder (a "/") or be cut short (a NUL); such a
// name is refused when set and ignored when read from a settings file.
bool ImageNameHasPath(const wxString& name);
