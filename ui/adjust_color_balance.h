// OrvikDialogIA_ColorBalance: the colour balance page. Six slider and spin pairs (brightness,
// cyan-red, contrast, magenta-green, saturation, yellow-blue, each -100 to 100) drive six preview
// edits; the after view shows the source picture processed by them, the before view the source.
// OK turns every value that is not 0 into an edit for the current frame.
#pragma once

#include <wx/panel.h>

#include <array>
#include <memory>
#include <vector>

#include "image/picture.h"

class OrvikAdjustCompare;
class wxSlider;
class wxSpinCtrl;
class wxBitmapButton;
class wxStaticText;
class OrvikImageModify;
class OrvikDialogIA_ColorBalanceBeforeView;
class OrvikDialogIA_ColorBalanceAfterView;

class OrvikDialogIA_ColorBalance : public wxPanel {
public:
    // The controls in their table order; the edits are made in the order of kApplyOrder.
    enum Value { kBrightness, kCyanRed, kContrast, kMagentaGreen, kSaturation, kYellowBlue, kValueCount };
    static constexpr std::array<int, kValueCount> kApplyOrder = {kBrightness, kSaturation, kContrast,
                                                                 kCyanRed,    kMagentaGreen, kYellowBlue};

    explicit OrvikDialogIA_ColorBalance(wxWindow* parent);
    ~OrvikDialogIA_ColorBalance() override;
    static OrvikDialogIA_ColorBalance* g_pMain;

    // Values, sliders and spin controls to 0; both views zoom 0; before = source, after = a copy.
    void StartOver();
    // What moving a slider or changing a spin control does: the value, its partner, the after picture.
    void SetValue(int which, int value);
    int Value(int which) const { return m_anValues[static_cast<size_t>(which)]; }
    void ZoomIn();
    void ZoomOut();
    // OK on this page: one edit per value that is not 0, in the apply order, to the current frame.
    void Apply();
    // True when a value is not 0 (OK on this page would add an edit).
    bool HasChanges() const;
    // A new edit of the kind of `which` with `value`.
    static std::unique_ptr<OrvikImageModify> MakeEdit(int which, int value);

    wxSlider* Slider(int which) const { return m_apSliders[static_cast<size_t>(which)]; }
    wxSpinCtrl* Spin(int which) const { return m_apSpins[static_cast<size_t>(which)]; }
    OrvikDialogIA_ColorBalanceBeforeView* BeforeView() const { return m_pBefore; }
    OrvikDialogIA_ColorBalanceAfterView* AfterView() const { return m_pAfter; }
    wxBitmapButton* ZoomInButton() const;
    wxBitmapButton* ZoomOutButton() const;
    wxBitmapButton* RevertButton() const;

private:
    void Relayout();
    void RecomputeAfter();

    OrvikPicture m_imgSource;
    std::array<int, kValueCount> m_anValues{};
    std::array<wxSlider*, kValueCount> m_apSliders{};
    std::array<wxSpinCtrl*, kValueCount> m_apSpins{};
    std::vector<wxStaticText*> m_lstLabels;
    OrvikDialogIA_ColorBalanceBeforeView* m_pBefore = nullptr;
    OrvikDialogIA_ColorBalanceAfterView* m_pAfter = nullptr;
    std::unique_ptr<OrvikAdjustCompare> m_pCompare;  // labels, zoom and revert buttons of the two views
};
