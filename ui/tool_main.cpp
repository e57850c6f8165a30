/*
 * Builds and drives the main tool strip: a row of picture buttons laid out from the control list
 * that ToolMainControls gives for the model config, the film and holder labels placed after the
 * film type arrow, and drop-down menus built once at construction (the scan menu again on
 * RebuildScanMenu). Every click passes through RunButton under a lock that never waits. Arrow
 * buttons pop up a menu whose choice goes to HandleMenuCommand, which either writes the film
 * settings and refreshes the picture and labels, or forwards a command to the main window. The
 * main window's timer calls UpdateHolderState, which enables controls and records the holder kind;
 * that kind picks the film type menu and the holder label.
 */
#include "ui/tool_main.h"

#include <wx/bmpbuttn.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "app/globals.h"
#include "app/log.h"
#include "app/mutex.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "imageproc/image_process.h"
#include "imageproc/model_facts.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "pipeline/scan.h"
#include "ui/device_dialogs.h"
#include "ui/main_frame.h"
#include "ui/tool_art.h"
#include "ui/tool_commands.h"
#include "ui/window_links.h"

// Set by the constructor and cleared by the destructor only while it still points at the strip
// being destroyed, so a newer strip's pointer survives an older strip's destruction.
OrvikToolMain* OrvikToolMain::g_pMain = nullptr;

namespace {
// Layout in pixels: buttons are square at kButtonSize, which is also the strip's height, arrows
// are kArrowWidth wide, each -1 in the control list becomes a kGroupGap gap, and both labels are
// kLabelWidth wide.
constexpr int kButtonSize = 42;
constexpr int kArrowWidth = 14;
constexpr int kGroupGap = 15;
constexpr int kLabelWidth = 150;

// Gives an empty string while no language is loaded, so building the strip never depends on
// g_pLang.
wxString Text(const char* key) { return g_pLang ? g_pLang->GetText(key) : wxString(); }

// The four drop-down arrows, which Build makes kArrowWidth wide instead of square.
bool IsArrow(int control)
{
    return control == ID_TM_FilmTypeArrow || control == ID_TM_PrescanArrow || control == ID_TM_ScanArrow ||
           control == ID_TM_ImageAdjustArrow;
}

// Picture name in res/ and the stand-in's glyph of each control.
void PictureOf(int control, wxString& name, wxString& glyph)
{
    switch (control) {
    case ID_TM_Prescan: name = "prescan"; glyph = "Pre"; break;
    case ID_TM_Scan: name = "scan"; glyph = "Scan"; break;
    case ID_TM_ImageAdjust: name = "adjust"; glyph = "Adj"; break;
    case ID_TM_AutoCalibrate: name = "calibrate"; glyph = "Cal"; break;
    case ID_TM_EjectLeft: name = "eject_left"; glyph = "|<<"; break;
    case ID_TM_Backward: name = "frame_back"; glyph = "<"; break;
    case ID_TM_Forward: name = "frame_forward"; glyph = ">"; break;
    case ID_TM_EjectRight: name = "eject_right"; glyph = ">>|"; break;
    case ID_TM_ReloadMagazine: name = "reload_magazine"; glyph = "Rld"; break;
    case ID_TM_SetCurrentPosition: name = "set_position"; glyph = "#"; break;
    case ID_TM_GoTo: name = "goto_frame"; glyph = "Go"; break;
    case ID_TM_Sharing: name = "sharing"; glyph = "Shr"; break;
    case ID_TM_CloudStorage: name = "cloud_storage"; glyph = "Cld"; break;
    case ID_TM_Preference: name = "preferences"; glyph = "Pref"; break;
    // Arrows and any unlisted control share the drop-down picture; the film type button never gets
    // here, because Build takes its picture from FilmTypePicture.
    default: name = "dropdown"; glyph = "v"; break;
    }
}

// Film type 1 shows the negative picture and 2 the black-and-white one; 0 and any other value fall
// back to positive, the same choice FilmTypeText makes.
wxBitmap FilmTypePicture(int filmType)
{
    switch (filmType) {
    case 1: return ToolPicture("film_negative", "Neg", wxSize(kButtonSize, kButtonSize));
    case 2: return ToolPicture("film_bw", "B&W", wxSize(kButtonSize, kButtonSize));
    default: return ToolPicture("film_positive", "Pos", wxSize(kButtonSize, kButtonSize));
    }
}

// A language key takes precedence over the literal; entries with a null key (the untranslated
// range entries of scan mode 0) show their literal text unchanged.
void AppendEntries(wxMenu* menu, const std::vector<ToolMenuEntry>& entries)
{
    for (const ToolMenuEntry& e : entries)
        menu->Append(e.id, e.key ? Text(e.key) : wxString(e.literal));
}

// Model code 64's catalogue tree: one submenu per film type, one per brand, a check item per film.
void AppendCatalogueTree(wxMenu* menu)
{
    const LangLookup lookup = [](const char* key) { return Text(key); };
    for (const FilmTreeType& type : FilmCatalogueTree()) {
        auto* typeMenu = new wxMenu;
        for (const FilmTreeBrand& brand : type.brands) {
            auto* brandMenu = new wxMenu;
            // Check ids run from the brand's firstId through firstId + count - 1, the same ids
            // that FilmMenuChoiceFor decodes and CheckedTreeId produces.
            for (int i = 0; i < brand.count; ++i)
                brandMenu->AppendCheckItem(brand.firstId + i,
                                           CatalogueFilmName(type.filmType, brand.brand, i, lookup));
            // Brand 0 carries a language key as its name, so it is translated; other brands carry
            // a literal brand name.
            const wxString brandName = brand.brand == 0 ? Text(brand.name) : wxString(brand.name);
            typeMenu->AppendSubMenu(brandMenu, brandName);
        }
        menu->AppendSubMenu(typeMenu, Text(type.key));
    }
}

void ClearChecks(wxMenu* menu)
{
    // Recurses into submenus, so a check left in any film or format submenu is cleared before
    // PrepareFilmTypeMenu sets the current one.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSubMenu())
            ClearChecks(item->GetSubMenu());
        else if (item->IsCheckable())
            item->Check(false);
    }
}

