#include "ui/tool_status.h"

#include <wx/textctrl.h>

#include <algorithm>

#include "image/image_state.h"
#include "image/orvik_image.h"
#include "settings/settings.h"
#include "ui/tool_tables.h"

OrvikToolStatus* OrvikToolStatus::g_pMain = nullptr;

namespace {
constexpr int kHeight = 21;
constexpr int kLeft = 34, kGap = 2;
// Width and position of each field: a position >= 0 is from the left edge, a negative one is the
// distance of the field's left side from the right edge.
struct Place {
    int width, x;
};
const Place kPlaces[OrvikToolStatus::FieldCount] = {
    {200, 34}, {100, 236}, {250, 338}, {200, -404}, {100, -202}, {100, -100}};

// The widest text each field shows in the current language.
wxString WidestText(int field)
{
    switch (field) {
    case OrvikToolStatus::Color: return StatusColorText(255, 255, 255);
    case OrvikToolStatus::Mouse: return StatusMouseText(9999, 9999);
    case OrvikToolStatus::Exposure: return StatusExposureText(999, 999, 999);
    case OrvikToolStatus::Zoom: return StatusZoomText(1600);
    case OrvikToolStatus::Location: return StatusLocationText(999);
    default: return StatusSelectionText(99);
    }
}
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
    PlaceFields();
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

// The fields keep their places (the first three from the left, the others at their distances from
// the right edge), each made as wide as its widest text needs. When the two groups would meet, the
// six fields stand side by side from the left instead, each as wide as its text plus an equal share
// of the room left over, so no field covers another.
void OrvikToolStatus::MeasureFields()
{
    for (int f = 0; f < FieldCount; ++f)
        m_need[f] = m_fields[f]->GetSizeFromTextSize(m_fields[f]->GetTextExtent(WidestText(f))).x;
}

int OrvikToolStatus::NeededWidth()
{
    MeasureFields();
    int sum = kLeft + (FieldCount - 1) * kGap;
    for (int need : m_need)
        sum += need;
    return sum;
}

void OrvikToolStatus::PlaceFields()
{
    const int width = GetClientSize().x;
    MeasureFields();
    int want[FieldCount];
    for (int f = 0; f < FieldCount; ++f)
        want[f] = std::max(kPlaces[f].width, m_need[f]);
    int x[FieldCount];
    x[Color] = kLeft;
    x[Mouse] = x[Color] + want[Color] + kGap;
    x[Exposure] = x[Mouse] + want[Mouse] + kGap;
    x[Selection] = width - want[Selection];
    x[Location] = std::min(width + kPlaces[Location].x, x[Selection] - kGap - want[Location]);
    x[Zoom] = std::min(width + kPlaces[Zoom].x, x[Location] - kGap - want[Zoom]);
    if (x[Zoom] < x[Exposure] + want[Exposure] + kGap) {
        int sum = 0;
        for (int f = 0; f < FieldCount; ++f)
            sum += m_need[f];
        const int spare = std::max(0, width - kLeft - (FieldCount - 1) * kGap - sum) / FieldCount;
        int at = kLeft;
        for (int f = 0; f < FieldCount; ++f) {
            want[f] = m_need[f] + spare;
            x[f] = at;
            at += want[f] + kGap;
        }
        want[Selection] = std::max(want[Selection], width - x[Selection]);
    }
    for (int f = 0; f < FieldCount; ++f)
        m_fields[f]->SetSize(x[f], 0, want[f], kHeight);
}

void OrvikToolStatus::OnSize(wxSizeEvent& event)
{
    PlaceFields();
    event.Skip();
}

void OrvikToolStatus::UpdateColor(int r, int g, int b) { m_fields[Color]->ChangeValue(StatusColorText(r, g, b)); }
void OrvikToolStatus::UpdateMouse(int x, int y) { m_fields[Mouse]->ChangeValue(StatusMouseText(x, y)); }
void OrvikToolStatus::UpdateZoom() { m_fields[Zoom]->ChangeValue(StatusZoomText(ZoomPercent())); }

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
