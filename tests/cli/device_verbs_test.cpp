// quorin-cli device verbs against the simulated scanner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_util.h"

namespace {

// Each case gets its own simulated-scanner configuration in a temporary folder, found through
// QUORIN_SIM_CONFIG. Configure rewrites that whole file with the fixed keys plus any extra lines,
// so keys from an earlier call are dropped.
class DeviceVerbs : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        m_config = m_dir / "sim.ini";
        m_control = m_dir / "control.ini";
        // Overwrite is on so a value left by another suite is replaced. TearDown removes both
        // variables so later suites do not inherit them.
        setenv("QUORIN_SIM_CONFIG", m_config.c_str(), 1);
        setenv("LC_ALL", "C", 1);  // the messages in English
        Configure();
    }
    void TearDown() override
    {
        unsetenv("QUORIN_SIM_CONFIG");
        unsetenv("LC_ALL");
    }
    void Configure(const std::string& extra = std::string())
    {
        // The state file lets a later run see where an earlier one left the holder, which
        // HolderVerbs relies on. The control file lets a case inject a fault such as an open tray.
        qtest::WriteFile(m_config, "instant=1\nscene_size=384\ncontrol=" + m_control + "\nstate_file=" +
                                       (m_dir / "state.ini") + "\n" + extra);
    }
    qtest::RunResult Cli(std::vector<std::string> args)
    {
        // Prepends the program name and the device verb.
        args.insert(args.begin(), {"quorin-cli", "device"});
        return qtest::RunProgram(args);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    qtest::TempDir m_dir;
    std::string m_config, m_control;
};