void CheckId(wxMenu* menu, int id)
{
    // The Checked*Id helpers return 0 when no item matches the settings, and then nothing is
    // checked.
    if (id <= 0)
        return;
    if (wxMenuItem* item = menu->FindItem(id))
        if (item->IsCheckable())
            item->Check(true);
}

void EnableEntry(wxMenu* menu, int id, bool on)
{
    // A menu can be null (no frame indexing), and entries such as scan-all exist only in some menu
    // forms, so a missing menu or id is skipped rather than passed to Enable.
    if (menu && menu->FindItem(id))
        menu->Enable(id, on);
}

// The button commands wait for nothing: a click that comes while a command still runs (it may
// pump events) is dropped instead of starting a second command.
OrvikMutex& CommandLock()
{
    static OrvikMutex lock;
    return lock;
}
}  // namespace

// Delegates with a config read from the open scanner and the settings at this moment; later
// changes reach m_config only through the scanMode refresh in RebuildScanMenu.
OrvikToolMain::OrvikToolMain(wxWindow* parent, wxWindowID id)
    : OrvikToolMain(parent, CurrentToolMainConfig(), id)
{
}

OrvikToolMain::OrvikToolMain(wxWindow* parent, const ToolMainConfig& config, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxSize(800, kButtonSize), wxBORDER_NONE), m_config(config)
{
    // Build must run before EnableImageAdjust and UpdateFilmLabel, which act on the buttons and
    // labels it creates; the image adjustment controls start enabled only if frames already exist.
    g_pMain = this;
    Build();
    BuildMenus();
    EnableImageAdjust(!g_lstFrames.empty());
    UpdateFilmLabel();
}

