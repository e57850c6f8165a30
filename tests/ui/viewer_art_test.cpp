// The program's pictures: every picture listed in res/ART.txt loads at the button sizes, the six
// cursors load with their hot spots, and a missing picture gives the visible stand-in, not a crash.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/textfile.h>

#include "test_util.h"
#include "ui/art.h"
#include "ui/viewer.h"
#include "ui_support.h"

namespace {

// The names of ART.txt: "<name>.svg<TAB>use" lines and the ".cur" lines.
void ReadArtList(std::vector<wxString>& svgs, std::vector<wxString>& curs)
{
    wxTextFile list("res/ART.txt");
    ASSERT_TRUE(list.Open());
    for (wxString line = list.GetFirstLine(); !list.Eof(); line = list.GetNextLine()) {
        const wxString file = line.BeforeFirst('\t').Trim();
        if (file.EndsWith(".svg"))
            svgs.push_back(file.BeforeLast('.'));
        else if (file.EndsWith(".cur"))
            curs.push_back(file);
    }
}

// Share of pure magenta pixels: the stand-in is mostly magenta, no real picture has any.
double MagentaShare(const wxBitmap& bmp)
{
    const wxImage img = bmp.ConvertToImage();
    int n = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
        for (int x = 0; x < img.GetWidth(); ++x)
            n += img.GetRed(x, y) == 255 && img.GetGreen(x, y) == 0 && img.GetBlue(x, y) == 255;
    return static_cast<double>(n) / (img.GetWidth() * img.GetHeight());
}

TEST(ProgramArt, EveryPictureLoadsAndAMissingOneShowsTheStandIn)
{
    if (!uitest::HaveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    std::vector<wxString> svgs, curs;
    ReadArtList(svgs, curs);
    ASSERT_GE(svgs.size(), 29u);
    ASSERT_EQ(curs.size(), 6u);
    for (const wxString& name : svgs) {
        EXPECT_TRUE(OrvikArtExists(name)) << name;
        // The drop-down arrow is 14 x 42, every other button square.
        const std::vector<wxSize> sizes =
            name == "dropdown" ? std::vector<wxSize>{{14, 42}} : std::vector<wxSize>{{32, 32}, {42, 42}};
        for (const wxSize size : sizes) {
            const wxBitmap bmp = OrvikArt(name, size).GetBitmap(size);
            ASSERT_TRUE(bmp.IsOk()) << name;
            EXPECT_EQ(bmp.GetSize(), size) << name;
            EXPECT_EQ(MagentaShare(bmp), 0.0) << name;
            // Something is drawn, and the corners stay see-through (no grey box around a button).
            const wxImage img = bmp.ConvertToImage();
            ASSERT_TRUE(img.HasAlpha()) << name;
            int opaque = 0;
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    opaque += img.GetAlpha(x, y) > 128;
            EXPECT_GT(opaque, size.x * size.y / 40) << name;
            if (name != "quorin") {
                EXPECT_EQ(img.GetAlpha(0, 0), 0) << name;
            }
        }
    }
    // The cursors: 32 x 32 with transparency and the hot spot at the arrow tip or the centre.
    for (const wxString& file : curs) {
        wxImage img;
        ASSERT_TRUE(img.LoadFile("res/" + file, wxBITMAP_TYPE_CUR)) << file;
        EXPECT_EQ(img.GetSize(), wxSize(32, 32)) << file;
        EXPECT_TRUE(img.HasAlpha() || img.HasMask()) << file;
        const int hx = img.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X), hy = img.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y);
        if (file == "3dwarro.cur")
            EXPECT_EQ(wxPoint(hx, hy), wxPoint(2, 2));
        else
            EXPECT_EQ(wxPoint(hx, hy), wxPoint(16, 16)) << file;
        EXPECT_TRUE(OrvikArtCursor(file, wxCURSOR_CROSS).IsOk());
    }

    // The main window's icon file: three sizes with transparent corners and an opaque middle.
    const int iconSizes[] = {16, 32, 48};
    for (int index = 0; index < 3; ++index) {
        wxImage img;
        ASSERT_TRUE(img.LoadFile("res/Quorin.ico", wxBITMAP_TYPE_ICO, index));
        const int s = img.GetWidth();
        EXPECT_EQ(s, iconSizes[index]);
        ASSERT_TRUE(img.HasAlpha());
        EXPECT_EQ(img.GetAlpha(0, 0), 0);
        EXPECT_EQ(img.GetAlpha(s / 2, s / 2), 255);
    }
    EXPECT_TRUE(wxIcon("res/Quorin.ico", wxBITMAP_TYPE_ICO).IsOk());
    EXPECT_FALSE(OrvikAppIcon().IsEmpty());

