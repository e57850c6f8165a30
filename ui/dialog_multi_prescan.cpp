/*
 * Collects the frames for a list prescan or multi-scan. The choice is either the scanner's current
 * frame or a comma-separated list of numbers and ranges typed by the user. ParseFrameList turns
 * the list into 0-based indexes, with ReadNumber checking each number. OK always ends as done,
 * even when the list parsed to nothing.
 */
#include "ui/dialog_multi_prescan.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/globals.h"
#include "device/device_hooks.h"
#include "device/device_threads.h"
#include "device/orvik_scanner.h"
#include "ui/fit_texts.h"

namespace {

// A run of digits with at most a leading sign, no blanks; values beyond kMaxListFrameNumber are
// refused so that a typo such as "1-1000000000" cannot fill memory.
bool ReadNumber(const wxString& text, long& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A lone sign or an empty piece is not a number.
    if (i >= text.size())
        return false;
    long v = 0;
    for (; i < text.size(); ++i) {
        const wxUniChar c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // The check after each digit keeps the value at most 99999, so a digit run of any length
        // cannot overflow long.
        if (v > kMaxListFrameNumber)
            return false;
    }
    // A negative result counts as a number here; the callers' n >= 1 and a > 0 checks refuse it.
    value = negative ? -v : v;
    return true;
}

}  // namespace

std::vector<int> ParseFrameList(const wxString& text)
{
    std::vector<int> frames;
    size_t start = 0;
    // The <= lets the piece after the last comma be read. An empty text or a trailing comma gives
    // one empty piece that is skipped, and start then passes the end.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == wxString::npos)
            comma = text.size();
        const wxString piece = text.Mid(start, comma - start);
        start = comma + 1;
        if (piece.empty())
            continue;
        // The first dash splits the piece, so "-3" has an empty left side and "3--5" a right side
        // of -5, and neither adds anything.
        const size_t dash = piece.find('-');
        if (dash != wxString::npos) {
            long a = 0, b = 0;
            // For example, "1,3-5,7" gives 0, 2, 3, 4, 6. Order and duplicates are kept, so
            // "5,3-5" gives 4, 2, 3, 4. Blanks make a piece fail, so "1, 3" gives only 0.
            if (ReadNumber(piece.Left(dash), a) && ReadNumber(piece.Mid(dash + 1), b) && a > 0 && b >= a)
                for (long n = a; n <= b; ++n)
                    frames.push_back(static_cast<int>(n - 1));
        } else {
            long n = 0;
            if (ReadNumber(piece, n) && n >= 1)
                frames.push_back(static_cast<int>(n - 1));
        }
    }
    return frames;
}

OrvikDialogMultiPrescanSetup::OrvikDialogMultiPrescanSetup(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Quorin", wxDefaultPosition, wxSize(700, 220))
{
    const wxString setRange = DeviceText("Dialog_MultiPrescanSetup_SetRange");
    new wxStaticBox(this, wxID_ANY, setRange, wxPoint(10, 10), wxSize(670, 120));
    m_pCurrent = new wxRadioButton(this, ID_MPS_Current, DeviceText("Dialog_MultiPrescanSetup_CurrentFrame"),
                                   wxPoint(25, 35), wxDefaultSize, wxRB_GROUP);
    m_pRange = new wxRadioButton(this, ID_MPS_Range, setRange, wxPoint(25, 70));
    m_pText = new wxTextCtrl(this, ID_MPS_Text, wxEmptyString, wxPoint(200, 66), wxSize(460, -1));
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_MultiPrescanSetup_Custom"), wxPoint(200, 100));
    m_pRange->SetValue(true);
    new wxButton(this, wxID_OK, DeviceText("Base_OK"), wxPoint(480, 145), wxSize(95, 28));
    new wxButton(this, wxID_CANCEL, DeviceText("Base_Cancel"), wxPoint(585, 145), wxSize(95, 28));
    Bind(wxEVT_BUTTON, &OrvikDialogMultiPrescanSetup::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &OrvikDialogMultiPrescanSetup::OnCancel, this, wxID_CANCEL);
    FitTextsToControls(this);
    CentreOnScreen();
}

void OrvikDialogMultiPrescanSetup::OnOK(wxCommandEvent&)
{
    m_lstFrames.clear();
    if (m_pCurrent->GetValue())
        m_lstFrames.push_back(g_pScanner ? static_cast<int>(g_pScanner->m_nFilmIndex) : 0);
    else
        m_lstFrames = ParseFrameList(m_pText->GetValue());
    EndModal(kDialogDone);
}

void OrvikDialogMultiPrescanSetup::OnCancel(wxCommandEvent&) { EndModal(kDialogStopped); }
