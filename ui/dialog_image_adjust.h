// OrvikDialogImageAdjustment: the modal dialog in which the user corrects the colours and tones of the
// current frame by eye. Three pages (variations, colour balance, curves and levels) each work on a
// copy of the current frame's displayed image (its current selection's picture) and show the result
// live; OK turns the settings of the page that is showing into edits and applies them to the current
// frame. When another page holds changes too, OK asks whether to apply them as well (Yes: every page
// with changes in page order; No: only the page that shows; Cancel: back to the dialog). Cancel
// applies nothing.
//
// Opening (main window): hide the floating windows, then
//     OrvikDialogImageAdjustment dlg(this, page);   // page 0 variations, 1 colour balance, 2 curves
//     dlg.ShowModal();
// then redraw the current frame and show the floating windows again. One dialog exists at a time.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <vector>

class wxNotebook;
class wxTextCtrl;
class OrvikImageModify;
class OrvikDialogIA_Variations;
class OrvikDialogIA_ColorBalance;
class OrvikDialogIA_CurveLevel;

class OrvikDialogImageAdjustment : public wxDialog {
public:
    enum { kPageVariations = 0, kPageColorBalance = 1, kPageCurveLevel = 2 };

    // The pages are built disabled; the first tick of a 300 ms timer starts them over and enables
    // them (by then they have had their first size event).
    OrvikDialogImageAdjustment(wxWindow* parent, int page = kPageVariations);
    ~OrvikDialogImageAdjustment() override;

    // The live dialog, or null.
    static OrvikDialogImageAdjustment* g_pMain;

    // The read-out fields of the bottom band: "R:%d G:%d B:%d" and "X:%d Y:%d".
    void ShowReadout(int red, int green, int blue, int x, int y);
    void ClearReadout();
    wxString ColourText() const;
    wxString PositionText() const;

    wxNotebook* Notebook() const { return m_pNotebook; }
    // True once the first timer tick has started the pages over.
    bool PagesStarted() const { return m_bStarted; }
    // What the first timer tick does (tests may call it instead of waiting).
    void StartPages();
    // What OK does before it ends the dialog: applies the page that is showing.
    void ApplyShowingPage();
    // True when a page other than the one showing holds changes OK would otherwise drop.
    bool OtherPagesHaveChanges() const;
    // The showing page and every other page with changes, in page order.
    void ApplyAllPages();

private:
    void OnTimer(wxTimerEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxNotebook* m_pNotebook = nullptr;
    OrvikDialogIA_Variations* m_pVariations = nullptr;
    OrvikDialogIA_ColorBalance* m_pColorBalance = nullptr;
    OrvikDialogIA_CurveLevel* m_pCurveLevel = nullptr;
    wxTextCtrl* m_pColourField = nullptr;
    wxTextCtrl* m_pPositionField = nullptr;
    wxTimer m_timer;
    bool m_bStarted = false;
};

// Applies `edits` in order to the current frame: each is attached, appended to the frame's edit
// history and the frame redrawn at the zoom level; then the current selection's picture is rebuilt.
// The edits then belong to the frame. Nothing happens without a current frame (the edits are dropped).
void ApplyEditsToCurrentFrame(std::vector<std::unique_ptr<OrvikImageModify>> edits);
