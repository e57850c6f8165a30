// The preferences and scan-setup dialogs built inside the test process: values changed, OK, saved,
// and read back after the settings are reloaded; Reset; the rules of each page; the file-name
// example against the rule that names the scan's files; screenshots of every page.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <filesystem>

#include "adjust_input.h"
#include "app/startup.h"
#include "device/orvik_scanner.h"
#include "pipeline/file_output.h"
#include "ui/dialog_preference.h"
#include "ui/dialog_scan_setup.h"
#include "ui/main_frame.h"
#include "ui_support.h"

namespace {

OrvikScannerFacts Facts()
{
    OrvikScannerFacts f;
    f.resolution0 = 300;
    f.resolution1 = 600;
    // The centimetre sizes below depend on this being the unit the width and height are divided
    // by.
    f.opticalDpi = 1000;
    f.maxWidth = 1000;   // 2.54 cm
    f.maxHeight = 1500;  // 3.81 cm
    // hasFilmIndex must stay true for the default-numbering cases; tests that model a device
    // without a frame index clear it on a copy.
    f.filmIndex = 4;
    f.hasFilmIndex = true;
    f.modelCode = 80;
    f.gemRocAvailable = true;
    return f;
}

// Each test builds real dialogs, so the globals they read are set to one known state first and the
// film type is put back afterwards.
class PrefTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every test here opens top-level windows, so without a display the whole fixture is
        // skipped rather than failed.
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        // Model 80, the sharing edition and no host mode give the five-page preferences dialog
        // that most tests expect.
        g_nModelCode = 80;
        g_bSharingEdition = 1;
        g_bHostMode = 0;
        g_nPreferencesFilmType = 0;
        // The output folder is placed inside the fixture's folder, and the save folder gets a
        // trailing separator; the reload test later checks that the stored folder ends in "/out/".
        outDir = frames.dir / "out";
        std::filesystem::create_directories(outDir);
        g_strSaveDir = wxString::FromUTF8(outDir.c_str()) + "/";
    }
    // Only the film type is restored here; tests that change other globals such as host, scan or
    // speed mode reset them at their own end.
    void TearDown() override { g_nPreferencesFilmType = 0; }

    // Builds the preferences dialog from Facts() and runs the test body while the dialog is modal.
    // It returns the code the dialog ended with, which is OK or Cancel according to the button the
    // body clicked.
    int RunPreferences(const std::function<void(OrvikDialogPreference*)>& body)
    {
        auto* dlg = new OrvikDialogPreference(nullptr, Facts());
        const int rc = uitest::ShowModalAnd(dlg, [dlg, body] {
            // Lets the dialog finish showing and laying out before the body reads or changes its
            // controls.
            uitest::Pump(20);
            body(dlg);
        });
        // A top-level window's Destroy only schedules the deletion, so the pump afterwards lets it
        // happen before the next dialog is created.
        dlg->Destroy();
        uitest::Pump(10);
        return rc;
    }
    // Same as RunPreferences, but for the scan-setup dialog and with the caller's facts, so a test
    // can drop the frame index.
    int RunScanSetup(const OrvikScannerFacts& facts, const std::function<void(OrvikDialogScanSetup*)>& body)
    {
        auto* dlg = new OrvikDialogScanSetup(nullptr, facts);
        const int rc = uitest::ShowModalAnd(dlg, [dlg, body] {
            uitest::Pump(20);
            body(dlg);
        });
        dlg->Destroy();
        uitest::Pump(10);
        return rc;
    }

    // Kept for the fixture's lifetime; the expected labels such as "image005.jpg" and the title
    // check are compared against the texts this sets up.
    uiinput::EnglishTexts texts;
    // Supplies the folder used for output and the frame whose selection the crop test moves.
    uiinput::FrameFixture frames;
    std::string outDir;
};