TEST_F(DeviceVerbs, InfoReportsTheIdentity)
{
    auto r = Cli({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The default configuration reports model code 77.
    EXPECT_TRUE(Has(r.out, "\"model_code\": 77")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"version\": \"1.05\""));
    EXPECT_TRUE(Has(r.out, "\"resolutions\": [300, 600, 1200, 3600, 4800, 7200]"));
    EXPECT_TRUE(Has(r.out, "\"function_info\": [19, "));
    // A model key in the configuration overrides the default.
    Configure("model=81");
    r = Cli({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"model_code\": 81"));
}

// --simulate picks the simulated scanner's model and holder over its configuration file; the
// choice saved in the window is used when no option or QUORIN_SIMULATE gives one; nonsense and a
// SANE device beside it are refused as command-line errors.
TEST_F(DeviceVerbs, SimulateChoosesTheModelAndHolder)
{
    Configure("model=81\nholder=slide");
    // --simulate with model and holder overrides both the file's model 81 and its slide holder.
    auto r = Cli({"info", "--simulate", "64:strip"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"model_code\": 64")) << r.out;
    r = Cli({"status", "--simulate", "44"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"holder_kind\": 1")) << r.out;  // the file's slide holder stays
    // The "--simulate=value" form is accepted as well, and the strip holder replaces the file's
    // slide.
    r = Cli({"status", "--simulate=64:strip"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Has(r.out, "\"holder_kind\": 1")) << r.out;

    // The window's choice, in the global settings file.
    r = Cli({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"model_code\": 81")) << r.out;
    std::string value;  // the settings files keep each character as its code in three digits and 000
    for (char c : std::string("88:strip"))
        value += (c < 100 ? "0" : "") + std::to_string(static_cast<int>(c)) + "000";
    // The saved choice goes into the global settings file under the folder named by XDG_DATA_HOME.
    qtest::WriteFile(std::string(getenv("XDG_DATA_HOME")) + "/Quorin/setup_1.00.xml",
                     "<?xml version=\"1.0\"?>\n<root>\n    <SimulatedScanner Value=\"" + value + "\"/>\n</root>\n");
    r = Cli({"info"});
    EXPECT_TRUE(Has(r.out, "\"model_code\": 88")) << r.out;
    // An explicit option still wins over the saved choice.
    r = Cli({"info", "--simulate", "44"});
    EXPECT_TRUE(Has(r.out, "\"model_code\": 44")) << r.out;

    // Each malformed value is a command-line error (exit 2) whose message names --simulate.
    for (const char* bad : {"", "0", "77:tray", "x77", "123456", "64:", "-1"}) {
        r = Cli({"info", "--simulate", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(Has(r.err, "--simulate")) << r.err;
    }
    r = Cli({"info", "--simulate", "64", "--device", "sane:test:0"});
    // --simulate and --device together are refused before any scanner is opened.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.err, "cannot be combined")) << r.err;
}

TEST_F(DeviceVerbs, HolderVerbs)
{
    Configure("frames=4");
    auto r = Cli({"move", "--to", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With frames=4, --to 3 reports frame_index 2: --to counts from 1 and frame_index from 0.
    EXPECT_TRUE(Has(r.out, "\"frame_index\": 2")) << r.out;
    r = Cli({"status"});  // the holder stays where it was left
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"frame_index\": 2")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"ready\": 1"));
    EXPECT_TRUE(Has(r.out, "\"last_frame\": 0"));
    r = Cli({"next"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // frame_index 3 is frame 4, the last, so the next "next" has nowhere to go.
    EXPECT_TRUE(Has(r.out, "\"frame_index\": 3")) << r.out;
    r = Cli({"next"});  // no frame beyond the last
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "FilmNext failed")) << r.err;
    r = Cli({"prev"});
    EXPECT_TRUE(Has(r.out, "\"frame_index\": 2")) << r.out;
    r = Cli({"reset"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // reset returns the holder to the first frame.
    EXPECT_TRUE(Has(r.out, "\"frame_index\": 0")) << r.out;
    // Past the holder's end: the move stops at its last frame and says so (no device error).
    r = Cli({"move", "--to", "9"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "the holder has no frame 9: its last frame is 4")) << r.err;
    EXPECT_FALSE(Has(r.err, "Error Moving.")) << r.err;
    EXPECT_TRUE(Has(r.out, "\"frame_index\": 3")) << r.out;
    // At the last frame, a frame further on is refused before anything moves.
    r = Cli({"move", "--to", "6"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "the holder has no frame 6: its last frame is 4")) << r.err;
    EXPECT_EQ(r.out.find("\"frame_index\""), std::string::npos) << r.out;
    // Calibrate and focus only need to succeed against the simulator.
    for (const char* verb : {"calibrate", "focus"}) {
        r = Cli({verb});
        EXPECT_EQ(r.exitCode, 0) << verb << r.err;
    }
    // After eject the status reports no holder inserted.
    r = Cli({"eject"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"holder_inserted\": 0")) << r.out;
}

TEST_F(DeviceVerbs, ScanInEveryFormat)
{
    struct Case {
        int format;
        size_t rgbBytes, irBytes;
    } cases[] = {{3, 3, 0}, {7, 6, 0}, {8, 3, 1}, {12, 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string stem = m_dir / ("f" + std::to_string(c.format));
        auto r = Cli({"scan", "--dpi", "200", "--format", std::to_string(c.format), "--area", "0.1,0.2,0.6,0.5", "--out", stem});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The expected size equals the area's spans times the dpi: (0.6 − 0.1) × 200 = 100 wide
        // and (0.5 − 0.2) × 200 = 60 high.
        EXPECT_TRUE(Has(r.out, "\"width\": 100, \"height\": 60")) << r.out;
        // Output names are the --out stem plus _sdkRGB.raw and, for formats with infrared,
        // _sdkIR.raw.
        EXPECT_EQ(qtest::ReadBytes(stem + "_sdkRGB.raw").size(), 100u * 60 * c.rgbBytes);
        EXPECT_EQ(qtest::FileExists(stem + "_sdkIR.raw"), c.irBytes != 0);
        if (c.irBytes) {
            EXPECT_EQ(qtest::ReadBytes(stem + "_sdkIR.raw").size(), 100u * 60 * c.irBytes);
        }
    }
    // The whole area by default.
    auto r = Cli({"scan", "--dpi", "100", "--format", "3", "--out", m_dir / "full"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"width\": 160, \"height\": 110")) << r.out;
}

TEST_F(DeviceVerbs, BottomUpScansAreWrittenTopDown)
{
    // Model 72 with bottom_up=0 gives a top-down reference scan. The default model 72 scan then
    // reports "reversed": 1, and its files must match the reference byte for byte.
    Configure("model=72\nbottom_up=0");
    ASSERT_EQ(Cli({"scan", "--dpi", "100", "--format", "8", "--out", m_dir / "down"}).exitCode, 0);
    Configure("model=72");
    auto r = Cli({"scan", "--dpi", "100", "--format", "8", "--out", m_dir / "up"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"reversed\": 1"));
    EXPECT_EQ(qtest::ReadBytes(m_dir / "up_sdkRGB.raw"), qtest::ReadBytes(m_dir / "down_sdkRGB.raw"));
    EXPECT_EQ(qtest::ReadBytes(m_dir / "up_sdkIR.raw"), qtest::ReadBytes(m_dir / "down_sdkIR.raw"));
}

TEST_F(DeviceVerbs, BadInputAndFaults)
{
    const std::string out = m_dir / "x";
    // Code 2 marks a malformed command line; code 1 marks a failure while running, such as a
    // missing output folder.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* error;
    } cases[] = {
        {{"scan", "--dpi", "100", "--format", "5", "--out", out}, 2, "--format must be 3, 7, 8 or 12"},
        {{"scan", "--dpi", "0", "--format", "3", "--out", out}, 2, "--dpi must be between"},
        {{"scan", "--dpi", "100", "--format", "3"}, 2, "missing option --out"},
        {{"scan", "--dpi", "100", "--format", "3", "--area", "1,1,0.5,2", "--out", out}, 2, "right must exceed left"},
        {{"scan", "--dpi", "100", "--format", "3", "--area", "0,0,x,1", "--out", out}, 2, "not a number"},
        {{"scan", "--dpi", "100", "--format", "3", "--out", m_dir / "nofolder/x"}, 1, "no such folder"},
        {{"move"}, 2, "missing option --to"},
    };
    for (const Case& c : cases) {
        auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.error;
        EXPECT_TRUE(Has(r.err, c.error)) << r.err;
    }
    // The control file opens the tray cover, so the scan fails before any output file is written.
    qtest::WriteFile(m_control, "tray_open=1\n");
    auto r = Cli({"scan", "--dpi", "100", "--format", "3", "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    // Device messages are texts of the language tables (English under the C locale), never their keys.
    EXPECT_TRUE(Has(r.err, "The tray cover is open.")) << r.err;
    EXPECT_FALSE(Has(r.err, "ScanError_TrayCover_Open")) << r.err;
    EXPECT_FALSE(qtest::FileExists(out + "_sdkRGB.raw"));

    Configure("never_ready=1");
    // never_ready keeps the scanner busy, and the short timeout keeps the case quick.
    r = Cli({"status", "--timeout-ms", "200"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "The scanner was not found.")) << r.err;
    EXPECT_FALSE(Has(r.err, "Dialog_Init_ErrorMsg")) << r.err;

    // With no scanner at all, info fails with exit code 1.
    Configure("no_scanner=1");
    r = Cli({"info"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "no scanner found")) << r.err;
}

}  // namespace
