/*
 * Supplies a snapshot of scanner facts, strict number readers, and the file-naming block shared by
 * the preferences page and the scan-setup dialog. OrvikScannerFacts::Current copies the model,
 * resolutions, area and film index from the live scanner, and leaves the device fields at their
 * defaults when none exists. OrvikFileNamingControls creates its widgets directly on a parent
 * window: Fill loads them from the naming globals, and Save writes them back. Every change
 * recomputes a sample name through FileNameExample, which calls the same OutputFileName the scans
 * use. The Owner value decides which changes are written at once: the trailing-index box on the
 * preferences page, and the typed start number in the scan-setup dialog.
 */
#include "ui/dialog_preference_naming.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cwchar>

#include "app/globals.h"
#include "device/orvik_scanner.h"
#include "imageproc/model_facts.h"
#include "pipeline/file_output.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"

namespace {
// The trailing-index check box is wider in the languages whose label is longer.
int TrailingBoxWidth()
{
    const wxString& lang = g_strLang;
    // Each listed language prefix gets a fixed width. Any other language gets 260.
    if (lang.StartsWith("German") || lang.StartsWith("Spanish"))
        return 385;
    if (lang.StartsWith("French"))
        return 325;
    if (lang.StartsWith("Italian") || lang.StartsWith("Japanese"))
        return 280;
    if (lang.StartsWith("Simplified Chinese"))
        return 180;
    return 260;
}
}  // namespace

OrvikScannerFacts OrvikScannerFacts::Current()
{
    OrvikScannerFacts f;
    // The model code and GEM/ROC availability are always copied. The device fields are copied only
    // when g_pScanner exists, and live marks that case for FilmIndexNow.
    f.modelCode = g_nModelCode;
    f.gemRocAvailable = OrvikMain::g_bGemRocAvailable != 0;
    if (OrvikScanner* s = g_pScanner) {
        f.live = true;
        f.resolution0 = s->m_inquiry.awResolutions[0];
        f.resolution1 = s->m_inquiry.awResolutions[1];
        f.opticalDpi = s->m_inquiry.wOpticalDpi;
        f.maxWidth = s->m_inquiry.wMaxWidth;
        f.maxHeight = s->m_inquiry.wMaxHeight;
        f.filmIndex = s->m_nFilmIndex.load();
        f.hasFilmIndex = s->m_functionInfo.byFilmIndex != 0;
    }
    return f;
}

int32_t OrvikScannerFacts::FilmIndexNow() const
{
    // For a snapshot taken from a live scanner, the index is read again at each call, so the
    // example follows changes made after the snapshot. Otherwise the stored value is returned.
    if (live && g_pScanner)
        return g_pScanner->m_nFilmIndex.load();
    return filmIndex;
}

double OrvikScannerFacts::FullWidthCm() const
{
    // Pixels at optical resolution are converted to centimetres. For example, 2700 pixels at 2700
    // dpi is one inch, or 2.54 cm. A zero resolution returns 0 instead of dividing.
    return opticalDpi > 0 ? static_cast<double>(maxWidth) / opticalDpi * 2.54 : 0.0;
}

double OrvikScannerFacts::FullHeightCm() const
{
    return opticalDpi > 0 ? static_cast<double>(maxHeight) / opticalDpi * 2.54 : 0.0;
}

int ReadDecimalInt(const wxString& text)
{
    // Reads a leading base-10 integer after any leading whitespace and ignores trailing text, so
    // "12abc" gives 12. Values beyond int are clamped, so 99999999999 gives INT_MAX.
    const std::wstring w = text.ToStdWstring();
    wchar_t* end = nullptr;
    errno = 0;
    const long long v = std::wcstoll(w.c_str(), &end, 10);
    // If the end pointer did not move, no digits were read, and the result is 0.
    if (end == w.c_str())
        return 0;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

double ReadDecimalReal(const wxString& text)
{
    // Only the decimal form: [sign] digits [. digits] [e [sign] digits]. The C library's readers also
    // take hexadecimal, "inf" and "nan", which are no centimetres.
    const std::string t = text.utf8_string();
    size_t i = 0;
    // Leading spaces and tabs are skipped, and start marks the first character that is converted.
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    const size_t start = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    // digits counts the whole and fraction parts together. So ".5" and "5." are accepted, while
    // "." or "-" alone give 0.
    size_t digits = 0;
    auto isDigit = [&t](size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
    for (; isDigit(i); ++i)
        ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; isDigit(i); ++i)
            ++digits;
    if (digits == 0)
        return 0.0;
    // The exponent is taken only if digits follow it. So "1e" reads as 1, and the dangling e is
    // dropped.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t k = i + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-'))
            ++k;
        if (isDigit(k)) {
            while (isDigit(k))
                ++k;
            i = k;
        }
    }
    double v = 0.0;
    // Only the matched prefix is converted, with '.' as the decimal point whatever the user's
    // locale. An overflow such as 1e999 ends as 0.
    if (!wxString::FromUTF8(t.substr(start, i - start)).ToCDouble(&v) || !std::isfinite(v))
        return 0.0;
    return v;
}

