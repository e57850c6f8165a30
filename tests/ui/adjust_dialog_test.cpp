// The image adjustment dialog built inside the test process on a frame made from a small generated
// picture: what OK on each page adds to the frame's edit history, the previews and their zoom, the
// curve view and the levels bar driven like a mouse would, and screenshots of the three pages.
#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "adjust_input.h"
#include "image/edits.h"
#include "ui/adjust_color_balance.h"
#include "ui/adjust_curve_level.h"
#include "ui/adjust_variations.h"
#include "ui/adjust_view.h"
#include "ui/dialog_image_adjust.h"
#include "ui_support.h"

namespace {

// Three bytes per pixel, width times height pixels. The result lets two pictures be compared with
// ==, and a picture that is not ok gives an empty vector.
std::vector<unsigned char> Bytes(const OrvikPicture& img)
{
    if (!img.IsOk())
        return {};
    return std::vector<unsigned char>(img.GetData(), img.GetData() + static_cast<size_t>(img.GetWidth()) * img.GetHeight() * 3);
}

// Each test gets its own uiinput::EnglishTexts and uiinput::FrameFixture, built before the test
// body and destroyed after it.
class AdjustDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    // Opens the dialog on `page`, starts its pages (what the first timer tick does) and runs `body`
    // while it is shown. Returns the dialog's result.
    int Run(int page, const std::function<void(OrvikDialogImageAdjustment*)>& body)
    {
        // Made with new and ended with Destroy, as wx top-level windows are. Pump(10) afterwards
        // lets the deferred destruction run before the next dialog opens.
        auto* dlg = new OrvikDialogImageAdjustment(nullptr, page);
        const int rc = uitest::ShowModalAnd(dlg, [dlg, body] {
            uitest::Pump(30);
            // Pumping before and after StartPages lets the events the dialog has queued run first,
            // so the body sees started pages.
            dlg->StartPages();
            uitest::Pump(30);
            body(dlg);
        });
        dlg->Destroy();
        uitest::Pump(10);
        return rc;
    }
    // The class names of the frame's edits in list order, so a test can compare the whole history
    // against a list of strings.
    std::vector<std::string> History()
    {
        std::vector<std::string> names;
        for (const auto& e : frames.Frame().m_lstEdits)
            names.push_back(e->ClassName());
        return names;
    }
    uiinput::EnglishTexts texts;
    uiinput::FrameFixture frames;
};

