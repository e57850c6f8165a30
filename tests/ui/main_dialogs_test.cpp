// The main window's commands that open dialogs: each shows its dialog modally with the floating
// windows hidden, and shows them again by the rule afterwards.
#include <wx/dialog.h>
#include <wx/timer.h>

#include "image/orvik_image.h"
#include "main_support.h"
#include "ui/dialog_about.h"
#include "ui/dialog_active_frame.h"
#include "ui/dialog_exposure.h"
#include "ui/dialog_image_adjust.h"
#include "ui/dialog_preference.h"
#include "ui/thumbnail_panel.h"

namespace maintest {
namespace {

bool FloatingShown()
{
    return OrvikDialogThumbnailPanel::g_pMain && OrvikDialogThumbnailPanel::g_pMain->IsShown() &&
           OrvikDialogActiveFrameSetting::g_pMain && OrvikDialogActiveFrameSetting::g_pMain->IsShown();
}

TEST_F(MainFrameTest, DialogCommandsHideTheFloatingWindowsAroundTheirDialog)
{
    OpenMain();
    AddOrRenewFrame(0, 120, 80, 8);
    ASSERT_TRUE(FloatingShown());
    uitest::Pump(200);  // the floating windows are mapped before the first command hides them
    // Pairs a command with a check of the dialog it opens; the two preference cases share one
    // dialog class and differ in the film type (0 or 2) that the command sets.
    struct Case {
        int id;
        std::function<bool(wxDialog*)> expected;
    };
    const std::vector<Case> cases = {
        {IDM_PreferencePositive, [](wxDialog* d) { return dynamic_cast<OrvikDialogPreference*>(d) && g_nPreferencesFilmType == 0; }},
        {IDM_PreferenceBW, [](wxDialog* d) { return dynamic_cast<OrvikDialogPreference*>(d) && g_nPreferencesFilmType == 2; }},
        {IDM_ExposureSetting, [](wxDialog* d) { return dynamic_cast<OrvikDialogExposureSetting*>(d) != nullptr; }},
        {IDM_About, [](wxDialog* d) { return dynamic_cast<OrvikDialogAbout*>(d) != nullptr; }},
        {IDM_AdjustColorBalance, [](wxDialog* d) { return dynamic_cast<OrvikDialogImageAdjustment*>(d) != nullptr; }},
    };
    for (const Case& c : cases) {
        bool seen = false, hidden = false, thumbShown = false, activeShown = false;
        // Inside the modal loop that RunCommand enters, the timer's handler takes the first modal
        // top-level dialog, records what it sees, and ends it with 5101 so RunCommand can return.
        wxTimer answer;
        answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(w);
                if (dialog && dialog->IsModal()) {
                    seen = c.expected(dialog);
                    // Each window's state is kept apart so a failed check names which one stayed
                    // shown.
                    thumbShown = OrvikDialogThumbnailPanel::g_pMain->IsShown();
                    activeShown = OrvikDialogActiveFrameSetting::g_pMain->IsShown();
                    hidden = !OrvikDialogThumbnailPanel::g_pMain->IsShown() &&
                             !OrvikDialogActiveFrameSetting::g_pMain->IsShown();
                    dialog->EndModal(5101);
                    return;
                }
            }
        });
        // The timer must start before RunCommand, which blocks in the modal loop, and stop after
        // it so it cannot fire during the next case.
        answer.Start(50);
        main->RunCommand(c.id);
        answer.Stop();
        // Stays false if no modal dialog was found, or if the dialog was of the wrong class.
        EXPECT_TRUE(seen) << c.id;
        EXPECT_TRUE(hidden) << c.id << " thumbnails " << thumbShown << " active " << activeShown;
        // Both floating windows must be shown again once the dialog has closed.
        EXPECT_TRUE(FloatingShown()) << c.id;
        uitest::Pump(100);  // the windows shown again are mapped before the next command, as between clicks
    }
}

}  // namespace
}  // namespace maintest
