// The floating windows beside the main window at its default size: the thumbnail panel does not
// cover the status strip, the frame-settings window does not cover the main window, neither covers
// the other, and a floating window the user moved stays there when a command hides and shows it.
#include <wx/display.h>

#include "main_support.h"
#include "ui/dialog_active_frame.h"
#include "ui/thumbnail_panel.h"
#include "ui/tool_status.h"

namespace {

class PlacementTest : public maintest::MainFrameTest {
protected:
    std::string SimConfig() const override { return "model = 64\nholder = strip\n"; }
};

TEST_F(PlacementTest, FloatingWindowsLeaveTheMainWindowAndTheStatusStripFree)
{
    OpenMain();
    uitest::Pump(50);
    wxWindow* thumbnails = OrvikDialogThumbnailPanel::g_pMain;
    wxWindow* settings = OrvikDialogActiveFrameSetting::g_pMain;
    ASSERT_TRUE(thumbnails && settings);
    ASSERT_TRUE(thumbnails->IsShown());
    ASSERT_TRUE(settings->IsShown());
    const wxRect screen = wxDisplay(static_cast<wxWindow*>(main)).GetClientArea();
    const wxRect strip = OrvikToolStatus::g_pMain->GetScreenRect();
    const wxRect mainRect = main->GetScreenRect();
    EXPECT_FALSE(thumbnails->GetScreenRect().Intersects(strip)) << "thumbnails over the status strip";
    EXPECT_FALSE(settings->GetScreenRect().Intersects(mainRect)) << "frame settings over the main window";
    EXPECT_FALSE(settings->GetScreenRect().Intersects(thumbnails->GetScreenRect()));
    for (wxWindow* w : {static_cast<wxWindow*>(main), thumbnails, settings})
        EXPECT_TRUE(screen.Contains(w->GetScreenRect())) << w->GetLabel();
    // The status strip shows its widest texts at the size the window starts with.
    EXPECT_GE(strip.width, OrvikToolStatus::g_pMain->NeededWidth());
    EXPECT_TRUE(uitest::Screenshot(main, "screenshot_main_placement.png"));

    // A command (a batch prescan) hides the floating windows and shows them again afterwards.
    thumbnails->Move(120, 700);
    settings->Move(40, 60);
    uitest::Pump(20);
    main->HideFloatingWindows();
    uitest::Pump(20);
    main->ShowFloatingWindows();
    uitest::Pump(20);
    EXPECT_EQ(thumbnails->GetPosition(), wxPoint(120, 700));
    EXPECT_EQ(settings->GetPosition(), wxPoint(40, 60));
}

}  // namespace