    // Missing: the requested size, visibly magenta, no crash; a missing cursor falls back.
    const wxBitmap missing = OrvikArt("no_such_picture", wxSize(42, 42)).GetBitmap(wxSize(42, 42));
    ASSERT_TRUE(missing.IsOk());
    EXPECT_EQ(missing.GetSize(), wxSize(42, 42));
    EXPECT_GT(MagentaShare(missing), 0.5);
    EXPECT_FALSE(OrvikArtExists("no_such_picture"));
    EXPECT_TRUE(OrvikArtCursor("no_such.cur", wxCURSOR_SIZENS).IsOk());
    // An unreadable file is treated like a missing one.
    qtest::TempDir dir;
    const wxString saved = wxGetCwd();
    ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(dir.path()) + "/res"));
    qtest::WriteFile(dir / "res/broken.svg", std::vector<uint8_t>{'<', 's', 'v', 'g', 0, 1, 2});
    qtest::WriteFile(dir / "res/broken.cur", std::vector<uint8_t>{0, 0, 2, 0, 1, 0, 9, 9});
    ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(dir.path())));
    const wxBitmap broken = OrvikArt("broken", wxSize(32, 32)).GetBitmap(wxSize(32, 32));
    const bool cursorOk = OrvikArtCursor("broken.cur", wxCURSOR_SIZEWE).IsOk();
    // The viewer still comes up with stand-in cursors when res/ has none.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "no pictures");
    auto* viewer = new OrvikViewer(frame);
    const bool viewerCursor = viewer->CropCursor(3).IsOk();
    frame->Destroy();
    ASSERT_TRUE(wxSetWorkingDirectory(saved));
    ASSERT_TRUE(broken.IsOk());
    EXPECT_GT(MagentaShare(broken), 0.5);
    EXPECT_TRUE(cursorOk);
    EXPECT_TRUE(viewerCursor);
    uitest::Pump(10);
}

// A sheet of every picture at 42 and 32 pixels and the six cursors, for a person to look at.
TEST(ProgramArt, ScreenshotSheet)
{
    if (!uitest::HaveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    std::vector<wxString> svgs, curs;
    ReadArtList(svgs, curs);
    const int cols = 10, cell = 56;
    const int rows = static_cast<int>((svgs.size() + cols - 1) / cols);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "pictures", wxPoint(0, 0),
                              wxSize(cols * cell + 20, (2 * rows + 1) * cell + 40));
    auto* panel = new wxPanel(frame);
    panel->SetBackgroundColour(wxColour(240, 240, 240));
    for (size_t i = 0; i < svgs.size(); ++i) {
        const int c = static_cast<int>(i % cols), r = static_cast<int>(i / cols);
        new wxStaticBitmap(panel, wxID_ANY, OrvikArt(svgs[i], wxSize(42, 42)), wxPoint(10 + c * cell, 10 + r * cell));
        new wxStaticBitmap(panel, wxID_ANY, OrvikArt(svgs[i], wxSize(32, 32)),
                           wxPoint(15 + c * cell, 10 + (rows + r) * cell));
    }
    for (size_t i = 0; i < curs.size(); ++i) {
        wxImage img;
        img.LoadFile("res/" + curs[i], wxBITMAP_TYPE_CUR);
        new wxStaticBitmap(panel, wxID_ANY, wxBitmap(img), wxPoint(15 + static_cast<int>(i) * cell, 10 + 2 * rows * cell));
    }
    wxImage ico;
    ico.LoadFile("res/Quorin.ico", wxBITMAP_TYPE_ICO, 2);
    new wxStaticBitmap(panel, wxID_ANY, wxBitmap(ico), wxPoint(10 + 6 * cell, 2 * rows * cell + 2));
    new wxStaticBitmap(panel, wxID_ANY, OrvikArt("no_such_picture", wxSize(32, 32)),
                       wxPoint(15 + 7 * cell, 10 + 2 * rows * cell));
    frame->Show();
    uitest::Pump(50);
    EXPECT_TRUE(uitest::Screenshot(frame, "screenshot_art_sheet.png"));
    frame->Destroy();
    uitest::Pump(10);
}

}  // namespace