// A negative start number becomes 0.
int ReadStartNumber(const wxString& text) { return std::max(ReadDecimalInt(text), 0); }

wxString WithTrailingSeparator(const wxString& folder)
{
    // Appends "/" unless the folder already ends in either separator.
    if (folder.EndsWith("/") || folder.EndsWith("\\"))
        return folder;
    return folder + "/";
}

wxString FileNameExample(const wxString& stem, bool trailingIndex, int digitsItem, bool useFilmIndex, int filmIndex,
                         const wxString& startNumberText, int fileTypeItem)
{
    // The name the scan will write for a frame with one selection, by the same rule.
    OutputNameSettings s;
    // An empty folder makes only the file name come back. The digits index is clamped to the six
    // combo entries, and any file type other than item 0 maps to 1.
    s.saveDir = wxString();
    s.imageName = stem;
    s.trailingIndex = trailingIndex;
    s.digits = std::clamp(digitsItem, 0, 5);
    // -1 marks numbering by the film index.
    s.startNumber = useFilmIndex ? -1 : ReadStartNumber(startNumberText);
    s.fileType = fileTypeItem == 0 ? 0 : 1;
    s.filmIndex = filmIndex;
    return OutputFileName(s, 0, 1);
}

OrvikFileNamingControls::OrvikFileNamingControls(wxWindow* parent, int x, int y, Owner owner,
                                                 const OrvikScannerFacts& facts)
    : m_pParent(parent), m_owner(owner), m_facts(facts)
{
    const int col = x + 130;
    new wxStaticText(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_Directory(g_pLang) + ":", wxPoint(x, y + 4));
    m_pDirectory = new wxTextCtrl(parent, wxID_ANY, wxString(), wxPoint(col, y), wxSize(290, -1), wxTE_READONLY);
    // The label gets "..." unless the language text ends with it already.
    wxString browse = OrvikLang::Dialog_ScanSetup_Browse(g_pLang);
    if (!browse.EndsWith("..."))
        browse += "...";
    m_pBrowse = new wxButton(parent, wxID_ANY, browse,
                             wxPoint(col + 296, y - 1), wxSize(110, -1));
    new wxStaticText(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_BaseFileName(g_pLang) + ":", wxPoint(x, y + 36));
    m_pBaseName = new wxTextCtrl(parent, wxID_ANY, wxString(), wxPoint(col, y + 32), wxSize(200, -1));
    // The base name is a file name inside the output folder: "/" cannot be typed (Save refuses a
    // pasted one).
    wxTextValidator nameOnly(wxFILTER_EXCLUDE_CHAR_LIST);
    nameOnly.SetCharExcludes("/");
    m_pBaseName->SetValidator(nameOnly);
    if (m_owner == Owner::ScanSetup)  // the scan-setup dialog frames the box in an untitled group
        new wxStaticBox(parent, wxID_ANY, wxString(), wxPoint(x - 6, y + 56), wxSize(TrailingBoxWidth() + 14, 36));
    m_pTrailing = new wxCheckBox(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_TrailingIndexafterBaseFileName(g_pLang),
                                 wxPoint(x, y + 66), wxSize(TrailingBoxWidth(), -1));
    new wxStaticText(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_Digits(g_pLang) + ":", wxPoint(x, y + 100));
    wxArrayString digits;
    // The entries are "1" to "6" at indices 0 to 5, and the stored value is the index. So
    // g_nDigits 2 selects "3".
    for (int i = 1; i <= 6; ++i)
        digits.Add(wxString::Format("%d", i));
    m_pDigits = new wxComboBox(parent, wxID_ANY, digits[0], wxPoint(col, y + 96), wxSize(80, -1), digits, wxCB_READONLY);
    new wxStaticText(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_FileType(g_pLang) + ":", wxPoint(x, y + 134));
    wxArrayString types;
    types.Add("JPG");
    types.Add("TIF");
    m_pFileType = new wxComboBox(parent, wxID_ANY, types[0], wxPoint(col, y + 130), wxSize(80, -1), types, wxCB_READONLY);
    new wxStaticText(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_JPEGQuality(g_pLang) + ":", wxPoint(x, y + 168));
    wxArrayString qualities;
    // The entries run from 0 to 100, so a selection index equals the quality value.
    for (int i = 0; i <= 100; ++i)
        qualities.Add(wxString::Format("%d", i));
    m_pJpegQuality = new wxComboBox(parent, wxID_ANY, qualities[100], wxPoint(col, y + 164), wxSize(80, -1), qualities,
                                    wxCB_READONLY);
    new wxStaticText(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_FilenameExample(g_pLang) + ":", wxPoint(x, y + 202));
    m_pExample = new wxStaticText(parent, wxID_ANY, wxString(), wxPoint(col, y + 202), wxSize(280, -1));

    const int gx = col + 110;
    new wxStaticBox(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_Options(g_pLang) + ":", wxPoint(gx, y + 90),
                    wxSize(300, 104));
    m_pUseFilmIndex = new wxRadioButton(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_UseFilmIndex(g_pLang),
                                        wxPoint(gx + 10, y + 112), wxDefaultSize, wxRB_GROUP);
    m_pUserStart = new wxRadioButton(parent, wxID_ANY, OrvikLang::Dialog_ScanSetup_UserDefinedStartNumber(g_pLang),
                                     wxPoint(gx + 10, y + 136));
    m_pStartNumber = new wxTextCtrl(parent, wxID_ANY, "1", wxPoint(gx + 30, y + 160), wxSize(40, -1));
    // The scan-setup dialog offers the film index only when the device reports one.
    if (m_owner == Owner::ScanSetup && !m_facts.hasFilmIndex)
        m_pUseFilmIndex->Hide();

    m_pBrowse->Bind(wxEVT_BUTTON, &OrvikFileNamingControls::OnBrowse, this);
    m_pTrailing->Bind(wxEVT_CHECKBOX, &OrvikFileNamingControls::OnTrailing, this);
    m_pUseFilmIndex->Bind(wxEVT_RADIOBUTTON, &OrvikFileNamingControls::OnRadio, this);
    m_pUserStart->Bind(wxEVT_RADIOBUTTON, &OrvikFileNamingControls::OnRadio, this);
    m_pStartNumber->Bind(wxEVT_TEXT, &OrvikFileNamingControls::OnStartNumber, this);
    m_pBaseName->Bind(wxEVT_TEXT, &OrvikFileNamingControls::OnAnyChange, this);
    m_pDirectory->Bind(wxEVT_TEXT, &OrvikFileNamingControls::OnAnyChange, this);
    m_pDigits->Bind(wxEVT_COMBOBOX, &OrvikFileNamingControls::OnAnyChange, this);
    m_pFileType->Bind(wxEVT_COMBOBOX, &OrvikFileNamingControls::OnAnyChange, this);
    m_pJpegQuality->Bind(wxEVT_COMBOBOX, &OrvikFileNamingControls::OnAnyChange, this);
    // The example is also refreshed on update-UI events, which catches changes that raise no event
    // of their own, such as a new film index.
    m_pExample->Bind(wxEVT_UPDATE_UI, &OrvikFileNamingControls::OnUpdateExample, this);
}

