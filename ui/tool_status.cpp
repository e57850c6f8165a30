#include "ui/tool_status.h"

#include <wx/textctrl.h>

#include "image/image_state.h"
#include "image/orvik_image.h"
#include "settings/settings.h"
#include "ui/tool_tables.h"

OrvikToolStatus* OrvikToolStatus::g_pMain = nullptr;

namespace {
constexpr int kHeight = 21;
// Width and position of each field: a position >= 0 is from the left edge, a negative one is the
// distance of the field's left side from the right edge.
struct Place {
    int width, x;
};
const Place kPlaces[OrvikToolStatus::FieldCount] = {
    {200, 34}, {100, 236}, {250, 338}, {200, -404}, {100, -202}, {100, -100}};
}  // namespace

OrvikToolStatus::OrvikToolStatus(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxSize(800, kHeight), wxBORDER_NONE)
{
    g_pMain = this;
    for (int f = 0; f < FieldCount; ++f) {
        const Place& p = kPlaces[f];
        m_fields[f] = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(p.x >= 0 ? p.x : 0, 0),
                                     wxSize(p.width, kHeight), wxTE_READONLY);
    }
    PlaceRightFields();
    // Every number starts at 0 except the exposure and the zoom level.
    UpdateColor(0, 0, 0);
    UpdateMouse(0, 0);
    UpdateExposure();
    UpdateZoom();
    m_fields[Location]->ChangeValue(StatusLocationText(0));
    m_fields[Selection]->ChangeValue(StatusSelectionText(0));
    Bind(wxEVT_SIZE, &OrvikToolStatus::OnSize, this);
}

OrvikToolStatus::~OrvikToolStatus()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikToolStatus::PlaceRightFields()
{
    const int width = GetClientSize().x;
    for (int f = 0; f < FieldCount; ++f)
        if (kPlaces[f].x < 0)
            m_fields[f]->SetSize(width + kPlaces[f].x, 0, kPlaces[f].width, kHeight);
}

void OrvikToolStatus::OnSize(wxSizeEvent& event)
{
    PlaceRightFields();
    event.Skip();
}

void OrvikToolStatus::UpdateColor(int r, int g, int b) { m_fields[Color]->ChangeValue(StatusColorText(r, g, b)); }
void OrvikToolStatus::UpdateMouse(int x, int y) { m_fields[Mouse]->ChangeValue(StatusMouseText(x, y)); }
void OrvikToolStatus::UpdateZoom() { m_fields[Zoom]->ChangeValue(StatusZoomText(g_nZoomLevel)); }

void OrvikToolStatus::UpdateExposure()
{
    m_fields[Exposure]->ChangeValue(StatusExposureText(g_nExposureR, g_nExposureG, g_nExposureB));
}

void OrvikToolStatus::UpdateLocation()
{
    const OrvikImage* frame = CurrentFrame();
    m_fields[Location]->ChangeValue(StatusLocationText(frame ? frame->m_nFrameNumber + 1 : 0));
}

void OrvikToolStatus::UpdateSelection()
{
    const OrvikImage* frame = CurrentFrame();
    m_fields[Selection]->ChangeValue(StatusSelectionText(frame ? static_cast<int>(frame->m_lstSelections.size()) : 0));
}
