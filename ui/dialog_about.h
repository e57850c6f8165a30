// OrvikDialogAbout: system, product and device information, and the hidden double-click places
// that switch engineer mode (g_bEngineerMode) and clear the device's scan counter.
#pragma once

#include <wx/dialog.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cstdint>

class OrvikDialogAbout;

// A static text that reports its double-clicks to the About box (the software version).
class MyStaticText : public wxStaticText {
public:
    MyStaticText(OrvikDialogAbout* about, wxWindow* parent, const wxString& label, const wxPoint& pos,
                 const wxSize& size = wxDefaultSize);

private:
    void OnDoubleClick(wxMouseEvent& event);
    OrvikDialogAbout* m_pAbout;
};

// A static box that reports its double-clicks to the About box (the system-information group).
class MyStaticBox : public wxStaticBox {
public:
    MyStaticBox(OrvikDialogAbout* about, wxWindow* parent, const wxString& label, const wxPoint& pos,
                const wxSize& size);

private:
    void OnDoubleClick(wxMouseEvent& event);
    OrvikDialogAbout* m_pAbout;
};

// The main window's title for the engineer mode and EEPROM kind: "Quorin-Engineer Mode v1.00.75"
// when on; "Base_AppName" (+ "-EEPROM 27" when `eepromSuffix` and the kind is 27) when off.
wxString EngineerMainTitle(bool on, bool eepromSuffix, int eepromKind);
// The suffix of the About title for the full switch: "-Engineer Mode", with "-EEPROM 27" for EEPROM
// kind 27 and "-HW 1"/"-HW 0" (the hardware flag) for model codes 58, 60, 61, 64, 66 and 67.
wxString EngineerAboutSuffix(int eepromKind, int modelCode, bool hardwareFlag);

class OrvikDialogAbout : public wxDialog {
public:
    // `parent`: the main window. Asks the device for its scan counter while it is built.
    explicit OrvikDialogAbout(wxWindow* parent);

    // Double-clicks, in the coordinates of the window that was clicked.
    void SoftwareVersionDoubleClicked();
    void SystemGroupDoubleClicked(const wxPoint& boxPos);
    void DialogDoubleClicked(const wxPoint& pos);

    // Engineer mode toggles: simple (the group's top) and full (the band across the dialog).
    void ToggleEngineerSimple();
    void ToggleEngineerFull();

    wxString GetSoftwareVersionText() const;
    wxStaticBox* GetSystemGroup() const { return m_pSystemGroup; }
    // The device's scan counter asked for while building; the counter line shows when it is not 0.
    int32_t m_nScanCount = 0;
    bool HasScanCountLine() const { return m_pScanCount != nullptr; }

    // The right end of the engineer band (the system group's right edge).
    int EngineerBandRight() const;

private:
    void OnDoubleClick(wxMouseEvent& event);
    void OnOK(wxCommandEvent& event);
    void SetEngineerTexts(bool on, const wxString& aboutSuffix);

    MyStaticBox* m_pSystemGroup = nullptr;
    MyStaticText* m_pSoftwareVersion = nullptr;
    wxStaticText* m_pScanCount = nullptr;
};
