/*
 * Shows the frame list a page at a time in a floating dialog: the slots are painted rectangles,
 * with a rebuilt check box under each one. The page shown is the one that holds g_nCurrentFrame,
 * so paging moves the current frame and every refresh follows it. A frame's selection lives in its
 * record's m_bSelected, and the check boxes only mirror it. RefreshPanel rebuilds the boxes,
 * copies the current frame's settings into the globals and repaints.
 */
#include "ui/thumbnail_panel.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/globals.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/model_facts.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "ui/picture_wx.h"
#include "ui/tool_art.h"
#include "ui/tool_commands.h"
#include "ui/tool_tables.h"
#include "ui/window_links.h"

OrvikDialogThumbnailPanel* OrvikDialogThumbnailPanel::g_pMain = nullptr;

namespace {
// The slots and paging buttons share the top row; the check boxes sit at y 80, just under the
// 63-pixel slots, which end at 75.
constexpr int kSlotTop = 12;
constexpr int kCheckTop = 80;

wxString Text(const char* key) { return g_pLang ? g_pLang->GetText(key) : wxString(); }

int FrameCount() { return static_cast<int>(g_lstFrames.size()); }

// Frame index shown in `slot` of the current page, or -1 for an empty slot.
int FrameInSlot(int slot)
{
    // Indices past the end of the list give -1, so the trailing slots of the last page stay empty.
    const int index = ThumbnailPageFirst(g_nCurrentFrame) + slot;
    return index < FrameCount() ? index : -1;
}
}  // namespace

// Slots are 74 pixels apart but 72 wide, which leaves a 2-pixel gap; for example, slot 2 starts at
// x 189.
wxRect OrvikDialogThumbnailPanel::SlotRect(int slot) { return wxRect(41 + 74 * slot, kSlotTop, 72, 63); }

OrvikDialogThumbnailPanel::OrvikDialogThumbnailPanel(wxWindow* parent, wxWindowID id)
    : wxDialog(parent, id, Text("Dialog_ThumbnailPanel"), wxPoint(32, 600), wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX)
{
    g_pMain = this;
    SetClientSize(532, 140);
    const wxSize page(40, 40);
    m_pPrevious = new wxBitmapButton(this, ID_TP_PreviousPage, ToolPicture("page_prev", "<", page),
                                     wxPoint(0, kSlotTop + 11), page);
    // The next-page button sits just past the last slot: with six slots, at x 41 + 444 = 485.
    m_pNext = new wxBitmapButton(this, ID_TP_NextPage, ToolPicture("page_next", ">", page),
                                 wxPoint(41 + 74 * kThumbnailsPerPage, kSlotTop + 11), page);
    auto* label = new wxStaticText(this, wxID_ANY, Text("Dialog_ThumbnailPanel_Total") + ":", wxPoint(41, 110));
    // The total field follows the translated label, 6 pixels past its measured width.
    const int fieldX = 41 + label->GetSize().x + 6;
    m_pTotal = new wxTextCtrl(this, wxID_ANY, "0", wxPoint(fieldX, 106), wxSize(60, -1), wxTE_READONLY);
    // The "+" and "-" buttons sit under slot 5's column, from x 411 and x 449.
    new wxButton(this, ID_TP_TickAll, "+", wxPoint(41 + 74 * 5, 104), wxSize(34, 30), wxBU_EXACTFIT);
    new wxButton(this, ID_TP_ClearAll, "-", wxPoint(41 + 74 * 5 + 38, 104), wxSize(34, 30), wxBU_EXACTFIT);

    Bind(wxEVT_BUTTON, &OrvikDialogThumbnailPanel::OnButton, this);
    Bind(wxEVT_CHECKBOX, &OrvikDialogThumbnailPanel::OnCheck, this);
    Bind(wxEVT_PAINT, &OrvikDialogThumbnailPanel::OnPaint, this);
    // The slots are not child windows, so clicks on them reach the dialog itself.
    Bind(wxEVT_LEFT_DOWN, &OrvikDialogThumbnailPanel::OnLeftDown, this);
    Bind(wxEVT_CLOSE_WINDOW, &OrvikDialogThumbnailPanel::OnClose, this);
    UpdateTotal();
    RebuildCheckBoxes();  // the settings stay as they are until a frame is made current
}

