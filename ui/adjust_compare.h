// The before and after views shared by the colour balance and curves pages: their labels, the two
// views side by side, and the zoom-in, zoom-out and revert picture buttons under them. Both views
// zoom together (0 to 4), each zoom button disabled at its limit.
#pragma once

#include <wx/string.h>

#include <functional>

class wxWindow;
class wxStaticText;
class wxBitmapButton;
class OrvikDialogIA_PreviewView;

class OrvikAdjustCompare {
public:
    // The views are made by the page (each page has its own view classes); the labels and buttons
    // are made here inside `page`. `revert` runs when the revert button is pressed.
    OrvikAdjustCompare(wxWindow* page, const wxString& beforeLabel, const wxString& afterLabel,
                       OrvikDialogIA_PreviewView* before, OrvikDialogIA_PreviewView* after,
                       std::function<void()> revert);

    // Places labels, views and buttons across a page `pageWidth` wide; returns the y below the buttons.
    int Layout(int pageWidth);
    void SetZoom(int zoom);
    void ZoomIn();
    void ZoomOut();
    int Zoom() const;

    wxBitmapButton* ZoomInButton() const { return m_pZoomIn; }
    wxBitmapButton* ZoomOutButton() const { return m_pZoomOut; }
    wxBitmapButton* RevertButton() const { return m_pRevert; }

private:
    wxStaticText* m_pBeforeLabel;
    wxStaticText* m_pAfterLabel;
    OrvikDialogIA_PreviewView* m_pBefore;
    OrvikDialogIA_PreviewView* m_pAfter;
    wxBitmapButton* m_pZoomIn;
    wxBitmapButton* m_pZoomOut;
    wxBitmapButton* m_pRevert;
};
