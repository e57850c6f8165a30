// The image model's own pictures against wxImage: the viewer, thumbnails and adjustment previews were
// made with wxImage's nearest-pixel scaling, turns, flips, cuts and pastes before the model kept its
// own buffers, so each operation must give the same pixels as wxImage's on the same input. Also the
// copies between the two types.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/picture.h"
#include "ui/picture_wx.h"

namespace {

OrvikPicture Seeded(int w, int h, uint32_t seed)
{
    OrvikPicture pic(w, h, false);
    std::mt19937 gen(seed);
    for (size_t i = 0; i < pic.PixelCount() * 3; ++i)
        pic.GetData()[i] = static_cast<uint8_t>(gen() & 0xff);
    return pic;
}

std::vector<uint8_t> Bytes(const OrvikPicture& p)
{
    return p.IsOk() ? std::vector<uint8_t>(p.GetData(), p.GetData() + p.PixelCount() * 3) : std::vector<uint8_t>();
}

std::vector<uint8_t> Bytes(const wxImage& img)
{
    return img.IsOk() ? std::vector<uint8_t>(img.GetData(), img.GetData() + size_t(img.GetWidth()) * img.GetHeight() * 3)
                      : std::vector<uint8_t>();
}

void ExpectSame(const OrvikPicture& ours, const wxImage& theirs, const char* what)
{
    ASSERT_EQ(ours.IsOk(), theirs.IsOk()) << what;
    if (!ours.IsOk())
        return;
    EXPECT_EQ(ours.GetWidth(), theirs.GetWidth()) << what;
    EXPECT_EQ(ours.GetHeight(), theirs.GetHeight()) << what;
    EXPECT_TRUE(Bytes(ours) == Bytes(theirs)) << what;
}

}  // namespace

TEST(PictureWx, ScaleMatchesWxNearestPixel)
{
    // Enlargements (the zoom levels), reductions by whole factors (block mean), uneven reductions
    // (fit to the viewer, the 70 x 61 thumbnail), one axis only, and the same size.
    struct Case {
        int w, h, toW, toH;
    } cases[] = {{40, 30, 80, 60},  {40, 30, 160, 120}, {37, 23, 111, 46}, {40, 30, 20, 15},  {40, 30, 10, 10},
                 {60, 40, 20, 40},  {123, 77, 70, 61}, {640, 427, 70, 61}, {97, 61, 70, 61},  {5, 3, 1, 1},
                 {1, 1, 9, 4},      {300, 200, 299, 199}, {40, 30, 40, 30}, {64, 48, 48, 64}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const OrvikPicture pic = Seeded(c.w, c.h, seed++);
        const wxImage img = ToWxImage(pic);
        ExpectSame(pic.Scale(c.toW, c.toH), img.Scale(c.toW, c.toH, wxIMAGE_QUALITY_NORMAL),
                   wxString::Format("%dx%d to %dx%d", c.w, c.h, c.toW, c.toH).c_str());
    }
}

TEST(PictureWx, TurnsFlipsCutsAndPastesMatchWx)
{
    const OrvikPicture pic = Seeded(13, 7, 42);
    const wxImage img = ToWxImage(pic);
    ExpectSame(pic.Rotate90(true), img.Rotate90(true), "turn right");
    ExpectSame(pic.Rotate90(false), img.Rotate90(false), "turn left");
    ExpectSame(pic.Mirror(true), img.Mirror(true), "flip left to right");
    ExpectSame(pic.Mirror(false), img.Mirror(false), "flip top to bottom");
    ExpectSame(pic.GetSubImage(2, 1, 9, 5), img.GetSubImage(wxRect(2, 1, 9, 5)), "inner rectangle");
    ExpectSame(pic.GetSubImage(0, 0, 13, 7), img.GetSubImage(wxRect(0, 0, 13, 7)), "whole picture");

    // Pastes inside, across each edge and wholly outside.
    const OrvikPicture patch = Seeded(5, 4, 7);
    const int places[][2] = {{3, 2}, {-2, -1}, {10, 5}, {-3, 4}, {11, -2}, {20, 20}};
    for (const auto& at : places) {
        OrvikPicture ours = pic.Copy();
        wxImage theirs = img.Copy();
        ours.Paste(patch, at[0], at[1]);
        theirs.Paste(ToWxImage(patch), at[0], at[1]);
        ExpectSame(ours, theirs, wxString::Format("paste at %d, %d", at[0], at[1]).c_str());
    }
}

TEST(PictureWx, CopiesBetweenTheTypesKeepEveryPixel)
{
    const OrvikPicture pic = Seeded(17, 9, 3);
    const wxImage img = ToWxImage(pic);
    ExpectSame(pic, img, "to wxImage");
    EXPECT_NE(img.GetData(), pic.GetData());  // a copy, not a view of the model's buffer
    const OrvikPicture back = FromWxImage(img);
    EXPECT_TRUE(Bytes(back) == Bytes(pic));
    EXPECT_EQ(back.GetWidth(), 17);

    EXPECT_FALSE(ToWxImage(OrvikPicture()).IsOk());
    EXPECT_FALSE(FromWxImage(wxImage()).IsOk());
    EXPECT_FALSE(ToWxBitmap(OrvikPicture()).IsOk());
}