OrvikDialogThumbnailPanel::~OrvikDialogThumbnailPanel()
{
    // g_pMain is cleared only if it still points here, so a newer panel keeps its registration.
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogThumbnailPanel::AddFrame(int32_t frameNumber)
{
    // Without a scanner, the record is made 0 x 0 at 8 bits.
    if (g_pScanner)
        AddFrame(frameNumber, g_pScanner->m_nWidth, g_pScanner->m_nHeight, g_pScanner->m_nBits);
    else
        AddFrame(frameNumber, 0, 0, 8);
}

void OrvikDialogThumbnailPanel::AddFrame(int32_t frameNumber, int32_t width, int32_t height, int32_t bits)
{
    // This is read before AddOrRenewFrame, which changes the list.
    const bool wasEmpty = g_lstFrames.empty();
    AddOrRenewFrame(frameNumber, width, height, bits);
    UpdateTotal();
    if (wasEmpty) {
        // On speed-mode models, the main window's speed-mode refresh decides the image adjustment
        // controls instead of enabling them here.
        if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode))
            ToolRequest(this, ID_Req_SpeedModeRefresh);
        else
            EnableImageAdjust(true);
    }
    RefreshPanel();  // makes the frame's settings current and reloads the frame settings dialog
}

void OrvikDialogThumbnailPanel::ClearFrames()
{
    ::ClearFrames();
    g_nCurrentFrame = -1;
    EnableImageAdjust(false);
    UpdateTotal();
    RefreshPanel();
}

void OrvikDialogThumbnailPanel::EnableImageAdjust(bool on)
{
    const OrvikWindowLinks& links = WindowLinks();
    if (links.enableImageAdjustTools)
        links.enableImageAdjustTools(on);
    // The main window's three image adjustment menu entries.
    if (links.enableImageAdjustMenu) {
        // When the menu link is set, it replaces the menu-bar fallback below.
        links.enableImageAdjustMenu(on);
        return;
    }
    // Fallback: the menu bar of a wxFrame parent, enabling only the entries it actually has.
    if (auto* frame = dynamic_cast<wxFrame*>(GetParent()))
        if (wxMenuBar* bar = frame->GetMenuBar())
            for (int id : {ID_Cmd_Variations, ID_Cmd_ColorBalance, ID_Cmd_CurveAndLevels})
                if (bar->FindItem(id))
                    bar->Enable(id, on);
}

// ChangeValue updates the read-only field without sending a text event.
void OrvikDialogThumbnailPanel::UpdateTotal() { m_pTotal->ChangeValue(wxString::Format("%d", FrameCount())); }

void OrvikDialogThumbnailPanel::RefreshPanel()
{
    // The boxes are rebuilt first, then the globals and requests are handled, then the slots and
    // highlight are repainted.
    RebuildCheckBoxes();
    MakeCurrentSettingsCurrent();
    Refresh();
}

void OrvikDialogThumbnailPanel::RebuildCheckBoxes()
{
    for (int slot = 0; slot < kThumbnailsPerPage; ++slot) {
        // Every refresh destroys and recreates all the boxes, reusing the ids ID_TP_Check0 + slot.
        if (m_checks[slot])
            m_checks[slot]->Destroy();
        const int index = FrameInSlot(slot);
        // Labels are one-based: device frame number 0 shows as "1".
        const wxString label = index >= 0 ? wxString::Format("%d", g_lstFrames[index]->m_nFrameNumber + 1) : wxString();
        m_checks[slot] = new wxCheckBox(this, ID_TP_Check0 + slot, label, wxPoint(61 + 74 * slot, kCheckTop));
        if (index >= 0)
            m_checks[slot]->SetValue(g_lstFrames[index]->m_bSelected != 0);
        else
            m_checks[slot]->Disable();
    }
}

