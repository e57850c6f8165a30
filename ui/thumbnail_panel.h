// OrvikDialogThumbnailPanel: the small floating window that lists the frames of the frame list
// (image/image_state.h), six to a page, each with its thumbnail and a check box that marks the
// frame for scanning. The prescan progress dialog adds frames to it and empties it; a click on a
// thumbnail makes that frame current.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxTextCtrl;

class OrvikDialogThumbnailPanel : public wxDialog {
public:
    static OrvikDialogThumbnailPanel* g_pMain;  // the live instance

    enum {
        ID_TP_PreviousPage = 2201,
        ID_TP_NextPage,
        ID_TP_TickAll,    // "+"
        ID_TP_ClearAll,   // "-"
        ID_TP_Check0,     // the six check boxes, ID_TP_Check0 + slot
    };

    // Modeless, titled "Dialog_ThumbnailPanel", at 32, 600, 532 x 140. Not shown.
    explicit OrvikDialogThumbnailPanel(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~OrvikDialogThumbnailPanel() override;

    // Add frame: renews the record made at device frame `frameNumber`, or makes a new one from the
    // prescan data (the scanner controller's width, height and bits) and makes it current. When
    // the list was empty the image adjustment controls are enabled. Then refresh and the frame
    // settings dialog reloads.
    void AddFrame(int32_t frameNumber);
    // The same with the picture size given (no scanner needed).
    void AddFrame(int32_t frameNumber, int32_t width, int32_t height, int32_t bits);
    // Clear frames: current frame -1, frame list emptied, image adjustment controls disabled.
    void ClearFrames();
    // Check boxes made again for the current page, the current frame's settings made current,
    // repaint.
    void RefreshPanel();
    // Copies the current frame's scan resolution, output resolution, colour depth and speed mode
    // into DPI, OutputDPI, ColorDepth and SpeedMode and derives ScanMode; the viewer redraws and the
    // frame settings dialog reloads.
    void MakeCurrentSettingsCurrent();
    // A click at a point of the panel: a slot that holds a frame makes that frame current.
    void ClickAt(const wxPoint& point);

    // The check box of slot 0..5 and the total field (tests, screenshots).
    wxCheckBox* GetCheckBox(int slot) const { return slot >= 0 && slot < 6 ? m_checks[slot] : nullptr; }
    wxTextCtrl* GetTotalField() const { return m_pTotal; }
    // The slot rectangle of slot 0..5 (72 x 63 at x 41 + 74 * slot).
    static wxRect SlotRect(int slot);

private:
    void OnButton(wxCommandEvent& event);
    void OnCheck(wxCommandEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnClose(wxCloseEvent& event);
    void EnableImageAdjust(bool on);
    void UpdateTotal();
    void RebuildCheckBoxes();

    wxBitmapButton* m_pPrevious = nullptr;
    wxBitmapButton* m_pNext = nullptr;
    wxTextCtrl* m_pTotal = nullptr;
    wxCheckBox* m_checks[6] = {};
};
