/*
 * Hosts the three adjustment pages in a notebook above a bottom band that holds the colour and
 * position read-outs and the OK and Cancel buttons. g_pMain points at the live dialog. The pages
 * stay disabled until the first 300 ms timer tick calls StartPages, which starts each page over
 * and enables it, once only. OK applies the showing page; when other pages hold changes it asks
 * first and may apply them all in page order. ApplyEditsToCurrentFrame attaches a batch of edits
 * to the current frame as one undo step.
 */
#include "ui/dialog_image_adjust.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "app/globals.h"
#include "image/image_modify.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "settings/orvik_lang.h"
#include "ui/adjust_color_balance.h"
#include "ui/adjust_curve_level.h"
#include "ui/adjust_variations.h"
#include "ui/message_box.h"
#include "ui/fit_texts.h"

OrvikDialogImageAdjustment* OrvikDialogImageAdjustment::g_pMain = nullptr;

namespace {
// Height in pixels of the bottom band; the notebook fills the client area above it.
constexpr int kBandHeight = 40;
}

OrvikDialogImageAdjustment::OrvikDialogImageAdjustment(wxWindow* parent, int page)
    : wxDialog(parent, wxID_ANY, OrvikLang::Dialog_ImageAdjustment(g_pLang), wxDefaultPosition, wxSize(620, 660),
               wxCAPTION),
      m_timer(this)
{
    g_pMain = this;
    const wxSize client = GetClientSize();
    m_pNotebook = new wxNotebook(this, wxID_ANY, wxPoint(0, 0), wxSize(client.x, client.y - kBandHeight));
    m_pVariations = new OrvikDialogIA_Variations(m_pNotebook);
    m_pColorBalance = new OrvikDialogIA_ColorBalance(m_pNotebook);
    m_pCurveLevel = new OrvikDialogIA_CurveLevel(m_pNotebook);
    m_pNotebook->AddPage(m_pVariations, OrvikLang::Dialog_ImageAdjustment_Variations(g_pLang));
    m_pNotebook->AddPage(m_pColorBalance, OrvikLang::Dialog_ImageAdjustment_ColorBalance(g_pLang));
    m_pNotebook->AddPage(m_pCurveLevel, OrvikLang::Dialog_ImageAdjustment_CurvesAndLevels(g_pLang));
    m_pVariations->Disable();
    m_pColorBalance->Disable();
    m_pCurveLevel->Disable();
    // Any page number other than 1 or 2, including a negative one, opens on the variations page.
    m_pNotebook->SetSelection(page == kPageColorBalance || page == kPageCurveLevel ? static_cast<size_t>(page) : 0);

    // The band's controls sit 8 pixels below the notebook's bottom edge.
    const int bandY = client.y - kBandHeight + 8;
    m_pColourField = new wxTextCtrl(this, wxID_ANY, "R:0 G:0 B:0", wxPoint(5, bandY), wxSize(200, -1), wxTE_READONLY);
    m_pPositionField = new wxTextCtrl(this, wxID_ANY, "X:0 Y:0", wxPoint(210, bandY), wxSize(200, -1), wxTE_READONLY);
    auto* ok = new wxButton(this, wxID_OK, OrvikLang::Base_OK(g_pLang));
    auto* cancel = new wxButton(this, wxID_CANCEL, OrvikLang::Base_Cancel(g_pLang));
    const wxSize bs = ok->GetBestSize();
    // Both buttons take OK's best width: OK ends 5 pixels from the right edge and Cancel sits 5
    // pixels to its left. With a client width of 600 and a best width of 80, OK lands at x 515 and
    // Cancel at x 430.
    ok->SetSize(client.x - 5 - bs.x, bandY, bs.x, -1);
    cancel->SetSize(client.x - 10 - 2 * bs.x, bandY, bs.x, -1);

    ok->Bind(wxEVT_BUTTON, &OrvikDialogImageAdjustment::OnOK, this);
    cancel->Bind(wxEVT_BUTTON, &OrvikDialogImageAdjustment::OnCancel, this);
    Bind(wxEVT_TIMER, &OrvikDialogImageAdjustment::OnTimer, this);
    FitTextsToControls(this);
    Centre();
    m_timer.Start(300);
}

