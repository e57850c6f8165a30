// quorin-cli prescan against the simulated scanner: the frame moved to, the crop found, the preview
// size, the tables left; bad overrides and a failing device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "test_util.h"

namespace {

class PrescanCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        m_config = m_dir / "sim.ini";
        m_control = m_dir / "control.ini";
        setenv("QUORIN_SIM_CONFIG", m_config.c_str(), 1);
        qtest::WriteFile(m_config, "instant=1\nscene_size=384\ndust=0\ncontrol=" + m_control + "\nstate_file=" +
                                       (m_dir / "state.ini") + "\n");
    }
    void TearDown() override { unsetenv("QUORIN_SIM_CONFIG"); }
    static int Field(const std::string& json, const std::string& name)
    {
        std::smatch m;
        const std::regex re("\"" + name + "\": (-?[0-9]+)");
        return std::regex_search(json, m, re) ? std::stoi(m[1]) : -1;
    }
    qtest::TempDir m_dir;
    std::string m_config, m_control;
};

TEST_F(PrescanCli, PrescansTheGivenFrameAndPrintsItsCrop)
{
    const qtest::RunResult r = qtest::RunProgram(
        {"quorin-cli", "prescan", "--frame", "2", "--set", "PrescanDPI_0=150", "--set", "AutoContrast_0=0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Field(r.out, "frame"), 2);
    EXPECT_EQ(Field(r.out, "prescan_dpi"), 150);
    EXPECT_EQ(Field(r.out, "width"), 240);
    EXPECT_EQ(Field(r.out, "height"), 165);
    // The simulator's 36 x 24 mm window centred in its 1.6 x 1.1 inch area, at 150 dpi.
    EXPECT_NEAR(Field(r.out, "left"), (1.6 - 36 / 25.4) / 2 * 150, 4);
    EXPECT_NEAR(Field(r.out, "bottom"), ((1.1 - 24 / 25.4) / 2 + 24 / 25.4) * 150 - 1, 4);
    EXPECT_NE(r.err.find("100%"), std::string::npos);  // the progress bar reached its end
    // The tables of frame index 1 stay in the working folder for the scan; the raw files are gone.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\"work_dir\": \"([^\"]+)\"")));
    EXPECT_TRUE(qtest::FileExists(m[1].str() + "gammacurve_1_0.tab"));
    EXPECT_TRUE(qtest::FileExists(m[1].str() + "preview_info.txt"));
    EXPECT_FALSE(qtest::FileExists(m[1].str() + "preview_final.raw"));
}

TEST_F(PrescanCli, BadOverridesAndDeviceErrorsFail)
{
    qtest::RunResult r = qtest::RunProgram({"quorin-cli", "prescan", "--set", "NoSuchKey=1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown setting: NoSuchKey"), std::string::npos);
    r = qtest::RunProgram({"quorin-cli", "prescan", "--set", "PrescanDPI_0"});
    EXPECT_EQ(r.exitCode, 2);

    // The device message comes in the user's language: English under the C locale.
    setenv("LC_ALL", "C", 1);
    qtest::WriteFile(m_control, "seq=1\nscan_error=0x92001\n");
    r = qtest::RunProgram({"quorin-cli", "prescan", "--set", "PrescanDPI_0=150", "--quiet"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No film holder is inserted."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the prescan failed"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
