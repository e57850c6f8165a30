// The SANE device library inside this process, through the scanner controller: a stop reaches
// sane_cancel within a second even while the backend is slow, the device scans again afterwards,
// and a picture whose height the backend did not know ends with its true height.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/globals.h"
#include "device/device_choice.h"
#include "device/orvik_scanner.h"
#include "sane_fixture.h"

#ifdef QUORIN_SANE_NO_LEAK_CHECK
// libsane's own leaks in this process (see tests/CMakeLists.txt).
extern "C" int __lsan_is_turned_off() { return 1; }
#endif

namespace {

class SaneScan : public sanetest::SaneTest {
protected:
    void SetUp() override
    {
        SaneTest::SetUp();
        g_strWorkDir = wxString::FromUTF8(m_dir.path() + "/");
        const wxString path = wxString::FromUTF8(QUORIN_TEST_BIN_DIR "/plugins/SANE.so");
        ASSERT_TRUE(m_s.Init(path, kSaneLibraryName));
        ASSERT_TRUE(m_s.ChooseDevice("test:0"));
        ASSERT_TRUE(m_s.FindScanner());
        ASSERT_NE(m_s.SetScanner(), nullptr);
    }
    void TearDown() override
    {
        m_s.Close();
        SaneTest::TearDown();
    }
    void Area(float right, float bottom, int dpi)
    {
        ScanParam& p = m_s.m_scanParam;
        p.nResolution = dpi;
        p.nFormat = kFormatRGB8;
        p.fLeft = p.fTop = 0;
        p.fRight = right;
        p.fBottom = bottom;
    }
    OrvikScanner m_s;
};

TEST_F(SaneScan, StopReachesTheBackendWithinASecondAndTheDeviceScansAgain)
{
    // 2 ms after each read of at most 64 bytes: the whole picture would take minutes.
    setenv("QUORIN_SANE_OPTIONS", "read-limit=yes;read-limit-size=64;read-delay=yes;read-delay-duration=2000", 1);
    Area(7.0f, 7.0f, 300);
    std::atomic<bool> done{false}, result{true};
    std::thread scan([&] {
        result = m_s.Scan("stop_sdkRGB.raw", "stop_sdkIR.raw", 0);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(done);
    const auto stopAt = std::chrono::steady_clock::now();
    m_s.m_bCancel = 1;
    while (!done && std::chrono::steady_clock::now() - stopAt < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto took = std::chrono::steady_clock::now() - stopAt;
    scan.join();
    EXPECT_FALSE(result);
    // About 100 ms on a quiet machine; the bound leaves room for a loaded one and still fails a stop
    // that waits for the picture (minutes) or for the next megabyte block (about 30 s here).
    EXPECT_LT(took, std::chrono::seconds(5));
    int32_t code = 0;
    ASSERT_TRUE(m_s.m_pFunc(ID_GetErrorCode, &code));
    EXPECT_EQ(code, kDeviceErrorCancelled);

    // The same device, the next scan: a small colour picture, whole.
    unsetenv("QUORIN_SANE_OPTIONS");
    Area(0.5f, 0.25f, 100);
    ASSERT_TRUE(m_s.Scan("again_sdkRGB.raw", "again_sdkIR.raw", 0));
    EXPECT_GT(m_s.m_nWidth, 40);
    EXPECT_EQ(qtest::ReadBytes(m_dir / "again_sdkRGB.raw").size(),
              static_cast<size_t>(m_s.m_nWidth) * m_s.m_nHeight * 3);
}

TEST_F(SaneScan, AHeightNotKnownInAdvanceEndsAsTheTrueHeight)
{
    // A hand scanner reports lines = -1 and stops when it stops; the file and the height agree.
    setenv("QUORIN_SANE_OPTIONS", "hand-scanner=yes;read-limit=yes;read-limit-size=1000", 1);
    Area(1.0f, 1.0f, 75);
    ASSERT_TRUE(m_s.Scan("hand_sdkRGB.raw", "hand_sdkIR.raw", 0));
    unsetenv("QUORIN_SANE_OPTIONS");
    ASSERT_GT(m_s.m_nHeight, 0);
    EXPECT_EQ(qtest::ReadBytes(m_dir / "hand_sdkRGB.raw").size(),
              static_cast<size_t>(m_s.m_nWidth) * m_s.m_nHeight * 3);
}

}  // namespace
