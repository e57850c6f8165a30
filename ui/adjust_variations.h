// OrvikDialogIA_Variations: the variations page. Eight buttons show the working picture moved one
// way (more green, lighter, ...) by the strength of the slider within the chosen tone range; a click
// applies one step of that variation to the working picture and appends one step to the pending list,
// which OK applies to the current frame in the order chosen.
#pragma once

#include <wx/panel.h>

#include <array>
#include <memory>
#include <vector>

#include "image/picture.h"

#include "image/modify_color.h"

class wxBitmapButton;
class wxButton;
class wxComboBox;
class wxSlider;
class wxStaticText;
class OrvikDialogIA_VariationsView;

class OrvikDialogIA_Variations : public wxPanel {
public:
    // Grid positions in reading order; kCurrentPick is the middle one.
    enum Cell { kMoreGreen, kLighter, kMoreYellow, kMoreCyan, kCurrentPick, kMoreRed, kMoreBlue, kDarker, kMoreMagenta };

    explicit OrvikDialogIA_Variations(wxWindow* parent);
    ~OrvikDialogIA_Variations() override;
    static OrvikDialogIA_Variations* g_pMain;

    // Working picture = source picture, pending list emptied, strength 3, midtones, result view zoom 0.
    void StartOver();
    // The previews from the working picture with the slider's strength and the tone range.
    void RefreshPreviews();
    // A click on variation button `cell` (nothing for the current pick).
    void ChooseVariation(int cell);
    // "+" and "-" of the current-result view.
    void ZoomIn();
    void ZoomOut();
    // OK on this page: the pending operations to the current frame in order; the list is emptied.
    void Apply();
    // True when a variation has been chosen since the last start-over.
    bool HasChanges() const { return !m_lstPending.empty(); }

    // A new variation edit of the kind shown by `cell` with `steps` steps (null for the current pick).
    static std::unique_ptr<OrvikImageModify_Color> MakeVariation(int cell, int steps);

    const std::vector<std::unique_ptr<OrvikImageModify_Color>>& Pending() const { return m_lstPending; }
    wxSlider* Strength() const { return m_pStrength; }
    wxComboBox* ToneRange() const { return m_pToneRange; }
    wxBitmapButton* VariationButton(int cell) const { return m_apButtons[static_cast<size_t>(cell)]; }
    wxBitmapButton* StartButton() const { return m_pStartButton; }
    OrvikDialogIA_VariationsView* ResultView() const { return m_pResultView; }
    wxButton* PlusButton() const { return m_pPlus; }
    wxButton* MinusButton() const { return m_pMinus; }
    wxButton* RevertButton() const { return m_pRevert; }
    const OrvikPicture& WorkingPicture() const { return m_imgWorking; }

private:
    void Relayout();
    void TakePictures();
    int ToneRangeValue() const;
    void ShowResult(bool withPending);

    OrvikPicture m_imgStart;
    OrvikPicture m_imgSource;
    OrvikPicture m_imgWorking;
    std::vector<std::unique_ptr<OrvikImageModify_Color>> m_lstPending;

    wxBitmapButton* m_pStartButton = nullptr;
    wxStaticText* m_pStartCaption = nullptr;
    OrvikDialogIA_VariationsView* m_pResultView = nullptr;
    wxButton* m_pPlus = nullptr;
    wxButton* m_pMinus = nullptr;
    std::array<wxBitmapButton*, 9> m_apButtons{};
    std::array<wxStaticText*, 9> m_apCaptions{};
    wxComboBox* m_pToneRange = nullptr;
    wxSlider* m_pStrength = nullptr;
    wxStaticText* m_pFine = nullptr;
    wxStaticText* m_pCoarse = nullptr;
    wxButton* m_pRevert = nullptr;
};
