/*
 * Holds the tables and mappings behind the tool strips: which controls the main strip shows for a
 * model config, the prescan, scan and image adjustment menu entries, the film menu ids in both
 * directions, the film and holder label texts, the status strip's texts, the zoom step and
 * thumbnail paging. FilmMenuChoiceFor decodes the same ids that the Checked*Id functions and the
 * menu builders produce, so all these id ranges must stay in step. CurrentToolMainConfig and the
 * status texts read global state.
 */
#include "ui/tool_tables.h"

#include <algorithm>

#include "app/globals.h"
#include "device/orvik_scanner.h"
#include "imageproc/film_term.h"
#include "imageproc/model_facts.h"
#include "settings/lang_format.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"

wxString Film120FormatName(int filmIndex)
{
    static const char* const names[kFilm120FormatCount] = {
        "Slide", "6 x 4.5", "6 x 4.5 x 2", "6 x 6", "6 x 6 x 2", "6 x 7", "6 x 7 x 2", "6 x 8", "6 x 9", "6 x 12"};
    // An out-of-range index gives an empty name, which shows as nothing after the dash in the
    // holder label.
    if (filmIndex < 0 || filmIndex >= kFilm120FormatCount)
        return wxString();
    return names[filmIndex];
}

ToolMainConfig CurrentToolMainConfig()
{
    ToolMainConfig c;
    c.modelCode = g_nModelCode;
    // Without an open scanner, the frame index and eject flags keep the struct's default values.
    if (g_pScanner) {
        c.frameIndex = g_pScanner->m_functionInfo.byFilmIndex != 0;
        c.eject = g_pScanner->m_functionInfo.byFocusAndEject != 0;
    }
    // The sharing buttons appear only in the sharing edition, and not in host mode.
    c.sharing = g_bSharingEdition && !g_bHostMode;
    c.scanMode = g_nScanMode;
    return c;
}

std::vector<int> ToolMainControls(const ToolMainConfig& c)
{
    // -1 marks a gap between groups. Transport group: eject alone gives EjectLeft and EjectRight;
    // frame indexing alone gives Backward, Forward, ReloadMagazine, SetCurrentPosition and GoTo;
    // both give EjectLeft, Backward, Forward, EjectRight and GoTo.
    std::vector<int> out = {ID_TM_FilmType, ID_TM_FilmTypeArrow, -1, ID_TM_Prescan};
    // The prescan and scan arrows appear only with frame indexing, the only case in which their
    // menus are built.
    if (c.frameIndex)
        out.push_back(ID_TM_PrescanArrow);
    out.push_back(ID_TM_Scan);
    if (c.frameIndex)
        out.push_back(ID_TM_ScanArrow);
    out.push_back(ID_TM_ImageAdjust);
    out.push_back(ID_TM_ImageAdjustArrow);
    if (IPModelHas(c.modelCode, IPModelFacts::AutoCalibrate)) {
        out.push_back(-1);
        out.push_back(ID_TM_AutoCalibrate);
    }
    if (c.frameIndex || c.eject) {
        out.push_back(-1);
        if (c.eject)
            out.push_back(ID_TM_EjectLeft);
        if (c.frameIndex) {
            out.push_back(ID_TM_Backward);
            out.push_back(ID_TM_Forward);
        }
        if (c.eject)
            out.push_back(ID_TM_EjectRight);
        if (c.frameIndex && !c.eject) {
            out.push_back(ID_TM_ReloadMagazine);
            out.push_back(ID_TM_SetCurrentPosition);
        }
        if (c.frameIndex)
            out.push_back(ID_TM_GoTo);
    }
    if (c.sharing) {
        out.push_back(-1);
        out.push_back(ID_TM_Sharing);
        out.push_back(ID_TM_CloudStorage);
    }
    out.push_back(-1);
    out.push_back(ID_TM_Preference);
    return out;
}

const char* ToolMainTooltipKey(int control)
{
    switch (control) {
    case ID_TM_FilmType: return "Tool_Main_FilmType";
    case ID_TM_Prescan: return "Menu_Scan_Prescan";
    case ID_TM_Scan: return "Base_Scan";
    case ID_TM_ImageAdjust: return "Menu_ImageAdjustment";
    case ID_TM_AutoCalibrate: return "Tool_Main_AutoCalibrate";
    case ID_TM_Backward: return "Tool_Main_BackwardOneFrame";
    case ID_TM_Forward: return "Tool_Main_ForwardOneFrame";
    case ID_TM_ReloadMagazine: return "Tool_Main_ReloadMagazine";
    case ID_TM_SetCurrentPosition: return "Tool_Main_SetCurrentPosition";
    case ID_TM_GoTo: return "Tool_Main_GoTo";
    case ID_TM_Sharing: return "Dialog_Preference_Sharing";
    case ID_TM_CloudStorage: return "Dialog_Preference_CloudStorage";
    case ID_TM_Preference: return "Menu_Scan_Preference";
    // Controls without a tooltip get an empty string rather than null, so callers can test its
    // first character.
    default: return "";
    }
}

