// OrvikDialogMultiPrescanSetup: chooses the frames of a list prescan or multi-scan, either the
// current frame or a typed list such as "1,3-5,7". The result is a list of 0-based frame indexes.
#pragma once

#include <wx/dialog.h>

#include <vector>

class wxRadioButton;
class wxTextCtrl;

enum { ID_MPS_Current = 6560, ID_MPS_Range, ID_MPS_Text };

// Largest frame number a list may name; larger numbers are ignored like any other bad piece.
constexpr int kMaxListFrameNumber = 9999;

// The 0-based frame indexes of a frame list: pieces split at ","; "a-b" (both numbers, a > 0,
// b >= a) gives a-1 .. b-1; a number n >= 1 gives n-1; anything else adds nothing. A number is a
// run of digits with at most a leading sign.
std::vector<int> ParseFrameList(const wxString& text);

class OrvikDialogMultiPrescanSetup : public wxDialog {
public:
    // `parent`: the main window. Centred on the screen; the range choice is selected at start.
    explicit OrvikDialogMultiPrescanSetup(wxWindow* parent);

    // The chosen 0-based frame indexes (valid after OK; 5100 also with an empty list).
    const std::vector<int>& GetFrames() const { return m_lstFrames; }

    wxTextCtrl* GetText() const { return m_pText; }

private:
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxRadioButton* m_pCurrent = nullptr;
    wxRadioButton* m_pRange = nullptr;
    wxTextCtrl* m_pText = nullptr;
    std::vector<int> m_lstFrames;
};
