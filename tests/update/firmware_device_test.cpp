// The firmware dialog's checks and ThreadUpdateFW against the simulated scanner: model and version
// checks on the device's identity, a write that changes the version the device reports, and a
// refused write reported as a failure.
#include <gtest/gtest.h>

#include "../device/sim_fixture.h"
#include "update/update.h"
#include "update_fixture.h"

namespace {

class FirmwareDeviceTest : public devtest::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ThreadUpdateFW::s_nSettleMs = 0;
    }
    void TearDown() override
    {
        ThreadUpdateFW::s_nSettleMs = -1;
        SimTest::TearDown();
    }

    // Runs the write thread to its end, as the dialog does.
    bool Write(OrvikScanner& s, const std::vector<uint8_t>& image, const std::string& path)
    {
        FirmwareWriteState state;
        auto* t = new ThreadUpdateFW(&s, image, path, &state);
        t->Start();
        EXPECT_TRUE(WaitFor([&] { return state.bFinished.load() != 0; }));
        EXPECT_EQ(state.nProgress.load(), 100);
        return state.bSucceeded.load() != 0;
    }
};

TEST_F(FirmwareDeviceTest, ChecksAndWriteOnTheSimulatedScanner)
{
    OrvikScanner& s = Open("model=64\nfirmware=1.23\n");
    ASSERT_EQ(g_nModelCode, 64);
    ASSERT_EQ(s.m_strVersion, "1.23");

    struct Case {
        const char* name;
        int model;
        const char* version;
        FirmwareCheck expected;
    } cases[] = {
        {"newer, same model", 64, "1.24", FirmwareCheck::Ok},
        {"same version", 64, "1.23", FirmwareCheck::Ok},
        {"model 61 on a 64", 61, "1.30", FirmwareCheck::Ok},
        {"model 70 on a 64", 70, "1.30", FirmwareCheck::WrongModel},
        {"older", 64, "1.19", FirmwareCheck::Older},
    };
    std::vector<uint8_t> image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / (std::string("fw ") + c.name + ".bin");
        qtest::WriteFile(path, updtest::FirmwareImage(c.model, c.version));
        EXPECT_EQ(CheckFirmwareFile(wxString::FromUTF8(path), s, image), c.expected);
    }
    EXPECT_EQ(CheckFirmwareFile(wxString::FromUTF8(m_dir / "absent.bin"), s, image), FirmwareCheck::OpenFailed);

    // A write of a good image: the device reports the new version afterwards.
    const std::string good = m_dir / "fw good.bin";
    qtest::WriteFile(good, updtest::FirmwareImage(64, "1.24"));
    ASSERT_EQ(CheckFirmwareFile(wxString::FromUTF8(good), s, image), FirmwareCheck::Ok);
    EXPECT_TRUE(Write(s, image, good));
    EXPECT_TRUE(s.m_bFirmwareUpdating.load());  // the status thread stops polling

    // The simulated device itself refuses an image of another model (61 passed our group rule).
    const std::string other = m_dir / "fw other.bin";
    qtest::WriteFile(other, updtest::FirmwareImage(61, "1.30"));
    ASSERT_EQ(CheckFirmwareFile(wxString::FromUTF8(other), s, image), FirmwareCheck::Ok);
    EXPECT_FALSE(Write(s, image, other));
}

TEST_F(FirmwareDeviceTest, WrittenVersionSurvivesReopen)
{
    {
        OrvikScanner& s = Open("model=64\nfirmware=1.23\n");
        std::vector<uint8_t> image;
        const std::string path = m_dir / "fw.bin";
        qtest::WriteFile(path, updtest::FirmwareImage(64, "1.31"));
        ASSERT_EQ(CheckFirmwareFile(wxString::FromUTF8(path), s, image), FirmwareCheck::Ok);
        EXPECT_TRUE(Write(s, image, path));
        m_scanner.reset();
    }
    OrvikScanner& s = Open("model=64\nfirmware=1.23\n");
    EXPECT_EQ(s.m_strVersion, "1.31");
}

}  // namespace