OrvikToolMain::~OrvikToolMain()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikToolMain::Build()
{
    // x is the left edge of the next control. Trace: the film type button covers 0 to 42 and its
    // arrow 42 to 56, the labels start at 60 and push x to 210, and the following -1 gap moves
    // prescan to 225.
    int x = 0;
    for (int control : ToolMainControls(m_config)) {
        if (control < 0) {
            x += kGroupGap;
            continue;
        }
        const wxSize size(IsArrow(control) ? kArrowWidth : kButtonSize, kButtonSize);
        wxBitmap picture;
        // The film type button shows the current film type rather than a fixed picture;
        // SetFilmTypePicture replaces it later.
        if (control == ID_TM_FilmType) {
            picture = FilmTypePicture(g_nFilmType);
        } else {
            wxString name, glyph;
            PictureOf(control, name, glyph);
            picture = ToolPicture(name, glyph, size);
        }
        auto* button = new wxBitmapButton(this, control, picture, wxPoint(x, 0), size, wxBORDER_NONE);
        // A grey copy of the picture is set explicitly so that a disabled button looks disabled.
        button->SetBitmapDisabled(picture.ConvertToDisabled());
        const char* tip = ToolMainTooltipKey(control);
        if (*tip)
            button->SetToolTip(Text(tip));
        button->Bind(wxEVT_BUTTON, &OrvikToolMain::OnButton, this);
        // Every Enable* method and PopUp look buttons up in this map; controls the config left out
        // have no entry and are skipped.
        m_buttons[control] = button;
        x += size.x;
        // The two labels sit right after the film type arrow and push every later control
        // kLabelWidth further right.
        if (control == ID_TM_FilmTypeArrow) {
            m_nLabelX = x + 4;
            m_pFilmLabel = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(m_nLabelX, 5), wxSize(kLabelWidth, -1),
                                            wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
            // The holder label goes under the film label, as far down as the strip allows.
            const int lineHeight = m_pFilmLabel->GetSize().y;
            // Example: a 17-pixel line gives min(24, 25) = 24, and a 20-pixel line gives min(27,
            // 22) = 22, so the holder label never runs below the 42-pixel strip.
            const int holderY = std::min(5 + lineHeight + 2, kButtonSize - lineHeight);
            m_pHolderLabel = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(m_nLabelX, holderY),
                                              wxSize(kLabelWidth, -1), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
            x = m_nLabelX + kLabelWidth;
        }
    }
    // The minimum width ends at the last control, so the parent cannot shrink the strip over its
    // buttons.
    SetMinSize(wxSize(x, kButtonSize));
}

void OrvikToolMain::BuildMenus()
{
    // The plain menu always exists, as the fallback for PrepareFilmTypeMenu; without the catalogue
    // it holds only item 1001, the only id CheckedPlainId returns.
    m_pPlainFilmMenu = std::make_unique<wxMenu>();
    if (IPModelHas(m_config.modelCode, IPModelFacts::FilmCatalogue))
        AppendCatalogueTree(m_pPlainFilmMenu.get());
    else
        m_pPlainFilmMenu->AppendCheckItem(1001, Text("Base_Positive"));

    // Catalogue models get the tree plus a size submenu (ids from 1069), and auto-calibrate models
    // get one format submenu per film type (ids 1004 to 1033). Other models get no 120 menu, so
    // they use the plain menu even with a 120 holder.
    if (IPModelHas(m_config.modelCode, IPModelFacts::FilmCatalogue)) {
        m_p120FilmMenu = std::make_unique<wxMenu>();
        AppendCatalogueTree(m_p120FilmMenu.get());
        auto* sizes = new wxMenu;
        for (int i = 0; i < kFilm120FormatCount; ++i)
            sizes->AppendCheckItem(CheckedFormatId(i), Film120FormatName(i));
        m_p120FilmMenu->AppendSubMenu(sizes, Text("Base_120FilmSize"));
    } else if (IPModelHas(m_config.modelCode, IPModelFacts::AutoCalibrate)) {
        m_p120FilmMenu = std::make_unique<wxMenu>();
        static const char* const types[] = {"Base_Positive", "Base_Negative", "Base_BW"};
        for (int type = 0; type < 3; ++type) {
            auto* formats = new wxMenu;
            for (int i = 0; i < kFilm120FormatCount; ++i)
                formats->AppendCheckItem(Checked120Id(type, i), Film120FormatName(i));
            m_p120FilmMenu->AppendSubMenu(formats, Text(types[type]));
        }
    }

    // Prescan and scan menus exist only with frame indexing, matching the arrows ToolMainControls
    // adds; otherwise they stay null, and PopUp and EnableEntry skip them.
    if (m_config.frameIndex) {
        m_pPrescanMenu = std::make_unique<wxMenu>();
        AppendEntries(m_pPrescanMenu.get(), PrescanMenuEntries(m_config));
        RebuildScanMenu();
    }
    m_pImageAdjustMenu = std::make_unique<wxMenu>();
    AppendEntries(m_pImageAdjustMenu.get(), ImageAdjustMenuEntries());
}

