// The language chooser built inside the test process: it preselects a language and OK ends it.
#include <gtest/gtest.h>
#include <wx/button.h>

#include "test_util.h"
#include "ui/dialog_lang.h"
#include "ui_support.h"

TEST(LanguageChooser, OkEndsTheDialogWithALanguageChosen)
{
    if (!uitest::HaveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    auto* dialog = new OrvikDialogLang(nullptr);
    EXPECT_GE(dialog->GetSelectedIndex(), 0);
    const int rc = uitest::ShowModalAnd(dialog, [dialog] {
        EXPECT_TRUE(uitest::Screenshot(dialog, "screenshot_dialog_lang.png"));
        EXPECT_TRUE(uitest::ClickButton(dialog, wxID_OK));
    });
    EXPECT_EQ(rc, wxID_OK);
    dialog->Destroy();
    uitest::Pump(10);
}