void OrvikDialogThumbnailPanel::MakeCurrentSettingsCurrent()
{
    const OrvikImage* frame = CurrentFrame();
    // Without a current frame, the globals keep their values and no request is sent.
    if (!frame)
        return;
    g_nDPI = frame->m_nScanDPI;
    g_nOutputDPI = frame->m_nOutputDPI;
    g_nColorDepth = frame->m_nColorDepth;
    g_nSpeedMode = frame->m_nSpeedMode;
    // ScanMode is derived after SpeedMode is set, because it depends on the new value.
    g_nScanMode = ScanModeFor(g_nModelCode, g_nSpeedMode);
    ToolRequest(this, ID_Req_ViewRefresh);
    ToolRequest(this, ID_Req_FrameSettingsReload);
}

void OrvikDialogThumbnailPanel::ClickAt(const wxPoint& point)
{
    for (int slot = 0; slot < kThumbnailsPerPage; ++slot) {
        if (!SlotRect(slot).Contains(point))
            continue;
        const int index = FrameInSlot(slot);
        // A click on an empty slot ends the search with nothing changed.
        if (index < 0)
            return;
        // The check boxes are not rebuilt here; only the settings and the red outline change.
        g_nCurrentFrame = index;
        MakeCurrentSettingsCurrent();
        Refresh();
        return;
    }
}

void OrvikDialogThumbnailPanel::OnLeftDown(wxMouseEvent& event)
{
    ClickAt(event.GetPosition());
    // Skipped so that the default mouse handling still runs.
    event.Skip();
}

void OrvikDialogThumbnailPanel::OnButton(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_TP_PreviousPage:
        // Paging moves the current frame, so RefreshPanel rebuilds the boxes for the new page and
        // loads that frame's settings.
        g_nCurrentFrame = ThumbnailPreviousPage(g_nCurrentFrame);
        RefreshPanel();
        break;
    case ID_TP_NextPage:
        g_nCurrentFrame = ThumbnailNextPage(g_nCurrentFrame, FrameCount());
        RefreshPanel();
        break;
    case ID_TP_TickAll:
    case ID_TP_ClearAll: {
        const bool on = event.GetId() == ID_TP_TickAll;
        for (int slot = 0; slot < kThumbnailsPerPage; ++slot) {
            const int index = FrameInSlot(slot);
            if (index < 0)
                continue;
            // Only the frames on the shown page change; other pages keep their ticks.
            g_lstFrames[index]->m_bSelected = on ? 1 : 0;
            m_checks[slot]->SetValue(on);
        }
        break;
    }
    default: event.Skip(); break;
    }
}

void OrvikDialogThumbnailPanel::OnCheck(wxCommandEvent& event)
{
    const int slot = event.GetId() - ID_TP_Check0;
    // Ids outside the slot range are ignored, and a box in an empty slot changes nothing.
    if (slot < 0 || slot >= kThumbnailsPerPage)
        return;
    const int index = FrameInSlot(slot);
    if (index >= 0)
        g_lstFrames[index]->m_bSelected = m_checks[slot]->GetValue() ? 1 : 0;
}

void OrvikDialogThumbnailPanel::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    for (int slot = 0; slot < kThumbnailsPerPage; ++slot) {
        const wxRect r = SlotRect(slot);
        const int index = FrameInSlot(slot);
        // The current frame's slot is outlined in red and the others in black; empty slots are
        // filled grey.
        dc.SetPen(wxPen(index >= 0 && index == g_nCurrentFrame ? *wxRED : *wxBLACK, 1));
        dc.SetBrush(index >= 0 ? *wxWHITE_BRUSH : wxBrush(wxColour(128, 128, 128)));
        dc.DrawRectangle(r);
        if (index < 0)
            continue;
        const auto& thumb = g_lstFrames[index]->m_pThumbnail;
        // The thumbnail is drawn unscaled, 1 pixel inside the slot's outline.
        if (thumb && thumb->Picture().IsOk())
            dc.DrawBitmap(ToWxBitmap(thumb->Picture()), r.x + 1, r.y + 1);
    }
}

void OrvikDialogThumbnailPanel::OnClose(wxCloseEvent& event)
{
    // The main window owns the panel; its close box only hides it.
    if (event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    event.Skip();
}
