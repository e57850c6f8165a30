// A multi-prescan as a person runs it on a film strip: the custom prescan command, "1,3-5,7" typed
// into the setup dialog, then one prescan at each chosen frame, in order, with the holder moved
// there first.
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "main_support.h"
#include "ui/dialog_multi_prescan.h"

namespace {

class MultiPrescanStripTest : public maintest::MainFrameTest {
protected:
    std::string SimConfig() const override { return "model = 77\nholder = strip\nframes = 100\n"; }
};

TEST_F(MultiPrescanStripTest, CustomListPrescansTheChosenFramesInOrder)
{
    OpenMain();
    OrvikMain::s_chooseFrames = nullptr;  // the real setup dialog
    // The dialog is answered once it is on screen.
    bool answered = false;
    wxTimer person;
    person.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<OrvikDialogMultiPrescanSetup*>(w);
            if (!dialog || !dialog->IsModal() || answered)
                continue;
            answered = true;
            dialog->GetText()->SetValue("1,3-5,7");
            EXPECT_TRUE(uitest::ClickButton(dialog, wxID_OK));
        }
    });
    person.Start(10);
    main->RunCommand(IDM_PrescanCustom);
    person.Stop();

    EXPECT_TRUE(answered);
    const std::vector<int> want = {0, 2, 3, 4, 6};
    ASSERT_EQ(jobs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(jobs[i].prescan && jobs[i].filmIndex == want[i]) << i;
    EXPECT_EQ(g_pScanner->m_nFilmIndex, 6);
}

}  // namespace
