// The main window built in the test process on a SANE scanner: the tests' film backend through the
// real libsane. The window names the scanner the backend reports and offers the menu items of what
// the backend can do, and nothing more.
#include <wx/stattext.h>

#include <filesystem>

#include "device/device_hooks.h"
#include "main_support.h"
#include "ui/dialog_about.h"

namespace maintest {
namespace {

class SaneMainTest : public MainFrameTest {
protected:
    void SetUp() override
    {
#if !defined(QUORIN_SANE_BACKEND_DIR)
        GTEST_SKIP() << "built without the SANE device library";
#elif defined(QUORIN_SANITIZED_BUILD)
        // libsane keeps what it allocates at sane_init after the device library that loaded it is
        // unloaded, where no leak suppression can name it; the SANE tests cover these paths there.
        GTEST_SKIP() << "libsane in the test process under the leak checker";
#else
        MainFrameTest::SetUp();
        if (IsSkipped())
            return;
        config = home + "/sane.d";
        std::filesystem::create_directories(config);
        qtest::WriteFile(config + "/dll.conf", "quorinfilm\n");
        setenv("SANE_CONFIG_DIR", config.c_str(), 1);
        setenv("LD_LIBRARY_PATH", QUORIN_SANE_BACKEND_DIR, 1);
        setenv("QUORIN_DEVICE", "sane:quorinfilm:0", 1);
#endif
    }
    void TearDown() override
    {
        MainFrameTest::TearDown();
        for (const char* name : {"SANE_CONFIG_DIR", "LD_LIBRARY_PATH", "QUORIN_DEVICE"})
            unsetenv(name);
    }
    std::string config;
};

std::vector<std::string> Texts(wxWindow* window)
{
    std::vector<std::string> out;
    for (wxWindow* child : window->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            out.push_back(text->GetLabel().utf8_string());
    return out;
}

TEST_F(SaneMainTest, TheWindowNamesTheScannerAndOffersOnlyWhatItCanDo)
{
    struct Case {
        const char* features;
        std::vector<int> present, absent;
    } cases[] = {
        // Frames, eject and focus: the whole-holder items and the focus item.
        {"infrared,frame,eject,focus", {1101, 1102, 1201, 1202, 1204, 1301}, {1103, 1107, 1203}},
        // Frames without eject: ranges and lists instead of the whole holder.
        {"frame", {1101, 1103, 1107, 1201, 1202, 1203}, {1102, 1204, 1301}},
        // A plain film scanner: the current frame only, no focus.
        {"none", {1101, 1201}, {1102, 1103, 1107, 1202, 1203, 1204, 1301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        qtest::WriteFile(config + "/quorinfilm.conf", std::string("features ") + c.features + "\n");
        OpenMain();
        ASSERT_TRUE(g_pScanner && g_pScanner->m_bReady);
        EXPECT_EQ(g_nModelCode, 100);
        for (int id : c.present)
            EXPECT_NE(Item(id), nullptr) << id;
        for (int id : c.absent)
            EXPECT_EQ(Item(id), nullptr) << id;
        // The About box names the scanner: the backend's vendor and model.
        {
            OrvikDialogAbout about(main);
            const std::vector<std::string> texts = Texts(&about);
            EXPECT_NE(std::find(texts.begin(), texts.end(), "Quorin Film test"), texts.end())
                << testing::PrintToString(texts);
        }
        CloseMain();
    }
}

// A scanner that another program holds: the first tick says so, not that no scanner was found, and
// the window closes.
TEST_F(SaneMainTest, AScannerInUseIsReportedAtTheStart)
{
    qtest::WriteFile(config + "/quorinfilm.conf", "open-fault busy\n");
    uitest::BoxRecorder boxes;
    OpenMain();
    uitest::Pump(30);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, DeviceText("ScanError_DeviceBusy").utf8_string());
    EXPECT_EQ(OrvikMain::g_pMain, nullptr);
    main = nullptr;
}

}  // namespace
}  // namespace maintest
