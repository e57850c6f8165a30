/*
 * Builds a vertical strip of eight 32-pixel buttons from the kButtons table and handles their
 * clicks. The select button toggles g_bCropEditing and swaps its own picture. Zoom goes through
 * StepZoom and then asks for the zoom display and a view refresh. Rotate and flip are forwarded to
 * the main window as menu commands, and revert works on the current frame directly.
 */
#include "ui/tool_func.h"

#include <wx/bmpbuttn.h>

#include "app/globals.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "settings/orvik_lang.h"
#include "ui/tool_art.h"
#include "ui/tool_commands.h"
#include "ui/tool_tables.h"
#include "ui/viewer.h"
#include "ui/window_links.h"

OrvikToolFunc* OrvikToolFunc::g_pMain = nullptr;

namespace {
constexpr int kButtonSize = 32;

struct FuncButton {
    int id;
    const char* tipKey;
    const char* picture;
    const char* glyph;
};
const FuncButton kButtons[] = {
    {OrvikToolFunc::ID_TF_Select, "Tool_Func_Select", "select_on", "Sel"},
    {OrvikToolFunc::ID_TF_ZoomIn, "Base_ZoomIn", "zoom_in", "+"},
    {OrvikToolFunc::ID_TF_ZoomOut, "Base_ZoomOut", "zoom_out", "-"},
    {OrvikToolFunc::ID_TF_RotateLeft, "Tool_Func_Rotate90Left", "rotate_left", "L90"},
    {OrvikToolFunc::ID_TF_RotateRight, "Tool_Func_Rotate90Right", "rotate_right", "R90"},
    {OrvikToolFunc::ID_TF_FlipHorizontal, "Tool_Func_FlipHorizontal", "flip_horizontal", "<>"},
    {OrvikToolFunc::ID_TF_FlipVertical, "Tool_Func_FlipVertical", "flip_vertical", "^v"},
    {OrvikToolFunc::ID_TF_Revert, "Base_Revert", "revert", "Rev"},
};
}  // namespace

// A height of 8 * 32 = 256 fits the eight buttons stacked with no gap.
OrvikToolFunc::OrvikToolFunc(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxSize(kButtonSize, 8 * kButtonSize), wxBORDER_NONE)
{
    g_pMain = this;
    int y = 0;
    for (const FuncButton& b : kButtons) {
        const wxSize size(kButtonSize, kButtonSize);
        // The buttons are placed at y = 0, 32, ..., 224 in table order.
        auto* button = new wxBitmapButton(this, b.id, ToolPicture(b.picture, b.glyph, size), wxPoint(0, y), size,
                                          wxBORDER_NONE);
        button->SetToolTip(g_pLang ? g_pLang->GetText(b.tipKey) : wxString());
        button->Bind(wxEVT_BUTTON, &OrvikToolFunc::OnButton, this);
        // The select button is kept so its picture can change with the crop-editing state.
        if (b.id == ID_TF_Select)
            m_pSelect = button;
        y += kButtonSize;
    }
    SetSelectPicture();
}

OrvikToolFunc::~OrvikToolFunc()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikToolFunc::SetSelectPicture()
{
    if (!m_pSelect)
        return;
    const wxSize size(kButtonSize, kButtonSize);
    m_pSelect->SetBitmap(g_bCropEditing ? ToolPicture("select_on", "Sel", size)
                                       : ToolPicture("select_off", "View", size));
}

void OrvikToolFunc::AfterZoomChange()
{
    // The frame was rebuilt at the new zoom by StepZoom.
    if (WindowLinks().showZoom)
        WindowLinks().showZoom();
    ToolRequest(this, ID_Req_ViewRefresh);
}

void OrvikToolFunc::OnButton(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_TF_Select:
        // This toggles the flag and the button's picture; the viewer is not asked to refresh here.
        g_bCropEditing = g_bCropEditing ? 0 : 1;
        SetSelectPicture();
        break;
    case ID_TF_ZoomIn:
    case ID_TF_ZoomOut: {
        // The step direction is +1 for zoom in and -1 for zoom out.
        if (!StepZoom(event.GetId() == ID_TF_ZoomIn ? 1 : -1))
            break;  // at the limit: nothing changes
        AfterZoomChange();
        break;
    }
    case ID_TF_RotateLeft: SendToolCommand(this, ID_Cmd_Rotate90Left); break;
    case ID_TF_RotateRight: SendToolCommand(this, ID_Cmd_Rotate90Right); break;
    case ID_TF_FlipHorizontal: SendToolCommand(this, ID_Cmd_FlipHorizontal); break;
    case ID_TF_FlipVertical: SendToolCommand(this, ID_Cmd_FlipVertical); break;
    case ID_TF_Revert:
        // Without a current frame, only the view refresh below is sent; with one, the frame is
        // reverted, the zoom display is updated and the frame settings dialog reloads first.
        if (OrvikImage* frame = CurrentFrame()) {
            frame->Revert();
            if (WindowLinks().showZoom)
                WindowLinks().showZoom();
            ToolRequest(this, ID_Req_FrameSettingsReload);
        }
        ToolRequest(this, ID_Req_ViewRefresh);
        break;
    default: break;
    }
}
