/*
 * Creates the labels and the zoom and revert buttons for a before and after view pair that a page
 * owns, places them all at fixed spots, and keeps both views at one zoom. The zoom is read back
 * from the before view, so ZoomIn and ZoomOut step from it, and SetZoom clamps the value, sets it
 * on both views and enables each button only while a step in its direction is left.
 */
#include "ui/adjust_compare.h"

#include <wx/bmpbuttn.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/globals.h"
#include "settings/orvik_lang.h"
#include "ui/adjust_view.h"

OrvikAdjustCompare::OrvikAdjustCompare(wxWindow* page, const wxString& beforeLabel, const wxString& afterLabel,
                                       OrvikDialogIA_PreviewView* before, OrvikDialogIA_PreviewView* after,
                                       std::function<void()> revert)
    : m_pBeforeLabel(new wxStaticText(page, wxID_ANY, beforeLabel)),
      m_pAfterLabel(new wxStaticText(page, wxID_ANY, afterLabel)),
      m_pBefore(before),
      m_pAfter(after),
      m_pZoomIn(new wxBitmapButton(page, wxID_ANY, AdjustGlyph('+'))),
      m_pZoomOut(new wxBitmapButton(page, wxID_ANY, AdjustGlyph('-'))),
      m_pRevert(new wxBitmapButton(page, wxID_ANY, AdjustGlyph('r')))
{
    m_pZoomIn->SetToolTip(OrvikLang::Base_ZoomIn(g_pLang));
    m_pZoomOut->SetToolTip(OrvikLang::Base_ZoomOut(g_pLang));
    m_pRevert->SetToolTip(OrvikLang::Base_Revert(g_pLang));
    m_pZoomIn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ZoomIn(); });
    m_pZoomOut->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ZoomOut(); });
    // The revert callback is captured by value, so the button keeps a callable copy of it after
    // the constructor returns.
    m_pRevert->Bind(wxEVT_BUTTON, [revert](wxCommandEvent&) { revert(); });
}

int OrvikAdjustCompare::Layout(int pageWidth)
{
    // Two equal views with 10 px margins at the sides and between them: a page 530 wide gives
    // viewW 250, the before view at x 10 and the after view at x 270.
    const int viewW = (pageWidth - 30) / 2, viewH = 250;
    m_pBeforeLabel->SetSize(10, 4, viewW, 18);
    m_pAfterLabel->SetSize(20 + viewW, 4, viewW, 18);
    m_pBefore->SetSize(10, 24, viewW, viewH);
    m_pAfter->SetSize(20 + viewW, 24, viewW, viewH);
    m_pZoomIn->SetSize(10, 280, 32, 32);
    m_pZoomOut->SetSize(46, 280, 32, 32);
    m_pRevert->SetSize(82, 280, 32, 32);
    return 312;
}

void OrvikAdjustCompare::SetZoom(int zoom)
{
    // At the limit a step past it is clamped back, so ZoomIn at kMaxZoom leaves the zoom as it
    // was.
    zoom = std::clamp(zoom, 0, OrvikDialogIA_PreviewView::kMaxZoom);
    m_pBefore->SetZoom(zoom);
    m_pAfter->SetZoom(zoom);
    m_pZoomIn->Enable(zoom < OrvikDialogIA_PreviewView::kMaxZoom);
    m_pZoomOut->Enable(zoom > 0);
}

void OrvikAdjustCompare::ZoomIn() { SetZoom(Zoom() + 1); }

void OrvikAdjustCompare::ZoomOut() { SetZoom(Zoom() - 1); }

// The before view stands for both, since SetZoom always sets the two together.
int OrvikAdjustCompare::Zoom() const { return m_pBefore->Zoom(); }
