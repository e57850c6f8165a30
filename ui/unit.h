// OrvikUnit: the 25 x 25 button in the corner between the rulers. It shows the ruler unit ("px",
// "cm" or "in", setting Unit) and a left click cycles 0 -> 1 -> 2 -> 0 and repaints both rulers
// (OrvikMeterX::g_pMain and OrvikMeterY::g_pMain). The main window only creates it with itself as
// parent and places it.
#pragma once

#include <wx/window.h>

class OrvikUnit : public wxWindow {
public:
    OrvikUnit(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxSize(25, 25));
    ~OrvikUnit() override;
    static OrvikUnit* g_pMain;

    // The text for unit 0, 1, 2.
    static wxString UnitText(int unit);
    // What a left click does: next unit, rulers repainted.
    void NextUnit();

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
};