std::vector<ToolMenuEntry> PrescanMenuEntries(const ToolMainConfig& c)
{
    // Without frame indexing there is no prescan menu; with eject, a single prescan-all entry
    // replaces the fixed ranges.
    if (!c.frameIndex)
        return {};
    std::vector<ToolMenuEntry> out = {{1101, "Menu_Scan_Prescan_PrescanCurrentFrame", nullptr}};
    if (c.eject) {
        out.push_back({1102, "Menu_Scan_Prescan_All", nullptr});
    } else {
        out.push_back({1103, "Menu_Scan_Prescan_1_36", nullptr});
        out.push_back({1104, "Menu_Scan_Prescan_1_50", nullptr});
        out.push_back({1105, "Menu_Scan_Prescan_1_80", nullptr});
        out.push_back({1106, "Menu_Scan_Prescan_1_100", nullptr});
        out.push_back({1107, "Menu_Scan_Prescan_Custom", nullptr});
    }
    return out;
}

std::vector<ToolMenuEntry> ScanMenuEntries(const ToolMainConfig& c)
{
    if (!c.frameIndex)
        return {};
    std::vector<ToolMenuEntry> out = {{1201, "Menu_Scan_Scan_ScanCurrentFrame", nullptr}};
    // Any non-zero scan mode gives scan-selected plus either scan-all (eject) or multi-scan (no
    // eject); mode 0 gives the untranslated range entries 1205 to 1209.
    if (c.scanMode != 0) {
        out.push_back({1202, "Menu_Scan_Scan_ScanSelectedToFile", nullptr});
        if (c.eject)
            out.push_back({1204, "Menu_Scan_Scan_All", nullptr});
        else
            out.push_back({1203, "Menu_Scan_Scan_MultiScanToFile", nullptr});
    } else {
        out.push_back({1205, nullptr, "Scan 1 - 36"});
        out.push_back({1206, nullptr, "Scan 1 - 50"});
        out.push_back({1207, nullptr, "Scan 1 - 80"});
        out.push_back({1208, nullptr, "Scan 1 - 100"});
        out.push_back({1209, nullptr, "Scan ...."});
    }
    return out;
}

std::vector<ToolMenuEntry> ImageAdjustMenuEntries()
{
    return {{1500, "Menu_ImageAdjustment_Variations", nullptr},
            {1501, "Menu_ImageAdjustment_ColorBalance", nullptr},
            {1502, "Menu_ImageAdjustment_CurveandLevels", nullptr}};
}

const std::vector<FilmTreeType>& FilmCatalogueTree()
{
    // Each brand owns ids firstId to firstId + count - 1; Fuji, for example, owns 1045 to 1050.
    // All brand ranges lie between 1040 and 1068, clear of 1001 to 1033 and of the format ids from
    // 1069, so each id decodes one way only.
    static const std::vector<FilmTreeType> tree = {
        {0, "Base_Positive", {{0, "Base_Generic", 1040, 1}}},
        {1, "Base_Negative",
         {{0, "Base_Generic", 1041, 1},
          {1, "Agfa", 1042, 3},
          {2, "Fuji", 1045, 6},
          {3, "Kodak", 1051, 8},
          {4, "Konica", 1059, 3},
          {5, "Ferrania", 1062, 3}}},
        {2, "Base_BW", {{0, "Base_Generic", 1066, 1}, {1, "Kodak", 1067, 1}, {2, "IIford", 1068, 1}}},
    };
    return tree;
}

FilmMenuChoice FilmMenuChoiceFor(int id)
{
    FilmMenuChoice c;
    // 1001 to 1003 choose a film type only, 0 to 2.
    if (id >= 1001 && id <= 1003) {
        c.known = c.reinitialise = true;
        c.filmType = id - 1001;
    } else if (id >= 1004 && id <= 1033) {
        c.known = c.reinitialise = true;
        c.filmType = (id - 1004) / kFilm120FormatCount;
        c.filmIndex = (id - 1004) % kFilm120FormatCount;
    } else if (id >= 1069 && id <= 1078) {
        c.known = true;
        c.filmIndex = id - 1069;
    } else {
        // Brand ranges do not overlap, so at most one matches: 1047 gives type 1, brand 2, film
        // term 2. An id that matches nothing leaves known false, and the caller treats the id as a
        // command.
        for (const FilmTreeType& t : FilmCatalogueTree())
            for (const FilmTreeBrand& b : t.brands)
                if (id >= b.firstId && id < b.firstId + b.count) {
                    c.known = c.reinitialise = true;
                    c.filmType = t.filmType;
                    c.brandType = b.brand;
                    c.filmTermType = id - b.firstId;
                }
    }
    return c;
}

// Only positive has a plain item; any other film type gives 0, which checks nothing.
int CheckedPlainId(int filmType) { return filmType == 0 ? 1001 : 0; }

int Checked120Id(int filmType, int filmIndex)
{
    // Out-of-range input gives 0; (2, 3) gives 1004 + 20 + 3 = 1027.
    if (filmType < 0 || filmType > 2 || filmIndex < 0 || filmIndex >= kFilm120FormatCount)
        return 0;
    return 1004 + filmType * kFilm120FormatCount + filmIndex;
}

