// OrvikDialogIA_CurveLevel: the curves and levels page. Per channel (all, red, green, blue) a levels
// bar with input black, midtone and white and output black and white markers, a free curve of up to
// six points in a 101 x 101 view, and the histogram of the source picture. The after view shows the
// source processed by the levels, the black and white points and the curve; OK applies those four
// edits to the current frame.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <memory>

#include "image/modify_curve.h"
#include "image/picture.h"
#include "image/modify_eyedrop.h"
#include "image/modify_levels.h"
#include "ui/adjust_rules.h"

class OrvikAdjustCompare;
class wxBitmapButton;
class wxComboBox;
class wxStaticText;
class wxMouseEvent;
class wxPaintEvent;
class OrvikDialogIA_CurveLevel;
class OrvikDialogIA_CurveLevelBeforeView;
class OrvikDialogIA_CurveLevelAfterView;

// The free curve of the selected channel, in view pixels (x to the right, y upwards).
class OrvikDialogIA_CurveLevelCurveView : public wxPanel {
public:
    static constexpr int kSize = 101;
    OrvikDialogIA_CurveLevelCurveView(OrvikDialogIA_CurveLevel* page, const wxPoint& pos);
    ~OrvikDialogIA_CurveLevelCurveView() override;
    static OrvikDialogIA_CurveLevelCurveView* g_pMain;

    // The mouse as the view receives it (tests call these with view positions).
    void LeftDown(int x, int y);
    void Motion(int x, int y, bool leftDown);
    void LeftUp();
    // Samples the selected channel's curve again and redraws.
    void Sample();
    const std::array<double, kSize>& Samples() const { return m_afSamples; }

private:
    void OnPaint(wxPaintEvent& event);
    OrvikDialogIA_CurveLevel* m_pPage;
    std::array<double, kSize> m_afSamples{};
};

// The histogram of the source picture for the selected channel (256 bars, 100 high).
class OrvikDialogIA_CurveLevelHistogramView : public wxPanel {
public:
    OrvikDialogIA_CurveLevelHistogramView(OrvikDialogIA_CurveLevel* page, const wxPoint& pos);
    ~OrvikDialogIA_CurveLevelHistogramView() override;
    static OrvikDialogIA_CurveLevelHistogramView* g_pMain;
    // Counts the source picture again and redraws.
    void Recount(const OrvikPicture& source);
    const std::array<std::array<double, 256>, 4>& Scaled() const { return m_aafScaled; }

private:
    void OnPaint(wxPaintEvent& event);
    OrvikDialogIA_CurveLevel* m_pPage;
    std::array<std::array<double, 256>, 4> m_aafScaled{};
};

// Input and output level markers of the selected channel; owns the levels edit.
class OrvikDialogIA_CurveLevelHistogramBar : public wxPanel {
public:
    OrvikDialogIA_CurveLevelHistogramBar(OrvikDialogIA_CurveLevel* page, const wxPoint& pos, const wxSize& size);
    ~OrvikDialogIA_CurveLevelHistogramBar() override;
    static OrvikDialogIA_CurveLevelHistogramBar* g_pMain;

    void LeftDown(int x, int y);
    void Motion(int x);
    void LeftUp();
    orvik_adjust::LevelMarker Picked() const { return m_picked; }
    // The selected channel's five fractions, read from and written to the levels edit.
    orvik_adjust::LevelsChannel Channel(int channel) const;
    void SetChannel(int channel, const orvik_adjust::LevelsChannel& c);
    OrvikImageModify_Histogram& Levels() { return *m_pLevels; }
    // Hands the levels edit over (OK) and makes a fresh one.
    std::unique_ptr<OrvikImageModify_Histogram> TakeLevels();

private:
    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);
    void Drop();
    OrvikDialogIA_CurveLevel* m_pPage;
    std::unique_ptr<OrvikImageModify_Histogram> m_pLevels;
    orvik_adjust::LevelMarker m_picked = orvik_adjust::LevelMarker::None;
    wxTimer m_timer;
};

class OrvikDialogIA_CurveLevel : public wxPanel {
public:
    explicit OrvikDialogIA_CurveLevel(wxWindow* parent);
    ~OrvikDialogIA_CurveLevel() override;
    static OrvikDialogIA_CurveLevel* g_pMain;

    // Levels to defaults, black point 0, white point 255, every curve back to its two end points,
    // both views zoom 0, the after picture recomputed, the curve view, bar and histogram redrawn.
    void StartOver();
    // The source processed by the levels, the black point, the white point and the curve.
    void RecomputeAfter();
    // The channel list (0 all, 1 red, 2 green, 3 blue).
    void SetChannel(int channel);
    int Channel() const { return m_nChannel; }
    void ZoomIn();
    void ZoomOut();
    // OK on this page: the four edits to the current frame; the page gets new ones.
    void Apply();
    // True when a level marker or a curve differs from its start-over state.
    bool HasChanges() const;
    // The read-outs beside the curve view.
    void ShowCurveReadout(int inputPercent, int outputPercent);

    OrvikImageModify_Curve& Curve() { return *m_pCurve; }
    IP_Curve& ChannelCurve() { return m_pCurve->m_aCurves[m_nChannel]; }
    OrvikDialogIA_CurveLevelCurveView* CurveView() const { return m_pCurveView; }
    OrvikDialogIA_CurveLevelHistogramView* HistogramView() const { return m_pHistogram; }
    OrvikDialogIA_CurveLevelHistogramBar* LevelsBar() const { return m_pBar; }
    OrvikDialogIA_CurveLevelBeforeView* BeforeView() const { return m_pBefore; }
    OrvikDialogIA_CurveLevelAfterView* AfterView() const { return m_pAfter; }
    wxComboBox* ChannelList() const { return m_pChannelList; }
    wxStaticText* InputLabel() const { return m_pInLabel; }
    wxStaticText* OutputLabel() const { return m_pOutLabel; }
    wxBitmapButton* ZoomInButton() const;
    wxBitmapButton* ZoomOutButton() const;
    wxBitmapButton* RevertButton() const;
    const OrvikPicture& SourcePicture() const { return m_imgSource; }

private:
    void Relayout();
    void NewEdits();

    OrvikPicture m_imgSource;
    int m_nChannel = 0;
    std::unique_ptr<OrvikImageModify_Curve> m_pCurve;
    std::unique_ptr<OrvikImageModify_BlackEyeDrop> m_pBlack;
    std::unique_ptr<OrvikImageModify_WhiteEyeDrop> m_pWhite;

    OrvikDialogIA_CurveLevelBeforeView* m_pBefore = nullptr;
    OrvikDialogIA_CurveLevelAfterView* m_pAfter = nullptr;
    std::unique_ptr<OrvikAdjustCompare> m_pCompare;  // labels, zoom and revert buttons of the two views
    wxStaticText* m_pChannelLabel = nullptr;
    wxComboBox* m_pChannelList = nullptr;
    OrvikDialogIA_CurveLevelCurveView* m_pCurveView = nullptr;
    wxStaticText* m_pOutLabel = nullptr;
    wxStaticText* m_pInLabel = nullptr;
    OrvikDialogIA_CurveLevelHistogramView* m_pHistogram = nullptr;
    OrvikDialogIA_CurveLevelHistogramBar* m_pBar = nullptr;
};
