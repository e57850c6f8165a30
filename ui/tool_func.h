// OrvikToolFunc: the column of picture buttons beside the viewer: select mode (the viewer's
// crop-editing switch g_bCropEditing), zoom in and out, rotate left and right, flip horizontal and
// vertical, revert.
#pragma once

#include <wx/panel.h>

#include <cstdint>

class wxBitmapButton;

class OrvikToolFunc : public wxPanel {
public:
    static OrvikToolFunc* g_pMain;  // the live instance

    // Window ids of the eight buttons, top to bottom, 32 pixels apart.
    enum {
        ID_TF_Select = 2101,
        ID_TF_ZoomIn,
        ID_TF_ZoomOut,
        ID_TF_RotateLeft,
        ID_TF_RotateRight,
        ID_TF_FlipHorizontal,
        ID_TF_FlipVertical,
        ID_TF_Revert,
    };

    explicit OrvikToolFunc(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~OrvikToolFunc() override;

private:
    void OnButton(wxCommandEvent& event);
    void SetSelectPicture();
    void AfterZoomChange();

    wxBitmapButton* m_pSelect = nullptr;
};