TEST_F(AdjustDialogTest, TwoMoreRedClicksAddTwoOneStepEditsWhateverTheStrength)
{
    const OrvikPicture before = frames.Frame().CurrentSelectionPicture();
    const int rc = Run(OrvikDialogImageAdjustment::kPageVariations, [](OrvikDialogImageAdjustment* dlg) {
        OrvikDialogIA_Variations* page = OrvikDialogIA_Variations::g_pMain;
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->IsEnabled());
        uiinput::Slide(page->Strength(), 6);  // coarse: only the previews change
        // The working picture before the clicks, used below to show that the clicks changed it.
        const OrvikPicture working = page->WorkingPicture().Copy();
        EXPECT_TRUE(uitest::ClickButton(page, page->VariationButton(OrvikDialogIA_Variations::kMoreRed)->GetId()));
        EXPECT_TRUE(uitest::ClickButton(page, page->VariationButton(OrvikDialogIA_Variations::kCurrentPick)->GetId()));
        EXPECT_TRUE(uitest::ClickButton(page, page->VariationButton(OrvikDialogIA_Variations::kMoreRed)->GetId()));
        // Three clicks give two pending edits.
        EXPECT_EQ(page->Pending().size(), 2u);  // the current pick adds nothing
        EXPECT_NE(Bytes(page->WorkingPicture()), Bytes(working));
        EXPECT_TRUE(uitest::Screenshot(dlg, "screenshot_adjust_variations.png"));
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    EXPECT_EQ(rc, wxID_OK);
    // Two MoreRed edits, in click order.
    ASSERT_EQ(History(), (std::vector<std::string>{"OrvikImageModify_MoreRed", "OrvikImageModify_MoreRed"}));
    for (const auto& e : frames.Frame().m_lstEdits) {
        const auto* red = dynamic_cast<const OrvikImageModify_Color*>(e.get());
        ASSERT_TRUE(red);
        // Each edit's strength is 0.05 even though the slider was at 6, so the strength slider
        // does not reach these edits.
        EXPECT_FLOAT_EQ(red->m_fStrength, 0.05f);
        EXPECT_EQ(red->m_nToneRange, 1);
        EXPECT_EQ(red->m_nKind, 2);  // attached to the current selection
    }
    // The frame's picture now carries the edits.
    const OrvikPicture after = frames.Frame().CurrentSelectionPicture();
    // The same selection picture read through the frame after OK differs from the one taken before
    // the dialog opened.
    EXPECT_NE(Bytes(after), Bytes(before));
}

TEST_F(AdjustDialogTest, VariationsStartOverZoomAndCancel)
{
    const int rc = Run(OrvikDialogImageAdjustment::kPageVariations, [](OrvikDialogImageAdjustment* dlg) {
        OrvikDialogIA_Variations* page = OrvikDialogIA_Variations::g_pMain;
        // At zoom 0 only zooming in is possible. Four Plus clicks reach zoom 4, where Plus turns
        // off, and four Minus clicks return to 0.
        EXPECT_TRUE(page->PlusButton()->IsEnabled());
        EXPECT_FALSE(page->MinusButton()->IsEnabled());
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(uitest::ClickButton(page, page->PlusButton()->GetId()));
        EXPECT_EQ(page->ResultView()->Zoom(), 4);
        EXPECT_FALSE(page->PlusButton()->IsEnabled());
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(uitest::ClickButton(page, page->MinusButton()->GetId()));
        EXPECT_EQ(page->ResultView()->Zoom(), 0);
        EXPECT_FALSE(page->MinusButton()->IsEnabled());
        EXPECT_TRUE(page->PlusButton()->IsEnabled());

        EXPECT_TRUE(uitest::ClickButton(page, page->VariationButton(OrvikDialogIA_Variations::kDarker)->GetId()));
        uiinput::Choose(page->ToneRange(), 2);
        uiinput::Slide(page->Strength(), 0);
        // Start over drops the pending Darker edit and restores the strength and tone range (3 and
        // 1) that were changed just before.
        EXPECT_TRUE(uitest::ClickButton(page, page->RevertButton()->GetId()));  // start over
        EXPECT_TRUE(page->Pending().empty());
        EXPECT_EQ(page->Strength()->GetValue(), 3);
        EXPECT_EQ(page->ToneRange()->GetSelection(), 1);
        EXPECT_TRUE(uitest::ClickButton(page, page->VariationButton(OrvikDialogIA_Variations::kLighter)->GetId()));
        // A Lighter click after start over, then Cancel: nothing reaches the frame's history.
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
    });
    EXPECT_EQ(rc, wxID_CANCEL);
    EXPECT_TRUE(History().empty());
}

TEST_F(AdjustDialogTest, ColourBalanceValuesBecomeEditsInTheirOrderAndReachTheScan)
{
    OrvikPicture source, shownAfter;
    const int rc = Run(OrvikDialogImageAdjustment::kPageColorBalance, [&](OrvikDialogImageAdjustment* dlg) {
        OrvikDialogIA_ColorBalance* page = OrvikDialogIA_ColorBalance::g_pMain;
        ASSERT_TRUE(page);
        source = page->BeforeView()->Picture().Copy();
        ASSERT_TRUE(source.IsOk());
        // Yellow-blue is set before brightness, yet the expected picture, like the history,
        // applies brightness first. The page's own order wins over the order of input.
        uiinput::Spin(page->Spin(OrvikDialogIA_ColorBalance::kYellowBlue), -20);
        uiinput::Slide(page->Slider(OrvikDialogIA_ColorBalance::kBrightness), 30);
        uiinput::Spin(page->Spin(OrvikDialogIA_ColorBalance::kSaturation), 15);
        // Saturation ends at 0, and a value of 0 makes no edit.
        uiinput::Spin(page->Spin(OrvikDialogIA_ColorBalance::kSaturation), 0);  // back to 0: no edit
        // The slider follows a spin change and the spin follows a slider change.
        EXPECT_EQ(page->Slider(OrvikDialogIA_ColorBalance::kYellowBlue)->GetValue(), -20);
        EXPECT_EQ(page->Spin(OrvikDialogIA_ColorBalance::kBrightness)->GetValue(), 30);

        // The after picture is the source through brightness then yellow-blue.
        OrvikPicture expect = source.Copy();
        OrvikImageModify_Brightness(30).ApplyToPicture(expect);
        OrvikImageModify_YellowBlue(-20).ApplyToPicture(expect);
        const OrvikPicture after = page->AfterView()->Picture();
        shownAfter = after.Copy();
        ASSERT_EQ(after.GetWidth(), expect.GetWidth());
        ASSERT_EQ(after.GetHeight(), expect.GetHeight());
        // An exact byte comparison: the after view must equal the two edits applied in that order.
        EXPECT_EQ(0, memcmp(after.GetData(), expect.GetData(), static_cast<size_t>(after.GetWidth()) * after.GetHeight() * 3));

        // Both views zoom together; the read-out follows the pointer.
        EXPECT_TRUE(uitest::ClickButton(page, page->ZoomInButton()->GetId()));
        // The zoom button acts on both views, as the after view's zoom shows.
        EXPECT_EQ(page->AfterView()->Zoom(), 1);
        EXPECT_TRUE(page->ZoomOutButton()->IsEnabled());
        OrvikDialogIA_PreviewView* view = page->BeforeView();
        // A pointer above and left of the picture reads as pixel 0,0.
        view->ShowPointer(-5, -5);
        EXPECT_EQ(dlg->PositionText(), "X:0 Y:0");
        int x0 = 0, y0 = 0;
        const wxSize vs = view->Canvas()->GetClientSize();
        // ShownOrigin gives the screen position where pixel 0,0 is drawn for this view's size and
        // zoom.
        orvik_adjust::ShownOrigin(view->Layout(), vs.x, vs.y, view->Zoom(), 0, 0, x0, y0);
        view->ShowPointer(x0 + 2 * 3, y0 + 2 * 4);  // zoom 1 of a fitting picture: twice the size
        EXPECT_EQ(dlg->PositionText(), "X:3 Y:4");
        // The colour read-out shows the before picture's values at the pixel under the pointer.
        EXPECT_EQ(dlg->ColourText(), wxString::Format("R:%d G:%d B:%d", source.GetRed(3, 4), source.GetGreen(3, 4),
                                                      source.GetBlue(3, 4)));
        EXPECT_TRUE(uitest::Screenshot(dlg, "screenshot_adjust_colorbalance.png"));
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    EXPECT_EQ(rc, wxID_OK);
    ASSERT_EQ(History(), (std::vector<std::string>{"OrvikImageModify_Brightness", "OrvikImageModify_YellowBlue"}));
    // Each edit keeps its own amount: brightness 30 and yellow-blue -20.
    EXPECT_EQ(dynamic_cast<OrvikImageModify_Brightness&>(*frames.Frame().m_lstEdits[0]).m_nAmount, 30);
    EXPECT_EQ(dynamic_cast<OrvikImageModify_YellowBlue&>(*frames.Frame().m_lstEdits[1]).m_nAmount, -20);

    // The scan applies the selection's own edits to its file: both are there in order, and on a file
    // of the previewed picture they give the picture the after view showed.
    const OrvikSelection* sel = frames.Frame().CurrentSelection();
    ASSERT_TRUE(sel);
    ASSERT_EQ(sel->m_lstEdits.size(), 2u);
    // The selection holds the very same edit objects as the frame (pointer equality), not copies
    // of them.
    EXPECT_EQ(sel->m_lstEdits[0], frames.Frame().m_lstEdits[0].get());
    EXPECT_EQ(sel->m_lstEdits[1], frames.Frame().m_lstEdits[1].get());
    const std::string raw = (frames.dir / "selection.raw");
    // A raw file of the before picture, 3 bytes per pixel, which the edits below change in place.
    qtest::WriteFile(raw, Bytes(source));
    int32_t w = source.GetWidth(), h = source.GetHeight();
    for (OrvikImageModify* e : sel->m_lstEdits)
        EXPECT_TRUE(e->ApplyToFile8(w, h, raw.c_str(), nullptr)) << e->ClassName();
    const std::string scanned = qtest::ReadFile(raw);
    const std::vector<unsigned char> shown = Bytes(shownAfter);
    ASSERT_EQ(scanned.size(), shown.size());
    // The string holds char, so each byte is compared as unsigned char against the picture's
    // bytes.
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), scanned.begin(),
                           [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));
}

TEST_F(AdjustDialogTest, ColourBalanceStartOverAndAllZeroAddsNothing)
{
    Run(OrvikDialogImageAdjustment::kPageColorBalance, [](OrvikDialogImageAdjustment* dlg) {
        OrvikDialogIA_ColorBalance* page = OrvikDialogIA_ColorBalance::g_pMain;
        // Contrast 40, which start over below must bring back to 0.
        uiinput::Spin(page->Spin(OrvikDialogIA_ColorBalance::kContrast), 40);
        // Zoomed to 4 the picture (5 times 96 x 72) is larger than the views: both scroll.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(uitest::ClickButton(page, page->ZoomInButton()->GetId()));
        EXPECT_FALSE(page->ZoomInButton()->IsEnabled());
        EXPECT_EQ(page->BeforeView()->Zoom(), 4);
        EXPECT_TRUE(page->AfterView()->HScroll()->IsEnabled());
        EXPECT_TRUE(page->AfterView()->VScroll()->IsEnabled());
        // Start over: values 0 and zoom 0 without scrolling.
        EXPECT_TRUE(uitest::ClickButton(page, page->RevertButton()->GetId()));
        EXPECT_EQ(page->AfterView()->Zoom(), 0);
        EXPECT_FALSE(page->AfterView()->HScroll()->IsEnabled());
        EXPECT_FALSE(page->ZoomOutButton()->IsEnabled());
        EXPECT_TRUE(page->ZoomInButton()->IsEnabled());
        // The stored value and the slider are both back to 0.
        EXPECT_EQ(page->Value(OrvikDialogIA_ColorBalance::kContrast), 0);
        EXPECT_EQ(page->Slider(OrvikDialogIA_ColorBalance::kContrast)->GetValue(), 0);
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    // OK with every value at 0 adds nothing to the history.
    EXPECT_TRUE(History().empty());
}

TEST_F(AdjustDialogTest, CurvePointAddedMovedAndApplied)
{
    const int rc = Run(OrvikDialogImageAdjustment::kPageCurveLevel, [](OrvikDialogImageAdjustment* dlg) {
        OrvikDialogIA_CurveLevel* page = OrvikDialogIA_CurveLevel::g_pMain;
        ASSERT_TRUE(page);
        OrvikDialogIA_CurveLevelCurveView* view = page->CurveView();
        const OrvikPicture afterBefore = page->AfterView()->Picture().Copy();
        // The coordinates are in the curve view's own client space.
        view->LeftDown(50, 30);        // adds (50, 71)
        view->Motion(60, 20, true);    // the point follows the drag: (60, 81)
        view->LeftUp();
        // The channel's default curve has two points (compare channel 2 below), so the new point
        // is the one at index 1.
        ASSERT_EQ(page->ChannelCurve().Points().size(), 3u);
        EXPECT_EQ(page->ChannelCurve().Points()[1].x, 60);
        EXPECT_EQ(page->ChannelCurve().Points()[1].y, 81);
        EXPECT_NE(page->InputLabel()->GetLabel().Find("59"), wxNOT_FOUND);   // trunc(60 / 101 x 100)
        EXPECT_NE(page->OutputLabel()->GetLabel().Find("80"), wxNOT_FOUND);  // trunc(81 / 101 x 100)
        // The curve's sample table is now higher at 60 than at 40.
        EXPECT_GT(view->Samples()[60], view->Samples()[40]);
        // The after picture is brighter in the midtones now.
        const OrvikPicture after = page->AfterView()->Picture();
        // Summing every byte of both pictures compares their overall brightness.
        long sumBefore = 0, sumAfter = 0;
        for (int i = 0; i < after.GetWidth() * after.GetHeight() * 3; ++i) {
            sumBefore += afterBefore.GetData()[i];
            sumAfter += after.GetData()[i];
        }
        EXPECT_GT(sumAfter, sumBefore);
        // Another channel has its own curve.
        uiinput::Choose(page->ChannelList(), 2);
        // Channel 2 still has its default two points, so the curve of channel 0 did not spread to
        // it.
        EXPECT_EQ(page->ChannelCurve().Points().size(), 2u);
        uiinput::Choose(page->ChannelList(), 0);
        EXPECT_TRUE(uitest::Screenshot(dlg, "screenshot_adjust_curves.png"));
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    EXPECT_EQ(rc, wxID_OK);
    // OK on this page adds four edits in this order, although only the curve was changed.
    ASSERT_EQ(History(), (std::vector<std::string>{"OrvikImageModify_Histogram", "OrvikImageModify_BlackEyeDrop",
                                                   "OrvikImageModify_WhiteEyeDrop", "OrvikImageModify_Curve"}));
    const auto& curve = dynamic_cast<OrvikImageModify_Curve&>(*frames.Frame().m_lstEdits[3]);
    // The stored edit keeps the moved point for channel 0 and the untouched curve for channel 2.
    ASSERT_EQ(curve.m_aCurves[0].Points().size(), 3u);
    EXPECT_EQ(curve.m_aCurves[0].Points()[1].x, 60);
    EXPECT_EQ(curve.m_aCurves[2].Points().size(), 2u);
}

TEST_F(AdjustDialogTest, LevelsDragPastTheWhiteMarkerStopsThere)
{
    Run(OrvikDialogImageAdjustment::kPageCurveLevel, [](OrvikDialogImageAdjustment* dlg) {
        OrvikDialogIA_CurveLevel* page = OrvikDialogIA_CurveLevel::g_pMain;
        OrvikDialogIA_CurveLevelHistogramBar* bar = page->LevelsBar();
        // LevelX turns a level from 0 to 1 into an x position on a bar W pixels wide.
        const int W = bar->GetClientSize().x;
        // Input white to 0.75, then input black dragged beyond it.
        bar->LeftDown(orvik_adjust::LevelX(1.0f, W), 5);
        EXPECT_EQ(bar->Picked(), orvik_adjust::LevelMarker::InWhite);
        bar->Motion(orvik_adjust::LevelX(0.75f, W));
        bar->LeftUp();
        bar->LeftDown(orvik_adjust::LevelX(0.0f, W), 5);
        EXPECT_EQ(bar->Picked(), orvik_adjust::LevelMarker::InBlack);
        bar->Motion(W - 2);
        bar->LeftUp();
        // Releasing the button clears the picked marker.
        EXPECT_EQ(bar->Picked(), orvik_adjust::LevelMarker::None);
        const orvik_adjust::LevelsChannel c = bar->Channel(0);
        EXPECT_NEAR(c.inWhite, 0.75f, 0.01f);
        // The black marker was dragged almost to the right edge but stops at the white marker, at
        // 0.75.
        EXPECT_FLOAT_EQ(c.inBlack, c.inWhite);
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    const auto& levels = dynamic_cast<OrvikImageModify_Histogram&>(*frames.Frame().m_lstEdits.at(0));
    // The levels edit stores the same meeting point for channel 0.
    EXPECT_FLOAT_EQ(levels.m_afInBlack[0], levels.m_afInWhite[0]);
    // Channel 1 keeps its black level of 0.
    EXPECT_EQ(levels.m_afInBlack[1], 0.0f);  // other channels untouched
}

// Work on pages that are not showing when OK is pressed: the user is asked, and each answer does what
// it says. Yes applies every page with changes in page order, No applies the showing page only (the
// other pages' work is dropped, as the user chose), Cancel keeps the dialog open with all the work.
TEST_F(AdjustDialogTest, OkAsksBeforeOtherPagesWorkIsDroppedAndEachAnswerHolds)
{
    // What OK on the curves page adds even with only one change.
    const std::vector<std::string> curves = {"OrvikImageModify_Histogram", "OrvikImageModify_BlackEyeDrop",
                                             "OrvikImageModify_WhiteEyeDrop", "OrvikImageModify_Curve"};
    struct Case {
        int answer;
        std::vector<std::string> history;
    } cases[] = {
        {wxYES, {"OrvikImageModify_MoreRed", "OrvikImageModify_Saturation", "OrvikImageModify_CyanRed"}},
        {wxNO, {}},
        {wxCANCEL, {}},
    };
    // Yes applies the pages in page order: variations, then colour balance, then curves.
    cases[0].history.insert(cases[0].history.end(), curves.begin(), curves.end());
    // No applies only the curves page, which is the one showing when OK is pressed.
    cases[1].history = curves;
    for (const Case& c : cases) {
        uiinput::FrameFixture fresh;  // a frame without edits for each answer
        // Records each message box shown while it exists (its text and style), with the case's
        // answer as the constructor argument.
        uitest::BoxRecorder boxes(c.answer);
        bool stillOpen = false;
        const int rc = Run(OrvikDialogImageAdjustment::kPageColorBalance, [&](OrvikDialogImageAdjustment* dlg) {
            OrvikDialogIA_ColorBalance* balance = OrvikDialogIA_ColorBalance::g_pMain;
            uiinput::Spin(balance->Spin(OrvikDialogIA_ColorBalance::kSaturation), 60);
            uiinput::Spin(balance->Spin(OrvikDialogIA_ColorBalance::kCyanRed), -10);
            // Work on two pages that will not be showing when OK is pressed.
            dlg->Notebook()->SetSelection(OrvikDialogImageAdjustment::kPageVariations);
            OrvikDialogIA_Variations* variations = OrvikDialogIA_Variations::g_pMain;
            EXPECT_TRUE(uitest::ClickButton(variations,
                                            variations->VariationButton(OrvikDialogIA_Variations::kMoreRed)->GetId()));
            dlg->Notebook()->SetSelection(OrvikDialogImageAdjustment::kPageCurveLevel);
            uitest::Pump(20);
            EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
            uitest::Pump(10);
            if (c.answer == wxCANCEL) {
                // After Cancel in the question the dialog is still modal, so OK did not end it.
                stillOpen = dlg->IsModal();
                // The work is all still there; OK with nothing elsewhere asks nothing more.
                EXPECT_EQ(balance->Value(OrvikDialogIA_ColorBalance::kSaturation), 60);
                EXPECT_EQ(variations->Pending().size(), 1u);
                EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
            }
        });
        // Each case asks exactly one question, and that question offers Cancel.
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.answer;
        EXPECT_EQ(boxes.boxes[0].text, OrvikLang::Dialog_ImageAdjustment_ApplyOtherPages(g_pLang).utf8_string());
        EXPECT_NE(boxes.boxes[0].style & wxCANCEL, 0);
        // Cancel in the question leads to the dialog's own Cancel button, so that case ends with
        // wxID_CANCEL.
        EXPECT_EQ(rc, c.answer == wxCANCEL ? wxID_CANCEL : wxID_OK);
        if (c.answer == wxCANCEL)
            EXPECT_TRUE(stillOpen);
        EXPECT_EQ(History(), c.history) << c.answer;
    }
    // Nothing pending elsewhere: OK applies the showing page without a question.
    uiinput::FrameFixture fresh;
    uitest::BoxRecorder boxes(wxYES);
    Run(OrvikDialogImageAdjustment::kPageCurveLevel, [](OrvikDialogImageAdjustment* dlg) {
        OrvikDialogIA_CurveLevel::g_pMain->CurveView()->LeftDown(50, 30);
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    // With work only on the showing page, OK asks no question.
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(History(), curves);
}

// Whichever page the dialog opens on, the pages not showing have their pictures once started: a
// page that only takes its picture when it is shown would offer empty previews after a tab change.
TEST_F(AdjustDialogTest, EveryPageHasItsPicturesWhicheverPageOpens)
{
    // Each of the three pages is tried as the opening page.
    for (int page : {OrvikDialogImageAdjustment::kPageVariations, OrvikDialogImageAdjustment::kPageColorBalance,
                     OrvikDialogImageAdjustment::kPageCurveLevel}) {
        Run(page, [page](OrvikDialogImageAdjustment* dlg) {
            // All three pages have their pictures whichever page is showing.
            EXPECT_TRUE(OrvikDialogIA_Variations::g_pMain->WorkingPicture().IsOk()) << page;
            EXPECT_TRUE(OrvikDialogIA_ColorBalance::g_pMain->BeforeView()->Picture().IsOk()) << page;
            EXPECT_TRUE(OrvikDialogIA_ColorBalance::g_pMain->AfterView()->Picture().IsOk()) << page;
            EXPECT_TRUE(OrvikDialogIA_CurveLevel::g_pMain->SourcePicture().IsOk()) << page;
            EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
        });
    }
}

TEST_F(AdjustDialogTest, WithoutAFrameThePagesAreEmptyAndOkDoesNothing)
{
    // ResetImageState runs before the dialog opens, so the dialog starts without a frame.
    ResetImageState();
    const int rc = Run(OrvikDialogImageAdjustment::kPageVariations, [](OrvikDialogImageAdjustment* dlg) {
        OrvikDialogIA_Variations* page = OrvikDialogIA_Variations::g_pMain;
        EXPECT_TRUE(uitest::ClickButton(page, page->VariationButton(OrvikDialogIA_Variations::kMoreBlue)->GetId()));
        // With no frame, a variation click still succeeds, while the colour balance after view has
        // no picture.
        EXPECT_FALSE(OrvikDialogIA_ColorBalance::g_pMain->AfterView()->Picture().IsOk());
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    EXPECT_EQ(rc, wxID_OK);
    // OK with no frame leaves the frame list empty.
    EXPECT_TRUE(g_lstFrames.empty());
}

}  // namespace
