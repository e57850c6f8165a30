// The image model's picture type: handle copies share pixels and Copy() does not (the frame record
// relies on both), and sizes or rectangles that do not fit give an empty picture instead of a read
// outside the buffer. Its pixel results are compared with wxImage's in tests/ui/picture_wx_test.cpp.
#include <gtest/gtest.h>

#include "image/picture.h"

TEST(Picture, HandlesShareAndCopyDoesNot)
{
    OrvikPicture a(4, 3);
    ASSERT_TRUE(a.IsOk());
    EXPECT_EQ(a.GetRed(3, 2), 0);  // new pictures are black
    OrvikPicture shared = a;
    OrvikPicture own = a.Copy();
    a.SetRGB(1, 1, 10, 20, 30);
    EXPECT_EQ(shared.GetGreen(1, 1), 20);
    EXPECT_EQ(own.GetGreen(1, 1), 0);
    EXPECT_EQ(a.Scale(4, 3).GetData(), a.GetData());  // the same size is the same picture
}

TEST(Picture, SizesAndRectanglesThatDoNotFitGiveEmptyPictures)
{
    const OrvikPicture pic(8, 6);
    EXPECT_FALSE(OrvikPicture(0, 5).IsOk());
    EXPECT_FALSE(OrvikPicture(5, -1).IsOk());
    EXPECT_EQ(OrvikPicture().GetData(), nullptr);
    EXPECT_FALSE(pic.Scale(0, 3).IsOk());
    EXPECT_FALSE(OrvikPicture().Scale(3, 3).IsOk());
    EXPECT_FALSE(OrvikPicture().Copy().IsOk());
    EXPECT_FALSE(OrvikPicture().Rotate90(true).IsOk());
    const int outside[][4] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {7, 0, 2, 1}, {0, 5, 1, 2}, {0, 0, 0, 1}, {2, 2, 9, 1}};
    for (const auto& r : outside)
        EXPECT_FALSE(pic.GetSubImage(r[0], r[1], r[2], r[3]).IsOk()) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    OrvikPicture target(2, 2);
    target.Paste(OrvikPicture(), 0, 0);  // nothing to paste: unchanged, no crash
    target.SetRGB(5, 5, 1, 1, 1);        // outside: ignored
    EXPECT_EQ(target.GetRed(1, 1), 0);
}