wxMenuItem* OrvikToolMain::RebuildScanMenu()
{
    if (!m_config.frameIndex)
        return nullptr;
    // The current ScanMode setting is copied into m_config before the entries are chosen, so the
    // menu follows the setting rather than its value at construction.
    m_config.scanMode = g_nScanMode;
    // Replacing the unique_ptr deletes the old menu, so a pointer taken earlier from GetScanMenu
    // no longer refers to a live menu.
    m_pScanMenu = std::make_unique<wxMenu>();
    AppendEntries(m_pScanMenu.get(), ScanMenuEntries(m_config));
    // Null when the new form has no scan-all entry: in scan mode 0, or on a model without eject.
    return m_pScanMenu->FindItem(ID_Cmd_ScanAll);
}

void OrvikToolMain::SetFilmTypePicture()
{
    auto it = m_buttons.find(ID_TM_FilmType);
    if (it != m_buttons.end()) {
        const wxBitmap picture = FilmTypePicture(g_nFilmType);
        it->second->SetBitmap(picture);
        it->second->SetBitmapDisabled(picture.ConvertToDisabled());
    }
}

void OrvikToolMain::UpdateFilmLabel()
{
    const LangLookup lookup = [](const char* key) { return Text(key); };
    // Catalogue models also store the chosen film's name, as UTF-8, in the image analysis state on
    // every label refresh.
    if (IPModelHas(m_config.modelCode, IPModelFacts::FilmCatalogue)) {
        const wxString name = CatalogueFilmName(g_nFilmType, g_nBrandType, g_nFilmTermType, lookup);
        IPAnalysis().m_strChosenFilm = name.utf8_string();
    }
    if (m_pFilmLabel)
        m_pFilmLabel->SetLabel(FilmLabelText(m_config.modelCode, g_nFilmType, g_nBrandType, g_nFilmTermType, lookup));
    if (m_pHolderLabel)
        m_pHolderLabel->SetLabel(HolderLabelText(m_config.modelCode, m_nHolderKind, g_nFilmType, g_nFilmIndex, lookup));
}

wxString OrvikToolMain::GetFilmLabel() const { return m_pFilmLabel ? m_pFilmLabel->GetLabel() : wxString(); }
wxString OrvikToolMain::GetHolderLabel() const { return m_pHolderLabel ? m_pHolderLabel->GetLabel() : wxString(); }

void OrvikToolMain::SetHolderKind(int holderKind)
{
    // An unchanged kind returns early, so repeated timer calls do not rewrite the labels.
    if (holderKind == m_nHolderKind)
        return;
    m_nHolderKind = holderKind;
    UpdateFilmLabel();
}

