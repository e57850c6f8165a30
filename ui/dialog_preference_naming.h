// The file-naming controls shared by the preferences' scan-settings page and the scan-setup dialog
// (output folder, base name, trailing index and digits, film index or start number, file type, JPEG
// quality, the file-name example), and what both need to know about the open scanner.
#pragma once

#include <wx/string.h>

#include <cstdint>

class wxWindow;
class wxTextCtrl;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxRadioButton;
class wxStaticText;
class wxStaticBox;
class wxCommandEvent;
class wxUpdateUIEvent;

// What the dialogs read from the open scanner. Taken from g_pScanner (Current) or given by a caller.
struct OrvikScannerFacts {
    int32_t resolution0 = 0;     // entries 0 and 1 of the resolution list
    int32_t resolution1 = 0;
    int32_t opticalDpi = 0;      // inquiry data
    int32_t maxWidth = 0;        // largest scan width and height in pixels at the optical resolution
    int32_t maxHeight = 0;
    int32_t filmIndex = 0;       // the frame index when the facts were taken (m_nFilmIndex)
    bool hasFilmIndex = true;    // function-information byte 3
    int32_t modelCode = 0;       // g_nModelCode
    bool gemRocAvailable = true; // the model supports GEM and ROC (the main window's availability flag)
    bool live = false;           // taken from g_pScanner: the frame index is read again when needed

    // The open scanner's values (defaults without one), with g_nModelCode and the main window's
    // GEM/ROC availability flag.
    static OrvikScannerFacts Current();
    // The frame index now: the controller's m_nFilmIndex for live facts, else filmIndex.
    int32_t FilmIndexNow() const;
    // Full scan area in centimetres: (pixels / optical resolution) x 2.54; 0 without a resolution.
    double FullWidthCm() const;
    double FullHeightCm() const;
};

// The example of the file-name rule: the name OutputFileName gives one selection with these values
// (stem, trailing index, digits item, frame index + 1 or the user's start number, file type).
wxString FileNameExample(const wxString& stem, bool trailingIndex, int digitsItem, bool useFilmIndex, int filmIndex,
                         const wxString& startNumberText, int fileTypeItem);

// A user-defined start number as the text gives it: a decimal integer, never below 0 (-1 would mean
// numbering by the frame index).
int ReadStartNumber(const wxString& text);

// Whole-number and real text as the dialogs read them: a leading decimal number (digits with an
// optional sign, for reals also a "." fraction and an exponent), 0 (0.0) otherwise. Hexadecimal,
// "inf", "nan" and values out of range read as 0.0.
int ReadDecimalInt(const wxString& text);
double ReadDecimalReal(const wxString& text);

// "\"-style terminator of the Directory setting: "/" appended unless the text ends in "/" or "\".
wxString WithTrailingSeparator(const wxString& folder);

// The controls, made inside `parent` at fixed positions from (x, y). Used by both dialogs.
class OrvikFileNamingControls {
public:
    enum class Owner { PreferencePage, ScanSetup };

    OrvikFileNamingControls(wxWindow* parent, int x, int y, Owner owner, const OrvikScannerFacts& facts);

    // Fills the controls from the settings with the enable rules; refreshes the example.
    void Fill();
    // Writes StartNumber, Digits, FileType, JPEGQuality, TrailingIndex, Directory and ImageName.
    void Save();
    // Refreshes the example text and the JPEG-quality enable state. Also done while the controls are
    // shown, so the example follows the device's frame index when the holder moves.
    void RefreshExample();

    wxTextCtrl* m_pDirectory = nullptr;
    wxButton* m_pBrowse = nullptr;
    wxTextCtrl* m_pBaseName = nullptr;
    wxCheckBox* m_pTrailing = nullptr;
    wxComboBox* m_pDigits = nullptr;
    wxRadioButton* m_pUseFilmIndex = nullptr;
    wxRadioButton* m_pUserStart = nullptr;
    wxTextCtrl* m_pStartNumber = nullptr;
    wxComboBox* m_pFileType = nullptr;
    wxComboBox* m_pJpegQuality = nullptr;
    wxStaticText* m_pExample = nullptr;

private:
    void ApplyTrailingEnable();
    void OnBrowse(wxCommandEvent& event);
    void OnTrailing(wxCommandEvent& event);
    void OnRadio(wxCommandEvent& event);
    void OnStartNumber(wxCommandEvent& event);
    void OnAnyChange(wxCommandEvent& event);
    void OnUpdateExample(wxUpdateUIEvent& event);

    wxWindow* m_pParent;
    Owner m_owner;
    OrvikScannerFacts m_facts;
    bool m_bFilling = false;
};
