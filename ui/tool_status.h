// OrvikToolStatus: the status strip along the bottom of the main window, six read-only fields:
// colour and position under the mouse, exposure, zoom, current frame and number of selections.
// The texts come from ui/tool_tables.h (language formats, Japanese and Simplified Chinese as labels
// followed by the numbers).
#pragma once

#include <wx/panel.h>

class wxTextCtrl;

class OrvikToolStatus : public wxPanel {
public:
    static OrvikToolStatus* g_pMain;  // the live instance

    explicit OrvikToolStatus(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~OrvikToolStatus() override;

    // Each replaces its field's text.
    void UpdateColor(int r, int g, int b);  // the viewer: pixel under the mouse (0, 0, 0 off the image)
    void UpdateMouse(int x, int y);         // the viewer: image position under the mouse
    void UpdateZoom();                      // zoom level g_nZoomLevel
    void UpdateLocation();                  // current frame's number + 1 (0 without a frame)
    void UpdateExposure();                  // settings ExposureR, ExposureG, ExposureB
    void UpdateSelection();                 // selections on the current frame (0 without one)

    // The strip's width that shows every field's widest text side by side.
    int NeededWidth();
    // Places the fields again (their texts' widths are only known for certain once the window shows).
    void PlaceFields();

    enum Field { Color, Mouse, Exposure, Zoom, Location, Selection, FieldCount };
    wxTextCtrl* GetField(Field field) const { return m_fields[field]; }

private:
    void OnSize(wxSizeEvent& event);
    void MeasureFields();

    wxTextCtrl* m_fields[FieldCount] = {};
    int m_need[FieldCount] = {};  // width of each field's widest text in the current language
};