wxMenu* OrvikToolMain::PrepareFilmTypeMenu()
{
    // The 120 menu is used only when the holder is a 120 holder and the model built such a menu.
    const bool use120 = Is120Holder(m_nHolderKind) && m_p120FilmMenu;
    wxMenu* menu = use120 ? m_p120FilmMenu.get() : m_pPlainFilmMenu.get();
    // Every check is cleared first, so only the items matching the current settings end up
    // checked.
    ClearChecks(menu);
    if (IPModelHas(m_config.modelCode, IPModelFacts::FilmCatalogue)) {
        // Catalogue models can show two checks in the 120 menu: the film in the tree and the
        // format in the size submenu.
        CheckId(menu, CheckedTreeId(g_nFilmType, g_nBrandType, g_nFilmTermType));
        if (use120)
            CheckId(menu, CheckedFormatId(g_nFilmIndex));
    } else if (use120) {
        CheckId(menu, Checked120Id(g_nFilmType, g_nFilmIndex));
    } else {
        CheckId(menu, CheckedPlainId(g_nFilmType));
    }
    return menu;
}

void OrvikToolMain::HandleMenuCommand(int id)
{
    // A film menu id sets only the settings its choice fills in; a negative field means the
    // setting is left alone. Example: 1072 sets only g_nFilmIndex to 3, with no picture change or
    // reinitialisation, while 1027 sets film type 2 and index 3, replaces the picture and
    // reapplies the film base defaults.
    const FilmMenuChoice film = FilmMenuChoiceFor(id);
    if (film.known) {
        if (film.filmType >= 0)
            g_nFilmType = film.filmType;
        if (film.brandType >= 0)
            g_nBrandType = film.brandType;
        if (film.filmTermType >= 0)
            g_nFilmTermType = film.filmTermType;
        if (film.filmIndex >= 0)
            g_nFilmIndex = film.filmIndex;
        if (film.filmType >= 0)
            SetFilmTypePicture();
        // Only choices that pick a film type or a film ask the scanner for its film base defaults
        // again; a format-only change does not.
        if (film.reinitialise && g_pScanner)
            g_pScanner->ApplyFilmBaseDefaults();
        // The labels are refreshed last, after every setting and default is in place.
        UpdateFilmLabel();
        return;
    }
    switch (id) {
    case ID_Cmd_PrescanCurrentFrame: case ID_Cmd_PrescanAll:
    case ID_Cmd_Prescan1_36: case ID_Cmd_Prescan1_50: case ID_Cmd_Prescan1_80: case ID_Cmd_Prescan1_100:
    case ID_Cmd_PrescanCustom:
    case ID_Cmd_ScanCurrentFrame: case ID_Cmd_ScanSelectedToFile: case ID_Cmd_MultiScanToFile: case ID_Cmd_ScanAll:
    case ID_Cmd_Variations: case ID_Cmd_ColorBalance: case ID_Cmd_CurveAndLevels:
        SendToolCommand(this, id);
        break;
    // The last entry of scan mode 0's menu ("Scan ....") runs the multi-scan command.
    case 1209:
        SendToolCommand(this, ID_Cmd_MultiScanToFile);
        break;
    // The fixed range entries go to the main window as requests carrying the number shown in the
    // entry's text.
    case ID_Req_ScanRange36: ToolRequest(this, id, 36); break;
    case ID_Req_ScanRange50: ToolRequest(this, id, 50); break;
    case ID_Req_ScanRange80: ToolRequest(this, id, 80); break;
    case ID_Req_ScanRange100: ToolRequest(this, id, 100); break;
    default: break;
    }
}

int OrvikToolMain::ChooseFromMenu(wxMenu* menu, wxWindow* button)
{
    // The menu opens at the button's bottom-left corner in the strip's coordinates, and the call
    // returns only once the menu closes.
    const wxPoint below = button->GetPosition() + wxPoint(0, button->GetSize().y);
    return GetPopupMenuSelectionFromUser(*menu, below);
}

