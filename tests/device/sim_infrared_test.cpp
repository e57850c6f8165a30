// The simulated scanner's infrared plane read by the infrared-area search: clear film lies inside the
// band the search counts as film, so the whole picture window is found, not a fragment of it.
#include "imageproc/dust_removal.h"
#include "imageproc/ip_common.h"
#include "sim_fixture.h"

using devtest::SimTest;

namespace {
class SimInfraredTest : public SimTest {
protected:
    void TearDown() override
    {
        RawGeometry() = IPRawGeometryT{};
        IsdrResetState();
        SimTest::TearDown();
    }
};
}  // namespace

TEST_F(SimInfraredTest, InfraredCropFindsTheWholeWindowOfASlide)
{
    for (const char* film : {"positive", "negative"}) {
        SCOPED_TRACE(film);
        m_scanner.reset();
        Open(std::string("noise=1\ndust=40\nfilm=") + film);
        // The whole holder area at 150 dpi: the opaque mount around a 36 x 24 mm window.
        const int dpi = 150;
        ASSERT_TRUE(ScanArea(dpi, kFormatRGBI16, 0, 0, 1.6f, 1.1f, "ir"));
        const int w = m_scanner->m_nWidth, h = m_scanner->m_nHeight;
        RawGeometry().width = w;
        RawGeometry().height = h;
        RawGeometry().bits = 16;
        g_nIsdrFilmClass = std::string(film) == "negative" ? 2 : 1;
        const IPCropRecord crop =
            ScanIrCrop((m_dir / "ir_sdkRGB.raw").c_str(), (m_dir / "ir_sdkIR.raw").c_str(), 0);
        // The window in pixels, and the search's rectangle: the window moved in by 3 % a side.
        const double winL = (1.6 - 36.0 / 25.4) / 2 * dpi, winR = winL + 36.0 / 25.4 * dpi;
        const double winT = (1.1 - 24.0 / 25.4) / 2 * dpi, winB = winT + 24.0 / 25.4 * dpi;
        const double inX = (winR - winL) * 0.03 + 3, inY = (winB - winT) * 0.03 + 3;
        EXPECT_GE(crop.rect.left, winL);
        EXPECT_LE(crop.rect.left, winL + inX);
        EXPECT_LE(crop.rect.right, winR);
        EXPECT_GE(crop.rect.right, winR - inX);
        EXPECT_GE(crop.rect.top, winT);
        EXPECT_LE(crop.rect.top, winT + inY);
        EXPECT_LE(crop.rect.bottom, winB);
        EXPECT_GE(crop.rect.bottom, winB - inY);
        EXPECT_LT(crop.rect.right, w - 1);
        EXPECT_LT(crop.rect.bottom, h - 1);
    }
}