void OrvikFileNamingControls::ApplyTrailingEnable()
{
    const bool on = m_pTrailing->GetValue();
    m_pDigits->Enable(on);
    m_pUserStart->Enable(on);
    // Model 81 numbers by the film index only in quality mode; a device without a frame index never.
    const bool filmIndexAllowed =
        m_facts.hasFilmIndex && (!IPModelHas(m_facts.modelCode, IPModelFacts::SpeedMode) || g_nSpeedMode != 0);
    m_pUseFilmIndex->Enable(on && filmIndexAllowed);
    // The start number is editable only while trailing numbering is on and a user-defined start is
    // chosen.
    m_pStartNumber->Enable(on && !m_pUseFilmIndex->GetValue());
}

void OrvikFileNamingControls::Fill()
{
    // m_bFilling stops the update-UI refresh and the scan-setup start-number write while the
    // controls are being set. The example is refreshed once at the end.
    m_bFilling = true;
    // Only the scan-setup owner replaces a file type other than 0 or 1 in the global. The combo
    // shows any value other than 1 as item 0.
    if (m_owner == Owner::ScanSetup && g_nFileType != 0 && g_nFileType != 1)
        g_nFileType = 0;
    m_pDirectory->ChangeValue(g_strSaveDir);
    m_pBaseName->ChangeValue(g_strImageName);
    m_pTrailing->SetValue(g_bTrailingIndex != 0);
    m_pDigits->SetSelection(std::clamp(g_nDigits, 0, 5));
    m_pFileType->SetSelection(g_nFileType == 1 ? 1 : 0);
    m_pJpegQuality->SetSelection(std::clamp(g_nJPEGQuality, 0, 100));
    // Without a frame index the number cannot come from it: such a setting shows (and is saved as) 1.
    if (g_nStartNumber == -1 && m_facts.hasFilmIndex) {
        m_pUseFilmIndex->SetValue(true);
        m_pStartNumber->ChangeValue("1");
    } else {
        m_pUserStart->SetValue(true);
        // A stored -1 on a device without a frame index shows as 1 and is saved as 1.
        m_pStartNumber->ChangeValue(wxString::Format("%d", g_nStartNumber == -1 ? 1 : g_nStartNumber));
    }
    ApplyTrailingEnable();
    m_bFilling = false;
    RefreshExample();
}