// Example: (1, 2, 2) finds Fuji's range and returns 1045 + 2 = 1047. A film term past the brand's
// count, or an unknown type or brand, gives 0.
int CheckedTreeId(int filmType, int brandType, int filmTermType)
{
    for (const FilmTreeType& t : FilmCatalogueTree())
        if (t.filmType == filmType)
            for (const FilmTreeBrand& b : t.brands)
                if (b.brand == brandType && filmTermType >= 0 && filmTermType < b.count)
                    return b.firstId + filmTermType;
    return 0;
}

int CheckedFormatId(int filmIndex)
{
    // Format 3 gives 1072; an out-of-range index gives 0.
    return filmIndex >= 0 && filmIndex < kFilm120FormatCount ? 1069 + filmIndex : 0;
}

wxString FilmTypeText(int filmType, const LangLookup& lookup)
{
    // Any type other than 1 or 2 reads as positive; without a lookup, the raw key is returned.
    const char* key = filmType == 1 ? "Base_Negative" : filmType == 2 ? "Base_BW" : "Base_Positive";
    return lookup ? lookup(key) : wxString(key);
}

wxString CatalogueFilmName(int filmType, int brandType, int filmTermType, const LangLookup& lookup)
{
    // GetFilmName works with std::string, so language texts pass through UTF-8 in both directions
    // to keep non-ASCII names intact.
    const std::string name = GetFilmName(filmType, brandType, filmTermType, [&](const std::string& key) {
        return (lookup ? lookup(key.c_str()) : wxString(key)).utf8_string();
    });
    return wxString::FromUTF8(name);
}

wxString FilmLabelText(int modelCode, int filmType, int brandType, int filmTermType, const LangLookup& lookup)
{
    // Models without the catalogue show no film label.
    return IPModelHas(modelCode, IPModelFacts::FilmCatalogue)
               ? CatalogueFilmName(filmType, brandType, filmTermType, lookup)
               : wxString();
}

wxString HolderLabelText(int modelCode, int holderKind, int filmType, int filmIndex, const LangLookup& lookup)
{
    // On catalogue models, a 120 holder reads "120 <type> - <format>" and any other holder a space
    // and the type. Other models show "120 Film-<format>" for a 120 holder and nothing otherwise.
    if (IPModelHas(modelCode, IPModelFacts::FilmCatalogue)) {
        const wxString type = FilmTypeText(filmType, lookup);
        if (Is120Holder(holderKind))
            return "120 " + type + " - " + Film120FormatName(filmIndex);
        return " " + type;
    }
    return Is120Holder(holderKind) ? "120 Film-" + Film120FormatName(filmIndex) : wxString();
}

int ScanModeFor(int modelCode, int speedMode)
{
    // Any non-zero speed mode gives scan mode 3; otherwise speed-mode models get 0, which selects
    // the range entries of the scan menu, and other models get 1.
    if (speedMode)
        return 3;
    return IPModelHas(modelCode, IPModelFacts::SpeedMode) ? 0 : 1;
}

// Zoom levels stay within 1 to 3: level 3 with delta +1 stays at 3, and level 2 with delta -2
// gives 1.
int ZoomStep(int level, int delta) { return std::clamp(level + delta, 1, 3); }

// Each status text fills the current language's format with its numbers, in the order given.
wxString StatusColorText(int r, int g, int b) { return FormatLangText(g_pLang, "Tool_Status_ColorInfo", {r, g, b}); }
wxString StatusMouseText(int x, int y) { return FormatLangText(g_pLang, "Tool_Status_MouseInfo", {x, y}); }
wxString StatusExposureText(int r, int g, int b)
{
    return FormatLangText(g_pLang, "Tool_Status_ExposureInfo", {r, g, b});
}
wxString StatusZoomText(int percent) { return FormatLangText(g_pLang, "Tool_Status_ZoomInfo", {percent}); }
wxString StatusLocationText(int frameNumber)
{
    return FormatLangText(g_pLang, "Tool_Status_LocationInfo", {frameNumber});
}
wxString StatusSelectionText(int count) { return FormatLangText(g_pLang, "Tool_Status_SelectionInfo", {count}); }

// Rounds down to the first index of current's page, a multiple of kThumbnailsPerPage; a negative
// index (no current frame) gives 0.
int ThumbnailPageFirst(int current) { return current < 0 ? 0 : current / kThumbnailsPerPage * kThumbnailsPerPage; }

int ThumbnailPreviousPage(int current)
{
    // A negative index passes through unchanged; otherwise it steps back one page length from
    // current itself, not from its page start, and stops at 0.
    if (current < 0)
        return current;
    return std::max(0, current - kThumbnailsPerPage);
}

int ThumbnailNextPage(int current, int frameCount)
{
    // No frames gives -1; otherwise the result is the next page's first index, capped at the last
    // frame, so a step from the last page stays on the last frame.
    if (frameCount <= 0)
        return -1;
    return std::min(ThumbnailPageFirst(current) + kThumbnailsPerPage, frameCount - 1);
}