// A base name with a folder part would write the scans outside the output folder: OK keeps the old
// name and says why.
TEST_F(PrefTest, BaseNameWithAFolderPartIsRefused)
{
    g_strImageName = "mine";
    g_nPreferencesFilmType = 0;
    uitest::BoxRecorder boxes;
    const int rc = RunPreferences([](OrvikDialogPreference* dlg) {
        OrvikFileNamingControls& n = *OrvikDialogPreference_ScanSetting::g_pMain->m_pNaming;
        // ChangeValue sends no text event, so the filter that stops a typed "/" never runs; this
        // is how a pasted name reaches the OK check.
        n.m_pBaseName->ChangeValue("../escape");  // as pasted: typing "/" is filtered
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    // OK still closes the dialog normally; only the base name is refused, and the single message
    // box names the rejected text.
    EXPECT_EQ(rc, OrvikDialogPreference::kResultOK);
    EXPECT_EQ(g_strImageName, "mine");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("../escape"), std::string::npos);
}

TEST_F(PrefTest, ChangedSettingsAreSavedAndReadBackAfterAReload)
{
    // Film type 1 makes every per-type array below read and write slot 1; the last checks confirm
    // that slot 0 is untouched.
    g_nPreferencesFilmType = 1;
    const int rc = RunPreferences([](OrvikDialogPreference* dlg) {
        EXPECT_EQ(dlg->Notebook()->GetPageCount(), 5u);
        auto* scan = OrvikDialogPreference_ScanSetting::g_pMain;
        uiinput::Select(scan->m_pPrescan1);
        OrvikFileNamingControls& n = *scan->m_pNaming;
        uiinput::Type(n.m_pBaseName, "roll");
        // Digit choice 3 is a width of four, and start number 12 with type 1 (TIFF) gives
        // "roll0012.tif".
        uiinput::Choose(n.m_pDigits, 3);
        uiinput::Select(n.m_pUserStart);
        uiinput::Type(n.m_pStartNumber, "12");
        uiinput::Choose(n.m_pFileType, 1);
        EXPECT_EQ(n.m_pExample->GetLabel(), "roll0012.tif");
        EXPECT_FALSE(n.m_pJpegQuality->IsEnabled());

        auto* adv = OrvikDialogPreference_AdvancedSetting::g_pMain;
        uiinput::Check(adv->m_pDNR, true);
        uiinput::Type(adv->m_pIntensityText, "150");
        auto* area = OrvikDialogPreference_DefaultScanningArea::g_pMain;
        uiinput::Check(area->m_pAutoCrop, true);
        // The centimetres become fractions of the 2.54 cm by 3.81 cm area: 0.254 is 0.1 of the
        // width, 1.27 is 0.5 and 1.905 is 0.5 of the height.
        uiinput::Type(area->m_pX, "0.254");
        uiinput::Type(area->m_pY, "0");
        uiinput::Type(area->m_pWidth, "1.27");
        uiinput::Type(area->m_pHeight, "1.905");
        auto* igr = OrvikDialogPreference_IGR::g_pMain;
        uiinput::Check(igr->m_pICE, true);
        uiinput::Check(igr->m_pGEM, true);
        uiinput::Type(igr->m_pGEMLevel, "40");
        uiinput::Check(igr->m_pROC, false);
        auto* share = OrvikDialogPreference_UploadImage::g_pMain;
        uiinput::Check(share->m_pSharing, true);
        EXPECT_TRUE(share->m_pSharingItem->IsEnabled());
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    EXPECT_EQ(rc, OrvikDialogPreference::kResultOK);

    const wxString savedDir = g_strSaveDir;
    ASSERT_TRUE(SaveModelSettings());
    // Clearing the settings and pointing the save folder elsewhere shows that every value checked
    // below, the folder included, comes from the file that was just written.
    ResetSettings();
    g_strSaveDir = "elsewhere/";
    ASSERT_TRUE(LoadModelSettings());
    EXPECT_EQ(g_nPrescanDPI[1], 600);
    EXPECT_EQ(g_strImageName, "roll");
    EXPECT_EQ(g_nDigits, 3);
    EXPECT_EQ(g_nStartNumber, 12);
    EXPECT_EQ(g_nFileType, 1);
    EXPECT_EQ(g_strSaveDir, savedDir);
    EXPECT_TRUE(savedDir.EndsWith("/out/"));
    EXPECT_EQ(g_bDNR[1], 1);
    EXPECT_EQ(g_nDNRIntensity[1], 150);
    EXPECT_EQ(g_bAutoCrop[1], 1);
    EXPECT_NEAR(g_fAutoCropX[1], 0.1f, 1e-5);
    EXPECT_NEAR(g_fAutoCropY[1], 0.0f, 1e-5);
    EXPECT_NEAR(g_fAutoCropWidth[1], 0.5f, 1e-5);
    EXPECT_NEAR(g_fAutoCropHeight[1], 0.5f, 1e-5);
    EXPECT_EQ(g_bIR[1], 1);
    EXPECT_EQ(g_bGEM[1], 1);
    EXPECT_EQ(g_nGEMLevel[1], 40);
    EXPECT_EQ(g_bROC[1], 0);
    EXPECT_EQ(g_bSharing, 1);
    // The other film types keep their defaults.
    EXPECT_EQ(g_bDNR[0], 0);
    EXPECT_EQ(g_bAutoCrop[0], 0);
}

TEST_F(PrefTest, BlackAndWhiteTitleAndOnlyItsKeys)
{
    // Film type 2 is black and white: the title gets that prefix and the DNR box writes only slot
    // 2.
    g_nPreferencesFilmType = 2;
    const uint8_t dnr0 = g_bDNR[0], dnr1 = g_bDNR[1];
    RunPreferences([](OrvikDialogPreference* dlg) {
        EXPECT_EQ(dlg->GetTitle(), OrvikLang::Base_BW2(g_pLang) + " " + OrvikLang::Dialog_Preference(g_pLang));
        EXPECT_FALSE(OrvikLang::Base_BW2(g_pLang).empty());
        uiinput::Check(OrvikDialogPreference_AdvancedSetting::g_pMain->m_pDNR, true);
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    EXPECT_EQ(g_bDNR[2], 1);
    EXPECT_EQ(g_bDNR[0], dnr0);
    EXPECT_EQ(g_bDNR[1], dnr1);
}

// Each case is a model, scan mode, GEM/ROC flag, edition and host mode, paired with the number of
// notebook pages the dialog must build.
TEST_F(PrefTest, PageSetFollowsModelModeAndEdition)
{
    const struct {
        int model, scanMode;
        bool gemRoc, sharing, host;
        size_t pages;
    } cases[] = {
        {80, 0, true, true, false, 5},
        {81, 0, false, true, false, 2},   // no advanced, no area, no infrared
        {81, 1, false, false, false, 3},
        {80, 0, true, true, true, 4},     // host mode: no sharing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " mode " << c.scanMode);
        g_nScanMode = c.scanMode;
        g_bSharingEdition = c.sharing;
        g_bHostMode = c.host;
        OrvikScannerFacts f = Facts();
        f.modelCode = c.model;
        f.gemRocAvailable = c.gemRoc;
        auto* dlg = new OrvikDialogPreference(nullptr, f);
        EXPECT_EQ(dlg->Notebook()->GetPageCount(), c.pages);
        dlg->Destroy();
        uitest::Pump(5);
    }
    // TearDown does not reset host mode, so it is cleared here for the next test.
    g_bHostMode = 0;
}

TEST_F(PrefTest, PrescanResolutionFixUpStaysAfterCancel)
{
    // 1234 is neither of the device's prescan resolutions (300, 600), so the dialog picks the
    // first one and writes 300 while it is being built, which is why Cancel cannot undo it.
    g_nPrescanDPI[0] = 1234;
    const int rc = RunPreferences([](OrvikDialogPreference* dlg) {
        EXPECT_TRUE(OrvikDialogPreference_ScanSetting::g_pMain->m_pPrescan0->GetValue());
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
    });
    EXPECT_EQ(rc, OrvikDialogPreference::kResultCancel);
    EXPECT_EQ(g_nPrescanDPI[0], 300);
}

TEST_F(PrefTest, PageRules)
{
    RunPreferences([](OrvikDialogPreference* dlg) {
        // Intensity text clamps into the slider; the slider writes the text.
        auto* adv = OrvikDialogPreference_AdvancedSetting::g_pMain;
        EXPECT_FALSE(adv->m_pIntensity->IsEnabled());
        uiinput::Check(adv->m_pDNR, true);
        EXPECT_TRUE(adv->m_pIntensity->IsEnabled());
        // "250" is clamped to the slider's maximum of 200, text that is not a number reads as 0,
        // and an in-range value is taken as typed.
        for (const auto& [text, slider] : std::vector<std::pair<const char*, int>>{{"250", 200}, {"abc", 0}, {"75", 75}}) {
            uiinput::Type(adv->m_pIntensityText, text);
            EXPECT_EQ(adv->m_pIntensity->GetValue(), slider) << text;
        }
        uiinput::Slide(adv->m_pIntensity, 33);
        EXPECT_EQ(adv->m_pIntensityText->GetValue(), "33");

        // The film-index radio button numbers by the device's frame index (4 + 1).
        OrvikFileNamingControls& n = *OrvikDialogPreference_ScanSetting::g_pMain->m_pNaming;
        // Unlike most controls, the trailing-number box writes its global as soon as it is
        // toggled, not on OK.
        uiinput::Check(n.m_pTrailing, true);
        EXPECT_EQ(g_bTrailingIndex, 1);  // written at once
        uiinput::Type(n.m_pBaseName, "scan");
        uiinput::Choose(n.m_pDigits, 2);
        // Numbering by the frame index disables the start field and shows 1 in it; with a width of
        // three the example is frame index 4 + 1, so "scan005.jpg".
        uiinput::Select(n.m_pUseFilmIndex);
        EXPECT_FALSE(n.m_pStartNumber->IsEnabled());
        EXPECT_EQ(n.m_pStartNumber->GetValue(), "1");
        // Type 0 is JPEG, so the quality control is enabled; it was disabled for TIFF in the
        // reload test.
        uiinput::Choose(n.m_pFileType, 0);
        EXPECT_EQ(n.m_pExample->GetLabel(), "scan005.jpg");
        EXPECT_TRUE(n.m_pJpegQuality->IsEnabled());
        uiinput::Select(n.m_pUserStart);
        uiinput::Type(n.m_pStartNumber, "7");
        uiinput::Choose(n.m_pFileType, 1);
        EXPECT_EQ(n.m_pExample->GetLabel(), "scan007.tif");
        // Without a trailing number the example is only the base name and extension, and both the
        // width and the start controls are disabled.
        uiinput::Check(n.m_pTrailing, false);
        EXPECT_EQ(n.m_pExample->GetLabel(), "scan.tif");
        EXPECT_FALSE(n.m_pDigits->IsEnabled());
        EXPECT_FALSE(n.m_pStartNumber->IsEnabled());
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
    });
    EXPECT_EQ(g_bTrailingIndex, 0);  // the box took effect at once, even after Cancel
}

TEST_F(PrefTest, AreaIsStoredAsOrderedClampedFractions)
{
    // The typed X and width are in centimetres; the stored left and width are fractions of the
    // 2.54 cm area width, after the two edges are ordered and clamped into 0 to 2.54.
    const struct {
        const char *x, *w;
        float left, width;
    } cases[] = {
        {"2", "-1", 1.0f / 2.54f, 1.0f / 2.54f},   // swapped: 1 cm to 2 cm
        {"2", "-3", 0.0f, 2.0f / 2.54f},            // swapped, then clamped at 0
        {"1.27", "5", 0.5f, 0.5f},                  // clamped at the right edge
        {"abc", "1.27", 0.0f, 0.5f},                // not a number: 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.w);
        RunPreferences([&c](OrvikDialogPreference* dlg) {
            auto* area = OrvikDialogPreference_DefaultScanningArea::g_pMain;
            uiinput::Type(area->m_pX, c.x);
            uiinput::Type(area->m_pWidth, c.w);
            EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
        });
        EXPECT_NEAR(g_fAutoCropX[0], c.left, 1e-5);
        EXPECT_NEAR(g_fAutoCropWidth[0], c.width, 1e-5);
    }
}

TEST_F(PrefTest, CurrentCropAndDefaultButtonsFillTheCentimetres)
{
    // The selection is set to the middle half of the reference size on both axes, so Current Crop
    // must give a quarter of the area as the offset and a half as the size.
    OrvikSelection* sel = frames.Frame().CurrentSelection();
    ASSERT_TRUE(sel);
    sel->m_nLeft = sel->m_nRefWidth / 4;
    sel->m_nRight = sel->m_nRefWidth * 3 / 4;
    sel->m_nTop = sel->m_nRefHeight / 4;
    sel->m_nBottom = sel->m_nRefHeight * 3 / 4;
    RunPreferences([](OrvikDialogPreference* dlg) {
        auto* area = OrvikDialogPreference_DefaultScanningArea::g_pMain;
        ASSERT_TRUE(area->m_pCurrentCrop);
        // Current Crop stays disabled until auto crop is turned on.
        EXPECT_FALSE(area->m_pCurrentCrop->IsEnabled());
        uiinput::Check(area->m_pAutoCrop, true);
        EXPECT_TRUE(area->m_pCurrentCrop->IsEnabled());
        EXPECT_TRUE(uitest::ClickButton(area, area->m_pCurrentCrop->GetId()));
        EXPECT_NEAR(ReadDecimalReal(area->m_pX->GetValue()), 2.54 / 4, 1e-3);
        EXPECT_NEAR(ReadDecimalReal(area->m_pWidth->GetValue()), 2.54 / 2, 1e-3);
        EXPECT_NEAR(ReadDecimalReal(area->m_pY->GetValue()), 3.81 / 4, 1e-3);
        EXPECT_NEAR(ReadDecimalReal(area->m_pHeight->GetValue()), 3.81 / 2, 1e-3);
        // The default buttons write the full area and a zero offset, each with three decimals.
        EXPECT_TRUE(uitest::ClickButton(area, area->m_pSizeDefault->GetId()));
        EXPECT_EQ(area->m_pWidth->GetValue(), "2.540");
        EXPECT_EQ(area->m_pHeight->GetValue(), "3.810");
        EXPECT_TRUE(uitest::ClickButton(area, area->m_pOffsetDefault->GetId()));
        EXPECT_EQ(area->m_pX->GetValue(), "0.000");
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
    });
    // With the image state cleared there is no current frame, so the page does not create the
    // Current Crop button at all.
    ResetImageState();  // no current frame: no crop button
    RunPreferences([](OrvikDialogPreference* dlg) {
        EXPECT_EQ(OrvikDialogPreference_DefaultScanningArea::g_pMain->m_pCurrentCrop, nullptr);
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
    });
}

TEST_F(PrefTest, GemAndRocLevelZeroStoresTheBoxOff)
{
    RunPreferences([](OrvikDialogPreference* dlg) {
        auto* igr = OrvikDialogPreference_IGR::g_pMain;
        uiinput::Check(igr->m_pGEM, true);
        EXPECT_TRUE(igr->m_pGEMLevel->IsEnabled());
        // A GEM level of 0 is stored as GEM off with level 0, while ROC at level 30 stays on.
        uiinput::Type(igr->m_pGEMLevel, "0");
        uiinput::Check(igr->m_pROC, true);
        uiinput::Type(igr->m_pROCLevel, "30");
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    EXPECT_EQ(g_bGEM[0], 0);
    EXPECT_EQ(g_nGEMLevel[0], 0);
    EXPECT_EQ(g_bROC[0], 1);
    EXPECT_EQ(g_nROCLevel[0], 30);
}

// Model 81 offers the prescan resolutions and numbering by the film index only in quality mode; a
// device without a frame index never numbers by it. Their Reset numbers from 1 instead of by the
// frame index, and the example shows that number.
TEST_F(PrefTest, ModelModeAndFrameIndexGateNumberingByTheFrameIndex)
{
    // Each case is the model, speed mode and frame-index flag, with the enabled states expected
    // before Reset and the start number and example expected after it; -1 means numbering by the
    // frame index.
    const struct {
        int model, speedMode;
        bool frameIndex, prescanEnabled, filmIndexEnabled;
        int resetStart;
        const char* resetExample;
    } cases[] = {
        {81, 0, true, false, false, 1, "image001.jpg"},
        {81, 1, true, true, true, 1, "image001.jpg"},
        {80, 0, true, true, true, -1, "image005.jpg"},  // frame index 4 + 1
        {80, 0, false, true, false, 1, "image001.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " speed mode " << c.speedMode << " frame index "
                                        << c.frameIndex);
        // All cases use scan mode 1, so only the speed mode, model and frame index vary between
        // them; the stored -1 is what each Reset must replace.
        g_nSpeedMode = c.speedMode;
        g_nScanMode = 1;
        g_bTrailingIndex = 1;
        g_nStartNumber = -1;
        OrvikScannerFacts f = Facts();
        f.modelCode = c.model;
        f.hasFilmIndex = c.frameIndex;
        auto* dlg = new OrvikDialogPreference(nullptr, f);
        const int rc = uitest::ShowModalAnd(dlg, [dlg, &c] {
            uitest::Pump(20);
            auto* page = OrvikDialogPreference_ScanSetting::g_pMain;
            EXPECT_EQ(page->m_pPrescan0->IsEnabled(), c.prescanEnabled);
            EXPECT_EQ(page->m_pPrescan1->IsEnabled(), c.prescanEnabled);
            OrvikFileNamingControls& n = *page->m_pNaming;
            EXPECT_EQ(n.m_pUseFilmIndex->IsEnabled(), c.filmIndexEnabled);
            EXPECT_TRUE(n.m_pUserStart->IsEnabled());
            EXPECT_TRUE(uitest::ClickButton(dlg, OrvikDialogPreference::ID_Reset));
            EXPECT_EQ(g_nStartNumber, c.resetStart);
            // The user-start radio is selected exactly when Reset chose a plain start number
            // rather than -1.
            EXPECT_EQ(n.m_pUserStart->GetValue(), c.resetStart != -1);
            EXPECT_EQ(n.m_pExample->GetLabel(), c.resetExample);
            EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
        });
        EXPECT_EQ(rc, OrvikDialogPreference::kResultCancel);
        dlg->Destroy();
        uitest::Pump(10);
    }
    // Speed and scan mode are globals that TearDown does not restore.
    g_nSpeedMode = 0;
    g_nScanMode = 0;
}

TEST_F(PrefTest, ResetPutsTheDefaultsInPlace)
{
    for (int type : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "film type " << type);
        g_nPreferencesFilmType = type;
        // ROC is set to the opposite of each type's default (on for type 0, off for type 1), so
        // the check after Cancel shows that Reset wrote it.
        g_bROC[type] = type == 0 ? 1 : 0;
        g_bIR[type] = 1;
        g_nGEMLevel[type] = 10;
        g_strImageName = "mine";
        g_nDigits = 5;
        g_nStartNumber = 9;
        g_nJPEGQuality = 20;
        g_nSharingItem = 3;
        const int rc = RunPreferences([](OrvikDialogPreference* dlg) {
            auto* adv = OrvikDialogPreference_AdvancedSetting::g_pMain;
            // Turning DNR on first shows that Reset turns it back off and disables the intensity
            // slider.
            uiinput::Check(adv->m_pDNR, true);
            EXPECT_TRUE(uitest::ClickButton(dlg, OrvikDialogPreference::ID_Reset));
            EXPECT_FALSE(adv->m_pDNR->GetValue());
            EXPECT_EQ(adv->m_pIntensity->GetValue(), 100);
            EXPECT_FALSE(adv->m_pIntensity->IsEnabled());
            auto* area = OrvikDialogPreference_DefaultScanningArea::g_pMain;
            EXPECT_EQ(area->m_pWidth->GetValue(), "2.540");
            EXPECT_FALSE(area->m_pX->IsEnabled());
            OrvikFileNamingControls& n = *OrvikDialogPreference_ScanSetting::g_pMain->m_pNaming;
            EXPECT_EQ(n.m_pBaseName->GetValue(), "image");
            EXPECT_TRUE(n.m_pUseFilmIndex->GetValue());
            EXPECT_EQ(n.m_pExample->GetLabel(), "image005.jpg");
            EXPECT_FALSE(OrvikDialogPreference_UploadImage::g_pMain->m_pSharingItem->IsEnabled());
            EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
        });
        EXPECT_EQ(rc, OrvikDialogPreference::kResultCancel);
        // Written at once: they stay after Cancel.
        EXPECT_EQ(g_bROC[type], type == 0 ? 0 : 1);
        EXPECT_EQ(g_bGEM[type], 1);
        EXPECT_EQ(g_nGEMLevel[type], 75);
        EXPECT_EQ(g_nROCLevel[type], 75);
        EXPECT_EQ(g_bIR[type], 0);
        EXPECT_EQ(g_strImageName, "image");
        EXPECT_EQ(g_nDigits, 2);
        EXPECT_EQ(g_nStartNumber, -1);
        EXPECT_EQ(g_nJPEGQuality, 100);
        EXPECT_EQ(g_nFileType, 0);
        EXPECT_EQ(g_bTrailingIndex, 1);
        EXPECT_EQ(g_nMagicTouchDegree, 1);
        EXPECT_EQ(g_nSharingItem, 0);
        // Reset also moves the save folder back to the user's pictures folder, with a trailing
        // separator.
        EXPECT_EQ(g_strSaveDir, XdgUserDir("PICTURES") + "/");
    }
}

TEST_F(PrefTest, ScanSetupExampleIsTheNameOfTheScansFile)
{
    // For each naming choice, the example shown in scan setup must equal the name of the first
    // file the scan writes once OK has stored the choices.
    const struct {
        bool filmIndex;
        const char* start;
        int digits, type;
    } cases[] = {
        {true, "", 1, 0},
        {false, "9", 3, 1},
        {false, "123", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "film index " << c.filmIndex << " start " << c.start);
        wxString example;
        const int rc = RunScanSetup(Facts(), [&c, &example](OrvikDialogScanSetup* dlg) {
            OrvikFileNamingControls& n = dlg->Naming();
            uiinput::Type(n.m_pBaseName, "film");
            uiinput::Check(n.m_pTrailing, true);
            uiinput::Choose(n.m_pDigits, c.digits);
            if (c.filmIndex) {
                uiinput::Select(n.m_pUseFilmIndex);
            } else {
                uiinput::Select(n.m_pUserStart);
                uiinput::Type(n.m_pStartNumber, c.start);
            }
            uiinput::Choose(n.m_pFileType, c.type);
            example = n.m_pExample->GetLabel();
            EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
        });
        EXPECT_EQ(rc, OrvikDialogScanSetup::kResultOK);
        // The name is rebuilt from the stored settings and the device's frame index, so any
        // difference between the example and the output rule shows up here.
        const wxString path = OutputFileName(CurrentOutputNameSettings(Facts().filmIndex), 0, 1);
        EXPECT_EQ(example, wxFileName(path).GetFullName());
        EXPECT_TRUE(path.StartsWith(g_strSaveDir));
    }
}

TEST_F(PrefTest, ScanSetupStartNumberWrittenAtOnceAndTrailingOnlyOnOk)
{
    g_nStartNumber = 5;
    g_bTrailingIndex = 1;
    // Any file type outside the choice list is shown as JPEG (choice 0), and that 0 is also
    // stored, even after Cancel.
    g_nFileType = 7;  // out of range: JPG
    OrvikScannerFacts f = Facts();
    f.hasFilmIndex = false;
    const int rc = RunScanSetup(f, [](OrvikDialogScanSetup* dlg) {
        OrvikFileNamingControls& n = dlg->Naming();
        // Without a frame index the film-index radio is hidden, not only disabled.
        EXPECT_FALSE(n.m_pUseFilmIndex->IsShown());
        EXPECT_EQ(n.m_pFileType->GetSelection(), 0);
        // A negative start is shown and stored as 0 as soon as it is typed; the trailing box, by
        // contrast, takes effect only on OK, so Cancel keeps it on.
        uiinput::Type(n.m_pStartNumber, "-4");
        EXPECT_EQ(n.m_pStartNumber->GetValue(), "0");
        EXPECT_EQ(g_nStartNumber, 0);
        uiinput::Check(n.m_pTrailing, false);
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
    });
    EXPECT_EQ(rc, OrvikDialogScanSetup::kResultCancel);
    EXPECT_EQ(g_nStartNumber, 0);
    EXPECT_EQ(g_bTrailingIndex, 1);
    EXPECT_EQ(g_nFileType, 0);
}

// A stored -1 (number by the frame index) on a device without one: both dialogs show and save the
// user-defined number 1, so the example and the scan's file never take a frame index.
TEST_F(PrefTest, WithoutAFrameIndexMinusOneNeverReachesTheNameOrTheSettings)
{
    OrvikScannerFacts f = Facts();
    f.hasFilmIndex = false;
    // Frame index 41 would give "image042.jpg" if it were used, so "image001.jpg" shows it is
    // ignored when the device has none.
    f.filmIndex = 41;
    auto check = [](OrvikFileNamingControls& n) {
        EXPECT_TRUE(n.m_pUserStart->GetValue());
        EXPECT_EQ(n.m_pStartNumber->GetValue(), "1");
        EXPECT_EQ(n.m_pExample->GetLabel(), "image001.jpg");
    };
    for (bool scanSetup : {false, true}) {
        SCOPED_TRACE(scanSetup ? "scan setup" : "preferences");
        g_strImageName = "image";
        g_bTrailingIndex = 1;
        g_nDigits = 2;
        g_nFileType = 0;
        g_nStartNumber = -1;
        int rc = 0;
        if (scanSetup) {
            rc = RunScanSetup(f, [&check](OrvikDialogScanSetup* dlg) {
                check(dlg->Naming());
                EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
            });
        } else {
            auto* dlg = new OrvikDialogPreference(nullptr, f);
            rc = uitest::ShowModalAnd(dlg, [dlg, &check] {
                uitest::Pump(20);
                check(*OrvikDialogPreference_ScanSetting::g_pMain->m_pNaming);
                EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
            });
            dlg->Destroy();
            uitest::Pump(10);
        }
        EXPECT_NE(rc, OrvikDialogPreference::kResultCancel);
        EXPECT_EQ(g_nStartNumber, 1);
        EXPECT_EQ(wxFileName(OutputFileName(CurrentOutputNameSettings(f.filmIndex), 0, 1)).GetFullName(),
                  "image001.jpg");
    }
}

// With the open scanner the dialogs take the main window's GEM/ROC flag, and the example follows
// the holder's frame index while the dialog is open: it stays the name the scan will write.
TEST_F(PrefTest, TheOpenScannerAndMainWindowAreTheSourceOfTheFacts)
{
    // The facts now come from the open scanner: resolutions 300 and 600, frame-index support on
    // and frame index 4.
    auto scanner = std::make_unique<OrvikScanner>();
    scanner->m_inquiry.awResolutions[0] = 300;
    scanner->m_inquiry.awResolutions[1] = 600;
    scanner->m_functionInfo.byFilmIndex = 1;
    scanner->m_nFilmIndex = 4;
    g_pScanner = scanner.get();
    // Clears the global pointer on every exit from the test, including a failed ASSERT, so later
    // tests never see the destroyed scanner.
    struct Unset {
        ~Unset() { g_pScanner = nullptr; }
    } unset;
    const uint8_t gemRoc = OrvikMain::g_bGemRocAvailable;
    for (uint8_t available : {0, 1}) {
        OrvikMain::g_bGemRocAvailable = available;
        // Without explicit facts, whether the GEM/ROC page exists follows the main window's flag:
        // five pages with it, four without, and no page instance when it is off.
        auto* dlg = new OrvikDialogPreference(nullptr);
        EXPECT_EQ(dlg->Notebook()->GetPageCount(), available ? 5u : 4u);
        EXPECT_EQ(OrvikDialogPreference_IGR::g_pMain != nullptr, available != 0);
        dlg->Destroy();
        uitest::Pump(5);
    }
    OrvikMain::g_bGemRocAvailable = gemRoc;

    g_strImageName = "roll";
    g_bTrailingIndex = 1;
    g_nDigits = 2;
    g_nFileType = 1;
    g_nStartNumber = -1;
    auto* dlg = new OrvikDialogScanSetup(nullptr);
    wxString shown;
    const int rc = uitest::ShowModalAnd(dlg, [dlg, &shown] {
        uitest::Pump(20);
        OrvikFileNamingControls& n = dlg->Naming();
        EXPECT_EQ(n.m_pExample->GetLabel(), "roll005.tif");
        // The example is not fixed when the dialog opens: after the pump it must show 6 + 1, so
        // "roll007.tif".
        g_pScanner->m_nFilmIndex = 6;  // the holder moved on
        uitest::Pump(30);
        shown = n.m_pExample->GetLabel();
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
    });
    dlg->Destroy();
    uitest::Pump(10);
    EXPECT_EQ(rc, OrvikDialogScanSetup::kResultOK);
    EXPECT_EQ(shown, "roll007.tif");
    // The shown example must match the name built from the scanner's current frame index, so it is
    // the file the scan will write.
    EXPECT_EQ(shown, wxFileName(OutputFileName(CurrentOutputNameSettings(g_pScanner->m_nFilmIndex), 0, 1)).GetFullName());
}

TEST_F(PrefTest, ScreenshotsOfEveryPage)
{
    RunPreferences([](OrvikDialogPreference* dlg) {
        // Each page is selected and pumped before capture so it has been drawn when the screenshot
        // is taken.
        for (size_t i = 0; i < dlg->Notebook()->GetPageCount(); ++i) {
            dlg->Notebook()->SetSelection(i);
            uitest::Pump(30);
            EXPECT_TRUE(uitest::Screenshot(dlg, "screenshot_pref_page" + std::to_string(i) + ".png"));
        }
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
    });
    RunScanSetup(Facts(), [](OrvikDialogScanSetup* dlg) {
        EXPECT_TRUE(uitest::Screenshot(dlg, "screenshot_scan_setup.png"));
        EXPECT_TRUE(uitest::ClickButton(dlg, wxID_CANCEL));
    });
}

TEST(PrefRules, FileNameExampleAndNumberReading)
{
    // Arguments are base name, trailing number, digit choice, numbering by film index, film index,
    // start text and file type. Digit choice 2 gives width 3, so "scan007.tif"; choice 0 gives
    // width 1, so film index 11 + 1 shows as "a12"; text that is not a number reads as 0,
    // zero-padded to width 6.
    EXPECT_EQ(FileNameExample("scan", true, 2, false, 0, "7", 1), "scan007.tif");
    EXPECT_EQ(FileNameExample("scan", false, 2, false, 0, "7", 1), "scan.tif");
    EXPECT_EQ(FileNameExample("a", true, 0, true, 11, "7", 0), "a12.jpg");
    EXPECT_EQ(FileNameExample("a", true, 5, false, 0, "x", 0), "a000000.jpg");
    // A typed -1 is a number, not the frame index: it reads as 0 like every negative start.
    EXPECT_EQ(FileNameExample("a", true, 2, false, 41, "-1", 0), "a000.jpg");
    // A negative start reads as 0; leading spaces are skipped, reading stops at the first
    // non-digit, and a value too large for int is clamped to INT_MAX.
    EXPECT_EQ(ReadStartNumber("-1"), 0);
    EXPECT_EQ(ReadStartNumber("12"), 12);
    EXPECT_EQ(ReadDecimalInt("  42abc"), 42);
    EXPECT_EQ(ReadDecimalInt("-3"), -3);
    EXPECT_EQ(ReadDecimalInt("99999999999999"), INT_MAX);
    // Centimetres are read in decimal only: the C library's hexadecimal, infinity and NaN forms are 0.
    const struct {
        const char* text;
        double value;
    } reals[] = {
        {"  2.5cm", 2.5}, {"-1.25", -1.25}, {"+3", 3.0}, {".5", 0.5}, {"7.", 7.0}, {"1e2", 100.0},
        {"2e", 2.0},      {"1,5", 1.0},     {"0x10", 0.0}, {"0x1p4", 0.0}, {"inf", 0.0}, {"-infinity", 0.0},
        {"nan", 0.0},     {"NAN(1)", 0.0},  {"1e999", 0.0}, {"", 0.0},    {"-", 0.0},   {".", 0.0},
    };
    // A comma ends the number ("1,5" is 1), a bare exponent is ignored ("2e" is 2), and an
    // overflowing exponent, like an empty text or a lone sign or point, gives 0.
    for (const auto& r : reals)
        EXPECT_DOUBLE_EQ(ReadDecimalReal(r.text), r.value) << '"' << r.text << '"';
    // A separator is added only when the path does not already end with one.
    EXPECT_EQ(WithTrailingSeparator("/a"), "/a/");
    EXPECT_EQ(WithTrailingSeparator("/a/"), "/a/");
}

}  // namespace
