// The rules of the tool panels that need no window: the 120 film formats, which controls and menu
// entries the main tool panel has for a scanner, what each film menu choice sets, the film and
// holder labels, the status strip's texts and the thumbnail panel's paging. The panels are built
// from these, and tests check them directly.
#pragma once

#include <wx/string.h>

#include <functional>
#include <vector>

// ---- 120 film formats ----
constexpr int kFilm120FormatCount = 10;
// Name of the 120 film format `filmIndex` (0 "Slide" ... 9 "6 x 12"); empty outside 0..9.
wxString Film120FormatName(int filmIndex);
// Holder kinds 2 and 3 are 120 film holders.
inline bool Is120Holder(int holderKind) { return holderKind == 2 || holderKind == 3; }

// ---- the scanner the main tool panel is built for ----
struct ToolMainConfig {
    int modelCode = 0;
    bool frameIndex = false;   // function-info byte 3: the device reports a frame position
    bool eject = false;        // function-info byte 16: the holder is ejected left or right
    bool sharing = false;      // sharing edition and not started with a command-line argument
    int scanMode = 1;          // setting ScanMode (chooses the scan menu's form)
};
// The configuration of the open scanner: g_nModelCode, the function information of g_pScanner
// (none: bytes clear), g_bSharingEdition and g_bHostMode, the ScanMode setting.
ToolMainConfig CurrentToolMainConfig();

// Window ids of the main tool panel's controls (left to right).
enum ToolMainControl {
    ID_TM_FilmType = 2001,
    ID_TM_FilmTypeArrow,
    ID_TM_Prescan,
    ID_TM_PrescanArrow,
    ID_TM_Scan,
    ID_TM_ScanArrow,
    ID_TM_ImageAdjust,
    ID_TM_ImageAdjustArrow,
    ID_TM_AutoCalibrate,
    ID_TM_EjectLeft,
    ID_TM_Backward,
    ID_TM_Forward,
    ID_TM_EjectRight,
    ID_TM_ReloadMagazine,
    ID_TM_SetCurrentPosition,
    ID_TM_GoTo,
    ID_TM_Sharing,
    ID_TM_CloudStorage,
    ID_TM_Preference,
};
// The buttons the panel has for `config`, left to right (the two labels sit after the film type
// arrow). A negative entry is a 15-pixel gap between groups.
std::vector<int> ToolMainControls(const ToolMainConfig& config);
// The language key of a button's tool tip (empty for the arrows and the eject buttons).
const char* ToolMainTooltipKey(int control);

// ---- drop-down menus ----
// One entry: an id and either a language key or a literal text.
struct ToolMenuEntry {
    int id;
    const char* key;      // language key, or null
    const char* literal;  // shown as it is when key is null
};
// The prescan menu (1101, then 1102 with byte 16 or 1103 to 1107 without); empty without byte 3.
std::vector<ToolMenuEntry> PrescanMenuEntries(const ToolMainConfig& config);
// The scan menu in the form ScanMode selects: 1201, then 1202 and 1204 (byte 16) or 1203 when
// ScanMode is not 0; the speed-mode form 1205 to 1209 ("Scan 1 - 36" ...) when it is 0. Empty
// without byte 3.
std::vector<ToolMenuEntry> ScanMenuEntries(const ToolMainConfig& config);
// The image adjustment menu: 1500, 1501, 1502.
std::vector<ToolMenuEntry> ImageAdjustMenuEntries();

// The film catalogue tree of model code 64's film type menus: a film type group ("Base_Positive",
// "Base_Negative", "Base_BW") holds brand submenus, each holding one id per film.
struct FilmTreeBrand {
    int brand;            // BrandType
    const char* name;     // "Base_Generic" (a language key) or the brand's name
    int firstId, count;   // ids firstId .. firstId + count - 1 are FilmTermType 0 .. count - 1
};
struct FilmTreeType {
    int filmType;
    const char* key;
    std::vector<FilmTreeBrand> brands;
};
const std::vector<FilmTreeType>& FilmCatalogueTree();

// What one film type menu choice sets. -1: the value is left as it is.
struct FilmMenuChoice {
    bool known = false;      // the id belongs to the film type menus
    int filmType = -1, brandType = -1, filmTermType = -1, filmIndex = -1;
    bool reinitialise = false;  // the scanner state is reinitialised (every film type or film choice)
};
FilmMenuChoice FilmMenuChoiceFor(int id);
// The check item of each film type menu that matches the settings; 0 when the menu has none.
int CheckedPlainId(int filmType);                              // 1001 (positive only)
int Checked120Id(int filmType, int filmIndex);                 // 1004 to 1033
int CheckedTreeId(int filmType, int brandType, int filmTermType);  // 1040 to 1068
int CheckedFormatId(int filmIndex);                            // 1069 to 1078

// ---- film and holder labels ----
// Language lookups are passed in (OrvikLang::GetText of the current table in the program).
using LangLookup = std::function<wxString(const char* key)>;
// "Base_Positive", "Base_Negative" or "Base_BW" by film type, looked up.
wxString FilmTypeText(int filmType, const LangLookup& lookup);
// The catalogue display name of (brandType, filmType, filmTermType), for model code 64.
wxString CatalogueFilmName(int filmType, int brandType, int filmTermType, const LangLookup& lookup);
// The film label: the catalogue name for model code 64, empty for other models.
wxString FilmLabelText(int modelCode, int filmType, int brandType, int filmTermType, const LangLookup& lookup);
// The holder label: model 64: "120 " + type + " - " + format for 120 holders, " " + type for the
// others; other models: "120 Film-" + format for 120 holders, empty for the others.
wxString HolderLabelText(int modelCode, int holderKind, int filmType, int filmIndex, const LangLookup& lookup);

// ---- scan mode ----
// The ScanMode a frame's speed mode gives: model 81: 3 when set, else 0; others: 3 or 1.
int ScanModeFor(int modelCode, int speedMode);

// ---- zoom ----
// The zoom level one step up (+1) or down (-1), kept within 1..3.
int ZoomStep(int level, int delta);

// ---- status strip texts (current language table g_pLang, formatted for g_strLang) ----
wxString StatusColorText(int r, int g, int b);
wxString StatusMouseText(int x, int y);
wxString StatusExposureText(int r, int g, int b);
wxString StatusZoomText(int percent);           // the zoom in percent
wxString StatusLocationText(int frameNumber);   // the number as given (counted from 1)
wxString StatusSelectionText(int count);

// ---- thumbnail panel paging ----
constexpr int kThumbnailsPerPage = 6;
// First frame index of the page that holds `current` (-1 shows the first page).
int ThumbnailPageFirst(int current);
// Current frame after the previous page button: current - 6, not below 0 (-1 stays -1).
int ThumbnailPreviousPage(int current);
// Current frame after the next page button: the page's first frame + 6, not beyond the last.
int ThumbnailNextPage(int current, int frameCount);