void OrvikFileNamingControls::Save()
{
    // A typed negative number is saved as 0: -1 would switch to numbering by the frame index.
    const bool byFilmIndex = m_pUseFilmIndex->GetValue() && m_facts.hasFilmIndex;
    // Numbering by film index is saved only when the device reports an index. Otherwise the typed
    // number is used.
    g_nStartNumber = byFilmIndex ? -1 : ReadStartNumber(m_pStartNumber->GetValue());
    // wxNOT_FOUND selections are stored as index 0.
    g_nDigits = std::max(m_pDigits->GetSelection(), 0);
    g_nFileType = std::max(m_pFileType->GetSelection(), 0);
    g_nJPEGQuality = std::max(m_pJpegQuality->GetSelection(), 0);
    g_bTrailingIndex = m_pTrailing->GetValue() ? 1 : 0;
    g_strSaveDir = WithTrailingSeparator(m_pDirectory->GetValue());
    // A name with a folder part would write the scans outside the output folder: the old name stays.
    const wxString name = m_pBaseName->GetValue();
    // The other settings are already written when the message appears. Only the name is rejected.
    if (ImageNameHasPath(name))
        OrvikMessageBox(wxString::Format("A file name cannot hold \"/\": %s", name), OrvikLang::Base_AppName(g_pLang),
                        wxOK | wxCENTRE);
    else
        g_strImageName = name;
}

void OrvikFileNamingControls::RefreshExample()
{
    const wxString example =
        FileNameExample(m_pBaseName->GetValue(), m_pTrailing->GetValue(), m_pDigits->GetSelection(),
                        m_pUseFilmIndex->GetValue() && m_facts.hasFilmIndex, m_facts.FilmIndexNow(),
                        m_pStartNumber->GetValue(), m_pFileType->GetSelection());
    // The label is set only when it differs, so frequent update-UI refreshes do not rewrite it
    // each time.
    if (m_pExample->GetLabel() != example)
        m_pExample->SetLabel(example);
    // JPEG quality is editable only while the first file type is selected.
    m_pJpegQuality->Enable(m_pFileType->GetSelection() == 0);
}

void OrvikFileNamingControls::OnUpdateExample(wxUpdateUIEvent&)
{
    if (!m_bFilling)
        RefreshExample();
}

void OrvikFileNamingControls::OnBrowse(wxCommandEvent&)
{
    // The chooser opens at the folder currently shown.
    wxDirDialog chooser(m_pParent, "Select a directory", m_pDirectory->GetValue());
    // SetValue raises wxEVT_TEXT, and OnAnyChange then refreshes the example.
    if (chooser.ShowModal() == wxID_OK)
        m_pDirectory->SetValue(chooser.GetPath());
}

void OrvikFileNamingControls::OnTrailing(wxCommandEvent&)
{
    // The preferences write the box at once; the scan-setup dialog only on OK.
    if (m_owner == Owner::PreferencePage)
        g_bTrailingIndex = m_pTrailing->GetValue() ? 1 : 0;
    // Digits, the numbering choice and the start number follow the box.
    ApplyTrailingEnable();
    RefreshExample();
}

void OrvikFileNamingControls::OnRadio(wxCommandEvent&)
{
    // Choosing the film index resets the start text to 1 without raising a text event.
    if (m_pUseFilmIndex->GetValue()) {
        m_pStartNumber->Disable();
        m_pStartNumber->ChangeValue("1");
    } else {
        // The user start number is re-enabled only while trailing numbering is on.
        m_pStartNumber->Enable(m_pTrailing->GetValue());
    }
    RefreshExample();
}

void OrvikFileNamingControls::OnStartNumber(wxCommandEvent&)
{
    // The scan-setup dialog writes the start number as it is typed. A negative entry is replaced
    // by 0 in the box, so "-3" becomes "0". The preferences page writes it only in Save.
    if (m_owner == Owner::ScanSetup && !m_bFilling) {
        int value = ReadDecimalInt(m_pStartNumber->GetValue());
        if (value < 0) {
            value = 0;
            // ChangeValue keeps this handler from running again for its own correction.
            m_pStartNumber->ChangeValue("0");
        }
        g_nStartNumber = value;
    }
    RefreshExample();
}

void OrvikFileNamingControls::OnAnyChange(wxCommandEvent&) { RefreshExample(); }
