// A viewer (and rulers) in a test window over one generated frame record, with helpers that send
// the viewer mouse and key events as a person would produce them.
#pragma once

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>

#include <memory>
#include <vector>

#include "app/globals.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/image_process.h"
#include "settings/settings.h"
#include "test_util.h"
#include "ui/viewer.h"
#include "ui_support.h"

namespace viewertest {

// RGB bytes of a small landscape (sky, sun, hills): easy to read in a screenshot.
inline std::vector<uint8_t> Landscape(int w, int h)
{
    // Sized as size_t before multiplying so large pictures cannot overflow int; pixels are stored
    // row by row, three bytes (red, green, blue) each.
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &v[(static_cast<size_t>(y) * w + x) * 3];
            // The hill line sits at 3/5 of the height, plus a sawtooth of period 97 pixels
            // spanning about h/8, plus a jitter of 0 to 2 pixels; for h = 160 and x = 0 it is 96 +
            // (-10) + 0 = 86.
            const int hill = h * 3 / 5 + static_cast<int>(h / 8.0 * ((x % 97) / 97.0 - 0.5)) + (x * 7 % 13) / 6;
            const int dx = x - w * 3 / 4, dy = y - h / 4;
            // The sun is a disc of radius h/8 around (3w/4, h/4), tested first so it covers sky
            // and hills; for 240 x 160 that is radius 20 around (180, 40).
            if (dx * dx + dy * dy < (h / 8) * (h / 8)) {
                p[0] = 250, p[1] = 200, p[2] = 60;
            } else if (y > hill) {
                // Below the hill line: ground whose red and green repeat every 40 columns and 50
                // rows, so edges and scrolling show in a screenshot.
                p[0] = 40 + (x * 3 % 40), p[1] = 120 + (y % 50), p[2] = 60;
            } else {
                // Sky: red and green grow from top to bottom (red 110 towards 190, green 160
                // towards 220) while blue stays 235.
                p[0] = static_cast<uint8_t>(110 + y * 80 / h), p[1] = static_cast<uint8_t>(160 + y * 60 / h), p[2] = 235;
            }
        }
    }
    return v;
}

class ViewerTest : public testing::Test {
protected:
    // At zoom 1 the 240 x 160 picture fits inside the 400 x 260 viewer with room to spare, so
    // points past kW or kH in window coordinates lie off the picture.
    static constexpr int kW = 240, kH = 160;

    void SetUp() override
    {
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        // Settings, image state, program state and analysis are reset first so nothing left by an
        // earlier test leaks into this one.
        ResetSettings();
        ResetImageState();
        ResetProgramState();
        IPResetAnalysis();
        // The working folder is the test's own temporary folder, with a trailing slash because
        // file names are appended to it.
        g_strWorkDir = wxString::FromUTF8(dir.path().c_str()) + "/";
        // Callbacks set by an earlier test are dropped; tests that count hook calls set their own
        // after SetUp.
        ViewerHooks() = OrvikViewerHooks{};
        // Crop editing is switched on here; a test that needs it off clears it itself.
        g_bCropEditing = 1;
        // The landscape bytes are written into the working folder before any frame record exists,
        // so each MakeFrame finds the file already in place.
        qtest::WriteFile(dir / "preview_sdkRGB.tem", Landscape(kW, kH));
        top = new wxFrame(nullptr, wxID_ANY, "viewer test", wxPoint(20, 20), wxSize(480, 380));
        panel = new wxPanel(top);
        // The viewer's client coordinates are what every Mouse, Click and Drag call below uses;
        // the scroll bars sit just right of and below it.
        viewer = new OrvikViewer(panel, wxID_ANY, wxPoint(30, 30), wxSize(400, 260));
        hbar = new wxScrollBar(panel, wxID_ANY, wxPoint(30, 292), wxSize(400, 16), wxSB_HORIZONTAL);
        vbar = new wxScrollBar(panel, wxID_ANY, wxPoint(432, 30), wxSize(16, 260), wxSB_VERTICAL);
        // With the bars linked, the viewer's scroll offsets follow their thumb positions.
        viewer->SetScrollBars(hbar, vbar);
        top->Show();
        // Events are pumped so the frame is shown and sized before any test sends events.
        uitest::Pump(30);
    }
    void TearDown() override
    {
        // top is still null when SetUp skipped for lack of a display; destroying the frame also
        // destroys the panel, viewer and bars.
        if (top)
            top->Destroy();
        // The pump lets the pending destroy run before the global state is reset.
        uitest::Pump(10);
        ViewerHooks() = OrvikViewerHooks{};
        ResetImageState();
        ResetSettings();
        ResetProgramState();
    }

