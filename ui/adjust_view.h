// The preview views of the image adjustment dialog: a picture shown at a zoom level 0..4 with a
// horizontal and a vertical scroll bar, painted centred on white; the pointer's pixel and colour go to
// the dialog's read-out fields. All before, after and current-result views behave alike.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

#include "image/picture.h"
#include "ui/adjust_rules.h"

class wxScrollBar;
class wxScrollEvent;
class wxMouseEvent;
class wxPaintEvent;
class wxSizeEvent;

class OrvikDialogIA_PreviewView : public wxPanel {
public:
    static constexpr int kMaxZoom = 4;

    OrvikDialogIA_PreviewView(wxWindow* parent, const wxPoint& pos, const wxSize& size);

    // Shows `picture` at the current zoom level.
    void SetPicture(const OrvikPicture& picture);
    const OrvikPicture& Picture() const { return m_picture; }
    void SetZoom(int zoom);
    int Zoom() const { return m_nZoom; }
    const orvik_adjust::ViewLayout& Layout() const { return m_layout; }
    wxScrollBar* HScroll() const { return m_pHScroll; }
    wxScrollBar* VScroll() const { return m_pVScroll; }
    // The drawing area (the view without its scroll bars).
    wxWindow* Canvas() const { return m_pCanvas; }
    // What a pointer at canvas position (x, y) shows in the dialog's read-out fields.
    void ShowPointer(int x, int y);

private:
    void Relayout();
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnScroll(wxScrollEvent& event);
    void OnSize(wxSizeEvent& event);

    wxWindow* m_pCanvas = nullptr;
    wxScrollBar* m_pHScroll = nullptr;
    wxScrollBar* m_pVScroll = nullptr;
    OrvikPicture m_picture;
    wxBitmap m_shown;
    int m_nZoom = 0;
    orvik_adjust::ViewLayout m_layout;
};

class OrvikDialogIA_ColorBalanceBeforeView : public OrvikDialogIA_PreviewView {
public:
    using OrvikDialogIA_PreviewView::OrvikDialogIA_PreviewView;
};
class OrvikDialogIA_ColorBalanceAfterView : public OrvikDialogIA_PreviewView {
public:
    using OrvikDialogIA_PreviewView::OrvikDialogIA_PreviewView;
};
class OrvikDialogIA_CurveLevelBeforeView : public OrvikDialogIA_PreviewView {
public:
    using OrvikDialogIA_PreviewView::OrvikDialogIA_PreviewView;
};
class OrvikDialogIA_CurveLevelAfterView : public OrvikDialogIA_PreviewView {
public:
    using OrvikDialogIA_PreviewView::OrvikDialogIA_PreviewView;
};
class OrvikDialogIA_VariationsView : public OrvikDialogIA_PreviewView {
public:
    using OrvikDialogIA_PreviewView::OrvikDialogIA_PreviewView;
};

// The current frame's displayed image (its current selection's picture), or an empty picture.
OrvikPicture AdjustSourcePicture();
// Small drawn pictures for the zoom-in ('+'), zoom-out ('-') and revert ('r') buttons.
wxBitmap AdjustGlyph(char kind);