void OrvikToolMain::PopUp(wxMenu* menu, int control)
{
    auto it = m_buttons.find(control);
    // A null menu (such as the prescan menu without frame indexing) or a missing button opens
    // nothing.
    if (!menu || it == m_buttons.end())
        return;
    const int id = ChooseFromMenu(menu, it->second);
    // Dismissing the menu gives wxID_NONE, and nothing runs.
    if (id != wxID_NONE)
        HandleMenuCommand(id);
}

void OrvikToolMain::OnButton(wxCommandEvent& event) { RunButton(event.GetId()); }

void OrvikToolMain::RunButton(int control)
{
    OrvikMutex& lock = CommandLock();
    // TryLock never waits: while another command holds the lock, this click is dropped.
    if (!lock.TryLock())
        return;
    // Unlocks on every way out of the method, including after a menu or dialog has run its own
    // event loop.
    struct Release {
        OrvikMutex& m;
        ~Release() { m.Unlock(); }
    } release{lock};

    // Both counters are reset to 1 for every accepted click, including clicks that only open a
    // menu.
    OrvikMain::g_nRunFrameCount = 1;
    g_nRunFrameCounter = 1;
    switch (control) {
    case ID_TM_FilmType:
    // The film type button and its arrow both open the film type menu, prepared fresh so its
    // checks match the current settings.
    case ID_TM_FilmTypeArrow: PopUp(PrepareFilmTypeMenu(), control); break;
    case ID_TM_Prescan: SendToolCommand(this, ID_Cmd_PrescanCurrentFrame); break;
    case ID_TM_PrescanArrow: PopUp(m_pPrescanMenu.get(), control); break;
    case ID_TM_Scan: SendToolCommand(this, ID_Cmd_ScanCurrentFrame); break;
    case ID_TM_ScanArrow: PopUp(m_pScanMenu.get(), control); break;
    case ID_TM_ImageAdjust: SendToolCommand(this, ID_Cmd_Variations); break;
    case ID_TM_ImageAdjustArrow: PopUp(m_pImageAdjustMenu.get(), control); break;
    case ID_TM_AutoCalibrate: AutoCalibrate(); break;
    case ID_TM_EjectLeft:
        // The film transport buttons do nothing while no scanner is open.
        if (g_pScanner)
            g_pScanner->FilmEjectLeft();
        break;
    case ID_TM_Backward:
        if (g_pScanner)
            g_pScanner->FilmPrev();
        break;
    case ID_TM_Forward:
        if (g_pScanner)
            g_pScanner->FilmNext();
        break;
    case ID_TM_EjectRight:
        if (g_pScanner)
            g_pScanner->FilmEjectRight();
        break;
    case ID_TM_ReloadMagazine: ReloadMagazine(); break;
    case ID_TM_SetCurrentPosition: OpenFilmIndexDialog(this); break;
    case ID_TM_GoTo: OpenFilmMoveDialog(this); break;
    case ID_TM_Sharing:
    case ID_TM_CloudStorage:
    case ID_TM_Preference: SendToolCommand(this, ID_Cmd_Preference); break;
    default: break;
    }
}

void OrvikToolMain::AutoCalibrate()
{
    // As for a calibration the device asks for: the main window's timer rests meanwhile, so it
    // starts nothing of its own while the dialogs are up.
    const auto calibrate = [](wxWindow* parent) { RunCalibration(parent, false); };
    // When the main window has set the aroundModal hook, the calibration runs through it;
    // otherwise it runs directly, with the top-level window as parent.
    if (WindowLinks().aroundModal)
        WindowLinks().aroundModal(calibrate, true);
    else
        calibrate(wxGetTopLevelParent(this));
}

