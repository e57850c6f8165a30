// OrvikToolMain: the main tool strip across the top of the main window. Picture buttons for the
// film type, prescan, scan, image adjustment, auto calibration, holder navigation, sharing and
// preferences, most with a drop-down menu, and two labels with the chosen film and holder format.
// Commands go to the main window (ui/tool_commands.h); the film type menus write the settings
// FilmType, BrandType, FilmTermType and FilmIndex.
#pragma once

#include <wx/panel.h>

#include <map>
#include <memory>

#include "ui/tool_tables.h"

class wxBitmapButton;
class wxMenu;
class wxMenuItem;
class wxStaticText;

class OrvikToolMain : public wxPanel {
public:
    static OrvikToolMain* g_pMain;  // the live instance

    // Builds the strip for the open scanner (CurrentToolMainConfig()).
    explicit OrvikToolMain(wxWindow* parent, wxWindowID id = wxID_ANY);
    // Builds the strip for `config` (tests, or a main window that knows better).
    OrvikToolMain(wxWindow* parent, const ToolMainConfig& config, wxWindowID id = wxID_ANY);
    ~OrvikToolMain() override;

    // The one handler of every drop-down menu choice (film type menus 1001 to 1078, prescan
    // 1101 to 1107, scan 1201 to 1209, image adjustment 1500 to 1502).
    void HandleMenuCommand(int id);

    // Film and holder labels from the settings, the model and the holder kind.
    void UpdateFilmLabel();
    // The holder kind last seen by the main window: decides the film type menu (120 or plain) and
    // the holder label. Updates the labels when it changes.
    void SetHolderKind(int holderKind);
    int GetHolderKind() const { return m_nHolderKind; }
    // The main window's timer, for this strip: the prescan and scan buttons and their arrows follow
    // the holder state; with byte 16 and holder kind 0 the film controls are disabled, otherwise
    // with byte 3 they follow the holder state; with byte 16 the "all" entries of the prescan and
    // scan menus are enabled only for holder kind 1; the auto-calibrate button is enabled.
    void UpdateHolderState(bool inserted, int holderKind);

    void EnableImageAdjust(bool on);       // image adjustment button and arrow
    void EnableScanButtons(bool on);       // prescan and scan buttons with their arrows
    void EnableFilmControls(bool on);      // eject, backward, forward, reload, set position, go to
    void EnableAutoCalibrate(bool on);
    void EnableAllEntries(bool on);        // the menu entries 1102 and 1204
    // Speed-mode refresh (model 81): the prescan button, set current position and go to.
    void EnableSpeedModeControls(bool on);
    void EnableSharing(bool sharing, bool cloudStorage);
    // Rebuilds the scan menu in the form the ScanMode setting selects; returns its
    // "Menu_Scan_Scan_All" entry, or null.
    wxMenuItem* RebuildScanMenu();

    // The film type menu the film type button would pop up now (120 or plain by the holder kind),
    // with its check items set from the settings. Owned by the strip.
    wxMenu* PrepareFilmTypeMenu();
    wxMenu* GetPrescanMenu() const { return m_pPrescanMenu.get(); }
    wxMenu* GetScanMenu() const { return m_pScanMenu.get(); }
    wxMenu* GetImageAdjustMenu() const { return m_pImageAdjustMenu.get(); }

    wxString GetFilmLabel() const;
    wxString GetHolderLabel() const;
    const ToolMainConfig& GetConfig() const { return m_config; }

protected:
    // Shows `menu` under `button` and returns the chosen id (wxID_NONE when dismissed). Tests
    // override it to choose without a person.
    virtual int ChooseFromMenu(wxMenu* menu, wxWindow* button);

private:
    void Build();
    void BuildMenus();
    void SetFilmTypePicture();
    void OnButton(wxCommandEvent& event);
    void RunButton(int control);
    void PopUp(wxMenu* menu, int control);
    void ReloadMagazine();
    void AutoCalibrate();

    ToolMainConfig m_config;
    int m_nHolderKind = 0;
    std::map<int, wxBitmapButton*> m_buttons;
    wxStaticText* m_pFilmLabel = nullptr;
    wxStaticText* m_pHolderLabel = nullptr;
    int m_nLabelX = 0;
    std::unique_ptr<wxMenu> m_pPlainFilmMenu;
    std::unique_ptr<wxMenu> m_p120FilmMenu;
    std::unique_ptr<wxMenu> m_pPrescanMenu;
    std::unique_ptr<wxMenu> m_pScanMenu;
    std::unique_ptr<wxMenu> m_pImageAdjustMenu;
};