    // A frame record made current, with the given crops (left, top, right, bottom) replacing the
    // default one; none given keeps the default crop over the whole picture.
    OrvikImage* MakeFrame(const std::vector<OrvikCropBox>& crops = {})
    {
        auto f = std::make_unique<OrvikImage>(kW, kH, 300);
        f->LoadPreview(kW, kH, "xxxx.raw", 8, false);
        // The record starts with one default crop: the first given crop overwrites it and each
        // further one is appended, so crops[i] ends up at index i.
        for (size_t i = 0; i < crops.size(); ++i) {
            if (i > 0)
                f->m_lstSelections.push_back(std::make_unique<OrvikSelection>(kW, kH, 300));
            OrvikSelection& s = *f->m_lstSelections[i];
            s.m_nLeft = crops[i].left, s.m_nTop = crops[i].top, s.m_nRight = crops[i].right, s.m_nBottom = crops[i].bottom;
        }
        // Called once, after all rectangles are set, and before the frame is handed to the global
        // list.
        f->UpdateSelectionPictures(-1);
        g_lstFrames.push_back(std::move(f));
        // The new frame is appended and made current, so a second MakeFrame in one test makes
        // frame 1 current while frame 0 stays in the list.
        g_nCurrentFrame = static_cast<int32_t>(g_lstFrames.size()) - 1;
        viewer->Redraw();
        uitest::Pump(10);
        // The returned pointer is owned by g_lstFrames, not by the caller.
        return g_lstFrames.back().get();
    }

    static OrvikCropBox Box(const OrvikSelection& s) { return {s.m_nLeft, s.m_nTop, s.m_nRight, s.m_nBottom}; }

    void Mouse(wxWindow* w, wxEventType type, wxPoint at, bool leftDown) { uitest::Mouse(w, type, at, leftDown); }
    // Press at `from`, move in a few steps to `to`, release there (window coordinates).
    void Drag(wxWindow* w, wxPoint from, wxPoint to)
    {
        uitest::Drag(w, from, to);
        // Pumping after the drag lets any work the release queued run before the test checks the
        // record.
        uitest::Pump(5);
    }
    void Click(wxWindow* w, wxPoint at)
    {
        Mouse(w, wxEVT_LEFT_DOWN, at, true);
        Mouse(w, wxEVT_LEFT_UP, at, false);
    }
    void Key(int code)
    {
        // The char event carries the same value as key code and Unicode character and is processed
        // at once by the viewer's own handler, without needing keyboard focus.
        wxKeyEvent ev(wxEVT_CHAR);
        ev.m_keyCode = code;
        ev.m_uniChar = code;
        ev.SetEventObject(viewer);
        viewer->GetEventHandler()->ProcessEvent(ev);
    }
    std::vector<std::string> History(const OrvikImage& f)
    {
        std::vector<std::string> names;
        // Edit class names in the order the record lists them.
        for (const auto& e : f.m_lstEdits)
            names.push_back(e->ClassName());
        return names;
    }

    // A member, so the temporary folder exists before SetUp builds the working folder path from
    // it.
    qtest::TempDir dir;
    wxFrame* top = nullptr;
    wxPanel* panel = nullptr;
    OrvikViewer* viewer = nullptr;
    wxScrollBar* hbar = nullptr;
    wxScrollBar* vbar = nullptr;
};

}  // namespace viewertest

// Lets EXPECT_EQ and the << in test messages print a box as (left,top,right,bottom).
inline std::ostream& operator<<(std::ostream& os, const OrvikCropBox& b)
{
    return os << "(" << b.left << "," << b.top << "," << b.right << "," << b.bottom << ")";
}