void OrvikToolMain::ReloadMagazine()
{
    // The scanner is reset and its film base defaults reapplied before the frames are cleared.
    if (g_pScanner) {
        g_pScanner->Reset();
        g_pScanner->ApplyFilmBaseDefaults();
    }
    const OrvikWindowLinks& links = WindowLinks();
    // When the thumbnail hook exists and returns true, it has cleared the frames; if it is missing
    // or returns false, the global frame list is cleared here.
    if (!(links.clearThumbnails && links.clearThumbnails()))
        ::ClearFrames();
    // The view is then refreshed and the whole top-level window repainted, so no old frame stays
    // on screen.
    ToolRequest(this, ID_Req_ViewRefresh);
    if (wxWindow* top = wxGetTopLevelParent(this))
        top->Refresh();
}

void OrvikToolMain::UpdateHolderState(bool inserted, int holderKind)
{
    // Order matters: the speed-mode lock comes after EnableScanButtons and EnableFilmControls, so
    // it overrides their enabling of prescan, set position and go to.
    EnableScanButtons(inserted);
    if (IPModelHas(m_config.modelCode, IPModelFacts::AutoCalibrate))
        EnableAutoCalibrate(true);
    // Example with eject: holder kind 0 disables the film controls and the "all" entries; holder
    // kind 1 enables the "all" entries and, with frame indexing, makes the film controls follow
    // inserted.
    if (m_config.eject && holderKind == 0)
        EnableFilmControls(false);
    else if (m_config.frameIndex)
        EnableFilmControls(inserted);
    if (m_config.eject)
        EnableAllEntries(holderKind == 1);
    // Model 81's fast mode keeps the prescan, set-position and go-to controls locked whatever the
    // holder does; only the speed-mode refresh frees them.
    if (IPModelHas(m_config.modelCode, IPModelFacts::SpeedMode) && g_nSpeedMode == 0)
        EnableSpeedModeControls(false);
    // The kind is recorded last, so the labels and the next film type menu use the new holder.
    SetHolderKind(holderKind);
}

namespace {
// Ids with no button in this strip are skipped, so callers can name controls the config left out.
void EnableIn(const std::map<int, wxBitmapButton*>& buttons, std::initializer_list<int> ids, bool on)
{
    for (int id : ids) {
        auto it = buttons.find(id);
        if (it != buttons.end())
            it->second->Enable(on);
    }
}
}  // namespace

void OrvikToolMain::EnableImageAdjust(bool on) { EnableIn(m_buttons, {ID_TM_ImageAdjust, ID_TM_ImageAdjustArrow}, on); }

void OrvikToolMain::EnableScanButtons(bool on)
{
    EnableIn(m_buttons, {ID_TM_Prescan, ID_TM_PrescanArrow, ID_TM_Scan, ID_TM_ScanArrow}, on);
}

void OrvikToolMain::EnableFilmControls(bool on)
{
    EnableIn(m_buttons,
             {ID_TM_EjectLeft, ID_TM_Backward, ID_TM_Forward, ID_TM_EjectRight, ID_TM_ReloadMagazine,
              ID_TM_SetCurrentPosition, ID_TM_GoTo},
             on);
}

void OrvikToolMain::EnableAutoCalibrate(bool on) { EnableIn(m_buttons, {ID_TM_AutoCalibrate}, on); }

void OrvikToolMain::EnableAllEntries(bool on)
{
    // Acts only on the menus that exist now; after RebuildScanMenu the new scan menu's entries
    // start enabled, whatever was set here before.
    EnableEntry(m_pPrescanMenu.get(), ID_Cmd_PrescanAll, on);
    EnableEntry(m_pScanMenu.get(), ID_Cmd_ScanAll, on);
}

void OrvikToolMain::EnableSpeedModeControls(bool on)
{
    EnableIn(m_buttons, {ID_TM_Prescan, ID_TM_SetCurrentPosition, ID_TM_GoTo}, on);
}

void OrvikToolMain::EnableSharing(bool sharing, bool cloudStorage)
{
    // Each button follows its own flag; when the config has sharing off, neither button exists and
    // both calls do nothing.
    EnableIn(m_buttons, {ID_TM_Sharing}, sharing);
    EnableIn(m_buttons, {ID_TM_CloudStorage}, cloudStorage);
}