OrvikDialogImageAdjustment::~OrvikDialogImageAdjustment()
{
    m_timer.Stop();
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogImageAdjustment::ShowReadout(int red, int green, int blue, int x, int y)
{
    // ChangeValue sets the text without sending a text-changed event.
    m_pColourField->ChangeValue(wxString::Format("R:%d G:%d B:%d", red, green, blue));
    m_pPositionField->ChangeValue(wxString::Format("X:%d Y:%d", x, y));
}

void OrvikDialogImageAdjustment::ClearReadout()
{
    m_pColourField->ChangeValue("R:0 G:0 B:0");
    m_pPositionField->ChangeValue("X:0 Y:0");
}

wxString OrvikDialogImageAdjustment::ColourText() const { return m_pColourField->GetValue(); }
wxString OrvikDialogImageAdjustment::PositionText() const { return m_pPositionField->GetValue(); }

void OrvikDialogImageAdjustment::StartPages()
{
    // The timer is stopped first so later ticks cannot repeat the start. m_bStarted turns any
    // second call into a no-op, such as a tick after a test has already called this.
    m_timer.Stop();
    if (m_bStarted)
        return;
    m_bStarted = true;
    m_pVariations->StartOver();
    m_pColorBalance->StartOver();
    m_pCurveLevel->StartOver();
    m_pVariations->Enable();
    m_pColorBalance->Enable();
    m_pCurveLevel->Enable();
}

void OrvikDialogImageAdjustment::OnTimer(wxTimerEvent&) { StartPages(); }

void OrvikDialogImageAdjustment::ApplyShowingPage()
{
    switch (m_pNotebook->GetSelection()) {
    case kPageColorBalance: m_pColorBalance->Apply(); break;
    case kPageCurveLevel: m_pCurveLevel->Apply(); break;
    // Any selection other than pages 1 and 2, including none, applies the variations page.
    default: m_pVariations->Apply(); break;
    }
}

bool OrvikDialogImageAdjustment::OtherPagesHaveChanges() const
{
    const int showing = m_pNotebook->GetSelection();
    // For example, with colour balance showing and only curves changed this is true; with only
    // colour balance changed it is false.
    return (showing != kPageVariations && m_pVariations->HasChanges()) ||
           (showing != kPageColorBalance && m_pColorBalance->HasChanges()) ||
           (showing != kPageCurveLevel && m_pCurveLevel->HasChanges());
}

void OrvikDialogImageAdjustment::ApplyAllPages()
{
    // Page order; the page that shows applies even without changes (its OK rule), the others only
    // when they hold something.
    const int showing = m_pNotebook->GetSelection();
    if (showing == kPageVariations || m_pVariations->HasChanges())
        m_pVariations->Apply();
    if (showing == kPageColorBalance || m_pColorBalance->HasChanges())
        m_pColorBalance->Apply();
    if (showing == kPageCurveLevel || m_pCurveLevel->HasChanges())
        m_pCurveLevel->Apply();
}

void OrvikDialogImageAdjustment::OnOK(wxCommandEvent&)
{
    // Work left on a page that is not showing is never dropped without a word: the user decides
    // whether it is applied too (Yes), dropped (No) or whether to go back to the dialog (Cancel).
    if (CurrentFrame() && OtherPagesHaveChanges()) {
        const int answer = OrvikMessageBox(OrvikLang::Dialog_ImageAdjustment_ApplyOtherPages(g_pLang),
                                           OrvikLang::Dialog_ImageAdjustment(g_pLang),
                                           wxYES_NO | wxCANCEL | wxICON_QUESTION | wxCENTRE, this);
        if (answer == wxYES) {
            ApplyAllPages();
            EndModal(wxID_OK);
            return;
        }
        // Any answer other than Yes or No leaves the dialog open with nothing applied; No falls
        // through to applying the showing page alone.
        if (answer != wxNO)
            return;
    }
    ApplyShowingPage();
    EndModal(wxID_OK);
}

void OrvikDialogImageAdjustment::OnCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

void ApplyEditsToCurrentFrame(std::vector<std::unique_ptr<OrvikImageModify>> edits)
{
    OrvikImage* frame = CurrentFrame();
    // With no frame the vector is destroyed at return and the edits with it.
    if (!frame || edits.empty())
        return;
    // The edits of one OK are one step to undo.
    bool first = true;
    for (auto& edit : edits) {
        // The second argument is false only for the first edit and true for each later one.
        frame->AddEdit(std::move(edit), !first);
        first = false;
    }
    // The current selection's picture is rebuilt once, after the last edit is attached.
    frame->UpdateSelectionPictures(frame->m_nCurrentSelection);
}
