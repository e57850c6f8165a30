// The naming rule of finished files and the description text.
#include <gtest/gtest.h>

#include "app/globals.h"
#include "pipeline/file_output.h"
#include "settings/settings.h"
#include "test_util.h"

namespace {

TEST(OutputName, FollowsTheNamingRule)
{
    const struct {
        const char* name;
        bool trailingIndex;
        int digits, startNumber, fileType, filmIndex, selection, selections;
        const char* expected;
    } cases[] = {
        // Two selections on the frame, numbered from 1.
        {"image", true, 3, 12, 1, 0, 0, 2, "/out/image0012_1.tif"},
        {"image", true, 3, 12, 1, 0, 1, 2, "/out/image0012_2.tif"},
        // One selection: no suffix.
        {"image", true, 3, 12, 1, 0, 0, 1, "/out/image0012.tif"},
        // StartNumber -1 takes the film index + 1.
        {"image", true, 2, -1, 1, 4, 0, 1, "/out/image005.tif"},
        {"scan", true, 0, 7, 0, 0, 0, 1, "/out/scan7.jpg"},
        {"scan", true, 0, 123, 0, 0, 0, 1, "/out/scan123.jpg"},  // wider than the digits: not cut
        // TrailingIndex off: no number, the suffix still counts selections.
        {"image", false, 3, 12, 1, 0, 0, 1, "/out/image.tif"},
        {"image", false, 3, 12, 0, 0, 2, 3, "/out/image_3.jpg"},
        // Out-of-range digits are clamped rather than breaking the format.
        {"x", true, -5, 3, 1, 0, 0, 1, "/out/x3.tif"},
        {"x", true, 2147483647, 3, 1, 0, 0, 1, "/out/x00000000000000000000000000000003.tif"},
    };
    for (const auto& c : cases) {
        OutputNameSettings s;
        s.saveDir = "/out/";
        s.imageName = c.name;
        s.trailingIndex = c.trailingIndex;
        s.digits = c.digits;
        s.startNumber = c.startNumber;
        s.fileType = c.fileType;
        s.filmIndex = c.filmIndex;
        EXPECT_EQ(OutputFileName(s, c.selection, c.selections), wxString(c.expected)) << c.expected;
    }
}

TEST(OutputName, CurrentSettingsFeedTheRule)
{
    qtest::FreshHome();
    ResetSettings();
    g_strSaveDir = "/pictures/";
    g_strImageName = "strip";
    g_bTrailingIndex = 1;
    g_nDigits = 2;
    g_nStartNumber = -1;
    g_nFileType = 1;
    EXPECT_EQ(OutputFileName(CurrentOutputNameSettings(4), 1, 3), wxString("/pictures/strip005_2.tif"));
    ResetSettings();
}

TEST(OutputName, DescriptionTextIsAsciiWithTheModelAndVersion)
{
    EXPECT_EQ(OutputDescription(10, "1.02"), wxString("Quorin v1.00.75\nModel Code=10\nF/W Version=1.02"));
    EXPECT_EQ(OutputDescription(88, wxString::FromUTF8("v\xC3\xA9r\xE2\x82\xAC")),
              wxString("Quorin v1.00.75\nModel Code=88\nF/W Version=v_r_"));
}

}  // namespace
