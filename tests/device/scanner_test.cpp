// The scanner controller against the simulated scanner: identity, checks and refusals, holder
// moves, scans in every format, reversed lines, cancel, fault codes and the status thread.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <map>
#include <filesystem>

#include "app/startup.h"
#include "sim_fixture.h"

using devtest::Recorder;
using devtest::SimTest;

namespace {

TEST_F(SimTest, IdentityOfTheDefaultModel)
{
    OrvikScanner& s = Open();
    EXPECT_EQ(+s.m_inquiry.wModelCode, 77);
    EXPECT_EQ(g_nModelCode, 77);
    EXPECT_EQ(+s.m_inquiry.wOpticalDpi, 7200);
    EXPECT_EQ(+s.m_inquiry.byEepromKind, 27);
    EXPECT_EQ(s.m_nResolutionCount, 6);
    EXPECT_EQ(+s.m_inquiry.awResolutions[0], 300);
    EXPECT_EQ(+s.m_inquiry.awResolutions[5], 7200);
    EXPECT_EQ(s.m_functionInfo.byLength, 19);
    EXPECT_EQ(s.m_functionInfo.byFilmIndex, 1);
    EXPECT_EQ(s.m_strVersion, "1.05");
    EXPECT_FLOAT_EQ(g_fDeviceVersion, 1.05f);
    EXPECT_EQ(s.m_scanners.size(), 1u);
    EXPECT_TRUE(LogHas("Init-ok (ID_LoadLibrary)"));
    EXPECT_TRUE(LogHas("FindScanner & ID_FindNextScanner -ok"));
    EXPECT_TRUE(LogHas("ID_GetInquiryData-ok"));
    EXPECT_TRUE(LogHas("ID_GetFunctionInfo-ok"));
    EXPECT_TRUE(LogHas("ID_GetDriverVersion-ok"));
}

TEST_F(SimTest, ModelSpecificIdentity)
{
    struct Case {
        int model;
        const char* version;
        int optical;
        uint8_t eject;
    } cases[] = {{81, "1.05", 3600, 1}, {45, "1.05", 3600, 0}, {88, "1.05", 7200, 1}, {44, "1.05", 4800, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The model's settings file is loaded once the code is known.
        ResetSettings();
        g_nModelCode = c.model;
        g_nDPI = 1000 + c.model;
        ASSERT_TRUE(SaveModelSettings());
        ResetSettings();
        OrvikScanner& s = Open("model=" + std::to_string(c.model));
        EXPECT_EQ(+s.m_inquiry.wModelCode, c.model);
        EXPECT_EQ(g_nModelCode, c.model);
        EXPECT_EQ(g_nDPI, 1000 + c.model);
        EXPECT_EQ(s.m_strVersion, c.version);
        EXPECT_EQ(+s.m_inquiry.wOpticalDpi, c.optical);
        EXPECT_EQ(s.m_functionInfo.byFocusAndEject, c.eject);
        m_scanner.reset();
    }
}

TEST_F(SimTest, EmptyResolutionListGetsTheSeventeenDefaults)
{
    OrvikScanner& s = Open("resolutions=none");
    ASSERT_EQ(s.m_nResolutionCount, 17);
    const uint16_t expected[17] = {72, 150, 300, 600, 720, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000, 3600, 4800, 6000, 7200};
    EXPECT_EQ(std::memcmp(s.m_inquiry.awResolutions, expected, sizeof expected), 0);
}

TEST_F(SimTest, ScanCounterPersistsBetweenRuns)
{
    Open();
    ASSERT_TRUE(ScanArea(100, kFormatRGB8, 0, 0, 0.2f, 0.1f));
    ASSERT_TRUE(ScanArea(100, kFormatRGB8, 0, 0, 0.2f, 0.1f));
    EXPECT_EQ(g_nScanCount, 2);
    m_scanner.reset();
    OrvikScanner& again = Open();
    EXPECT_EQ(again.m_nScanCount, 2);
}

TEST_F(SimTest, LibraryRefusals)
{
    Configure();
    {
        OrvikScanner s;
        EXPECT_FALSE(s.Init(wxString::FromUTF8(m_dir / "plugins_x64/KV10.so"), "KV10"));
        EXPECT_EQ(Log(), "");  // refused before any load, nothing logged
    }
    {
        qtest::WriteFile(m_dir / "NotALibrary.so", "this is text, not a shared library\n");
        OrvikScanner s;
        EXPECT_FALSE(s.Init(wxString::FromUTF8(m_dir / "NotALibrary.so"), "NotALibrary"));
        EXPECT_TRUE(LogHas("error :Load dll"));
        EXPECT_FALSE(s.m_library.IsLoaded());
    }
    {
        OrvikScanner s;  // a real library without the entry point
        EXPECT_FALSE(s.Init("libm.so.6", "libm"));
        EXPECT_TRUE(LogHas("error :ScannerDeviceIO"));
        EXPECT_EQ(s.m_pFunc, nullptr);
        EXPECT_FALSE(s.m_library.IsLoaded());
    }
    {
        OrvikScanner s;  // nothing loaded: every device operation fails with its log line
        EXPECT_FALSE(s.FilmNext());
        EXPECT_TRUE(LogHas("error :Don't Load DLL Library"));
        EXPECT_FALSE(s.Close());
    }
    {
        OrvikScanner s;  // loaded but no device chosen
        ASSERT_TRUE(s.Init(wxString::FromUTF8(devtest::PluginPath()), "KV10"));
        EXPECT_FALSE(s.FilmNext());
        EXPECT_FALSE(s.Scan("a.raw", "b.raw", 0));
        EXPECT_TRUE(LogHas("error :!m_pDevice"));
        const size_t before = Log().size();
        s.AutoFocus();  // focus is not refused for a missing device record: the library answers
        EXPECT_EQ(Log().find("!m_pDevice", before), std::string::npos);
        EXPECT_NE(Log().find("m_pFunc-ID_AutoFocus", before), std::string::npos);
    }
}

TEST_F(SimTest, NoScannerFound)
{
    Configure("no_scanner=1");
    OrvikScanner s;
    ASSERT_TRUE(s.Init(wxString::FromUTF8(devtest::PluginPath()), "KV10"));
    EXPECT_FALSE(s.FindScanner());
    EXPECT_EQ(s.SetScanner(), nullptr);
    EXPECT_TRUE(LogHas("SetScanner-ok"));
    EXPECT_EQ(s.m_pStatusThread, nullptr);
}

TEST_F(SimTest, FindScannerStopsAtTwentyFive)
{
    OrvikScanner& s = Open("scanners=40");
    EXPECT_EQ(s.m_scanners.size(), 25u);
    m_scanner.reset();
    OrvikScanner& t = Open("scanners=3");
    EXPECT_EQ(t.m_scanners.size(), 3u);
    // The descriptor handed to the first find call names "MST" at offset 28.
    EXPECT_STREQ(t.m_scanners[0].pszName, "MST");
}

TEST_F(SimTest, HolderMovesAndFrameIndex)
{
    OrvikScanner& s = Open("frames=3");
    EXPECT_FALSE(s.GetStatusLastFrame());
    ASSERT_TRUE(s.FilmNext());
    ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex == 1; }));
    ASSERT_TRUE(s.FilmNext());
    ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex == 2; }));
    EXPECT_TRUE(s.GetStatusLastFrame());
    EXPECT_FALSE(s.FilmNext());  // no frame beyond the last
    EXPECT_TRUE(LogHas("Error Code = "));
    ASSERT_TRUE(s.FilmPrev());
    ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex == 1; }));
    ASSERT_TRUE(s.SetFilmIndex(2));
    ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex == 2; }));
    EXPECT_TRUE(s.Reset());  // waits for the status thread to see frame 0
    EXPECT_EQ(s.m_nFilmIndex, 0);
    for (const char* line : {"FilmNext-ok", "FilmPrev-ok", "SetFilmIndex-ok", "Reset-ok", "GetStatusLastFrame-ok"})
        EXPECT_TRUE(LogHas(line)) << line;
}

TEST_F(SimTest, StepDirectionsByModel)
{
    struct Case {
        int model;
        int16_t prev, next;
    } cases[] = {{77, 1, 2}, {72, 2, 1}, {91, 2, 1}, {93, 2, 1}, {81, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        OrvikScanner& s = Open("model=" + std::to_string(c.model));
        Recorder& r = Record();
        ASSERT_TRUE(s.FilmPrevStep(5));
        FilmMoveRecord sent{};
        std::memcpy(&sent, r.Last(ID_FilmMoveStep).data(), sizeof sent);
        EXPECT_EQ(+sent.nDirection, c.prev);
        EXPECT_EQ(+sent.nCount, 5);
        ASSERT_TRUE(s.FilmNextStep(3));
        std::memcpy(&sent, r.Last(ID_FilmMoveStep).data(), sizeof sent);
        EXPECT_EQ(+sent.nDirection, c.next);
        m_scanner.reset();
        Recorder::Current() = nullptr;
        m_recorder.Clear();
    }
}

// Every format: sizes of the files, the split of the infrared plane, and the 8-bit data being the
// high bytes of the 16-bit data of the same scan (the simulator is deterministic).
TEST_F(SimTest, ScansInEveryFormat)
{
    OrvikScanner& s = Open("model=81\nrotated=0");
    const int dpi = 150;
    const float l = 0.1f, t = 0.05f, r = 1.3f, b = 0.85f;
    const long w = std::lround((r - l) * dpi), h = std::lround((b - t) * dpi);
    struct Case {
        int format, bits;
        bool ir;
    } cases[] = {{3, 8, false}, {7, 16, false}, {8, 8, true}, {12, 16, true}};
    std::map<int, std::vector<uint8_t>> colour, ir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string stem = "f" + std::to_string(c.format);
        ASSERT_TRUE(ScanArea(dpi, c.format, l, t, r, b, stem));
        EXPECT_EQ(s.m_nWidth, w);
        EXPECT_EQ(s.m_nHeight, h);
        EXPECT_EQ(s.m_nBits, c.bits);
        EXPECT_EQ(s.m_bHasIR, c.ir ? 1 : 0);
        EXPECT_EQ(s.m_fpRaw, nullptr);  // closed after the scan
        colour[c.format] = qtest::ReadBytes(m_dir / (stem + "_sdkRGB.raw"));
        EXPECT_EQ(colour[c.format].size(), static_cast<size_t>(w * h * 3 * c.bits / 8));
        EXPECT_EQ(qtest::FileExists(m_dir / (stem + "_sdkIR.raw")), c.ir);
        if (c.ir) {
            ir[c.format] = qtest::ReadBytes(m_dir / (stem + "_sdkIR.raw"));
            EXPECT_EQ(ir[c.format].size(), static_cast<size_t>(w * h * c.bits / 8));
        }
    }
    EXPECT_EQ(colour[3], colour[8]);
    for (size_t i = 0; i < colour[3].size(); i += 997)
        ASSERT_EQ(colour[3][i], colour[7][i * 2 + 1]) << i;
    for (size_t i = 0; i < ir[8].size(); i += 101)
        ASSERT_EQ(ir[8][i], ir[12][i * 2 + 1]) << i;
    EXPECT_TRUE(LogHas("OrvikScanner::Scan-End"));
    EXPECT_TRUE(LogHas(wxString::Format("width=%ld height=%ld", w, h).ToStdString()));
}

// Bottom-up delivery: after ProcessBackScan both files equal a top-down scan of the same area, with
// the shared work buffer and with the line-by-line path.
TEST_F(SimTest, ReversedLinesAreTurnedTopDown)
{
    Open("model=72\nbottom_up=0");
    ASSERT_TRUE(ScanArea(120, kFormatRGBI16, 0, 0, 1.0f, 0.7f, "down"));
    EXPECT_EQ(m_scanner->m_bReverseLines, 0);
    const auto rgb = qtest::ReadBytes(m_dir / "down_sdkRGB.raw");
    const auto irr = qtest::ReadBytes(m_dir / "down_sdkIR.raw");
    m_scanner.reset();

    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        if (shared) {
            ASSERT_TRUE(AllocateWorkBuffer(16 << 20));
        }
        OrvikScanner& s = Open("model=72");
        ASSERT_TRUE(ScanArea(120, kFormatRGBI16, 0, 0, 1.0f, 0.7f, "up"));
        EXPECT_EQ(s.m_bReverseLines, 1);
        EXPECT_NE(qtest::ReadBytes(m_dir / "up_sdkRGB.raw"), rgb);
        ASSERT_TRUE(s.ProcessBackScan());
        EXPECT_EQ(qtest::ReadBytes(m_dir / "up_sdkRGB.raw"), rgb);
        EXPECT_EQ(qtest::ReadBytes(m_dir / "up_sdkIR.raw"), irr);
        EXPECT_FALSE(qtest::FileExists(m_dir / "temp.raw"));
        EXPECT_EQ(g_nProgress.load(), 100);
        m_scanner.reset();
        FreeWorkBuffer();
    }
}

TEST_F(SimTest, ProcessBackScanGivesUpOnAMissingFile)
{
    OrvikScanner& s = Open();
    s.m_strRawFile = "missing.raw";
    s.m_nWidth = 10;
    s.m_nBits = 8;
    EXPECT_FALSE(s.ProcessBackScan());
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0], "ProcessBackScan : open file failed - read");
    EXPECT_EQ(m_sink.Captions()[0], "Message");
}

TEST_F(SimTest, CancelBeforeTheFirstBlockCreatesNoFiles)
{
    OrvikScanner& s = Open();
    Recorder& r = Record();
    r.before = [&](int32_t id, void*) {
        if (id == ID_Scan)
            s.m_bCancel = 1;  // the user stops while the device starts
        return -1;
    };
    EXPECT_FALSE(ScanArea(100, kFormatRGBI8, 0, 0, 1, 1, "cancel"));
    EXPECT_FALSE(qtest::FileExists(m_dir / "cancel_sdkRGB.raw"));
    EXPECT_FALSE(qtest::FileExists(m_dir / "cancel_sdkIR.raw"));
    EXPECT_TRUE(LogHas("Cancel Scan"));
    EXPECT_EQ(s.m_bCancel, 1);
    EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(SimTest, ControllerFillsItsScanParamFields)
{
    OrvikScanner& s = Open();
    Recorder& r = Record();
    g_nFilmType = 1;
    g_nScanMode = 0;
    g_nExposureR = 120;
    s.m_nRunFrameCount = 3;
    ASSERT_TRUE(ScanArea(100, kFormatRGB8, 0, 0, 0.3f, 0.3f));
    ScanParam sent{};
    const auto bytes = r.Last(ID_Scan);
    ASSERT_EQ(bytes.size(), sizeof(ScanParam));
    std::memcpy(&sent, bytes.data(), sizeof sent);
    EXPECT_EQ(+sent.anDmin[0], 114);  // ScanMode 0: the negative film's defaults
    EXPECT_EQ(+sent.anDmin[1], 244);
    EXPECT_EQ(+sent.anDmin[2], 415);
    EXPECT_EQ(+sent.anExposure[0], 120);
    EXPECT_EQ(+sent.byFilmType, kFilmTypeNegative);
    EXPECT_EQ(+sent.byConstOne, 1);
    EXPECT_EQ(+sent.byConst128, 128);
    EXPECT_EQ(+sent.nConst255, 255);
    EXPECT_EQ(+sent.nConstOne932, 1);
    EXPECT_EQ(+sent.nRunFrameCount, 3);
    EXPECT_EQ(+sent.anDmin2[0], 100);
    EXPECT_NE(+sent.pCallback, nullptr);
    EXPECT_EQ(+s.m_scanParam.pToneTable[0], nullptr);  // the tables lived only during the scan
    EXPECT_EQ(+s.m_scanParam.byDeviceByte, 1);         // the device filled its block
}

TEST_F(SimTest, FilmBaseMeasurementReplacesDmin)
{
    OrvikScanner& s = Open("film=negative");
    g_nFilmType = 1;
    s.m_scanParam.nFlags = kScanFlagMeasureFilmBase;
    ASSERT_TRUE(ScanArea(100, kFormatRGB8, 0, 0, 0.3f, 0.3f));
    EXPECT_EQ(s.m_dmin[0], 114);
    EXPECT_EQ(s.m_dmin[1], 243);
    EXPECT_EQ(s.m_dmin[2], 409);
    // Alignment of a negative through ID_DminAlignmentFilm gives the same values.
    s.m_dmin[0] = s.m_dmin[1] = s.m_dmin[2] = 1;
    ASSERT_TRUE(s.DminAlignment());
    EXPECT_EQ(s.m_dmin[2], 409);
    EXPECT_EQ(s.m_bAligning, 0);
    // Positive film: ID_DminAlignment, values 100.
    g_nFilmType = 0;
    ASSERT_TRUE(s.DminAlignment());
    EXPECT_EQ(s.m_dmin[0], 100);
}

TEST_F(SimTest, ScanFaultsReachTheRightMessage)
{
    struct Case {
        const char* control;
        const char* message;  // null: logged only
        int code;
    } cases[] = {
        {"scan_error=0x92001", "ScanError_FilmBox_NoInserted", 0x92001},
        {"scan_error=0x93001", "ScanError_FilmBox_NoInserted", 0x93001},
        {"scan_error=0x98083", "Msg_Film_Stuck", 0x98083},
        {"film_stuck=1", "Msg_Film_Stuck", 0x98084},
        {"scan_error=0x98086", "Msg_Film_Stuck", 0x98086},
        {"tray_open=1", "ScanError_TrayCover_Open", 0x98085},
        {"scan_error=0x12345", nullptr, 0x12345},
        {"holder=removed", "ScanError_FilmBox_NoInserted", 0x92001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        OrvikScanner& s = Open();
        Control(c.control);
        const size_t before = m_sink.Messages().size();
        EXPECT_FALSE(ScanArea(100, kFormatRGB8, 0, 0, 0.5f, 0.5f, "fault"));
        EXPECT_EQ(s.m_bCancel, 1);
        EXPECT_EQ(s.m_fpRaw, nullptr);
        EXPECT_TRUE(LogHas("Error Code = " + std::to_string(c.code)));
        const auto messages = m_sink.Messages();
        if (c.message) {
            ASSERT_EQ(messages.size(), before + 1);
            EXPECT_EQ(messages.back(), c.message);
            EXPECT_EQ(m_sink.Captions().back(), "Base_AppName");  // no language table: the keys
        } else {
            EXPECT_EQ(messages.size(), before);
        }
        m_scanner.reset();
        Control("scan_error=0\nholder=inserted\nfilm_stuck=0\ntray_open=0");
    }
}

TEST_F(SimTest, DeviceStoppingMidScanEndsTheScanAndClosesFiles)
{
    OrvikScanner& s = Open("block_lines=8");
    Control("scan_fail_after=20");
    EXPECT_FALSE(ScanArea(100, kFormatRGBI8, 0, 0, 1.0f, 1.0f, "partial"));
    EXPECT_EQ(s.m_fpRaw, nullptr);
    EXPECT_EQ(s.m_fpIR, nullptr);
    EXPECT_EQ(s.m_bCancel, 1);
    EXPECT_EQ(s.m_nLinesReceived, 0);
    // The lines that did arrive are on disk.
    EXPECT_EQ(qtest::ReadBytes(m_dir / "partial_sdkRGB.raw").size(), 100u * 16 * 3);
}

TEST_F(SimTest, BusyPollsKeepTheState)
{
    OrvikScanner& s = Open();
    ASSERT_EQ(s.m_bHolderInserted, 1);
    Control("busy=25");
    ASSERT_TRUE(WaitFor([&] { return LogHas("Error Code = " + std::to_string(kDeviceErrorBusy)); }));
    // After the busy answers the thread still polls: it sees a removal.
    Control("holder=removed");
    ASSERT_TRUE(WaitFor([&] { return s.m_bHolderInserted == 0; }));
    EXPECT_EQ(s.m_bReady, 1);
    EXPECT_EQ(s.m_bPollingStopped, 0);
}

// A device that answers busy for a long time is asked at a steady pace (the poll interval, 10 ms
// here), not in a tight loop, and the log holds the condition once with a count, not every answer.
TEST_F(SimTest, EndlessBusyIsPolledAtAPaceAndLoggedOnce)
{
    OrvikScanner& s = Open();
    ASSERT_EQ(s.m_bHolderInserted, 1);
    // The status poll logs the code in decimal, the frame-index poll in hex.
    const std::string busy = "Error Code = " + std::to_string(kDeviceErrorBusy);
    const std::string busyHex = "Error Code = 20401";
    auto count = [](const std::string& log, const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    Control("busy=1000000");
    ASSERT_TRUE(WaitFor([&] { return LogHas(busy) || LogHas(busyHex); }));
    const auto start = std::chrono::steady_clock::now();
    OrvikSleep(1000);
    Control("busy=0");
    ASSERT_TRUE(WaitFor([&] { return LogHas(busy + " repeated "); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string log = Log();
    EXPECT_EQ(count(log, busy) + count(log, busyHex), 2u) << log.substr(0, 2000);
    const size_t at = log.find(busy + " repeated ");
    const long repeats = std::strtol(log.c_str() + at + busy.size() + 10, nullptr, 10);
    // At one answer per 10 ms at most (a tight loop asks thousands of times a second).
    EXPECT_GE(repeats, 3);
    EXPECT_LE(repeats, static_cast<long>(seconds * 100) + 10) << seconds;
    EXPECT_EQ(s.m_bReady, 1);
}

TEST_F(SimTest, HolderRemovalAndInsertion)
{
    OrvikScanner& s = Open("holder=strip\nfilm=negative");
    SelectModel(77);
    s.m_dmin[0] = 7;
    s.m_dmin2[1] = 9;
    ASSERT_TRUE(WaitFor([&] { return s.m_bHolderInserted == 1; }));
    s.m_nHolderEvent = 0;
    Control("holder=removed");
    ASSERT_TRUE(WaitFor([&] { return s.m_bHolderInserted == 0; }));
    EXPECT_TRUE(WaitFor([&] { return s.m_nHolderEvent == 2; }));
    EXPECT_EQ(s.m_dmin[0], 100);  // film-base defaults of the model
    EXPECT_EQ(s.m_dmin2[1], 100);
    s.m_nHolderEvent = 0;
    Control("holder=inserted");
    ASSERT_TRUE(WaitFor([&] { return s.m_bHolderInserted == 1; }));
    EXPECT_TRUE(WaitFor([&] { return s.m_nHolderEvent == 1; }));
}

// A holder inserted while the identity cannot be read again (not busy) is handled as a removal:
// polling stops, the holder counts as out and the film-base defaults are back.
TEST_F(SimTest, FailedIdentityReadOnInsertionCountsAsRemoval)
{
    OrvikScanner& s = Open("holder=strip\nfilm=negative");
    SelectModel(77);
    ASSERT_TRUE(WaitFor([&] { return s.m_bHolderInserted == 1; }));
    Control("holder=removed");
    ASSERT_TRUE(WaitFor([&] { return s.m_bHolderInserted == 0; }));
    s.m_dmin[0] = 7;
    devtest::Recorder& r = Record();
    r.before = [](int32_t id, void* record) {
        if (id == ID_GetInquiryData)
            return 0;
        if (id == ID_GetErrorCode) {
            *static_cast<int32_t*>(record) = 0x54321;
            return 1;
        }
        return -1;
    };
    Control("holder=inserted");
    ASSERT_TRUE(WaitFor([&] { return s.m_bPollingStopped == 1; }));
    EXPECT_EQ(s.m_bHolderInserted, 0);
    EXPECT_EQ(s.m_bReady, 0);
    EXPECT_EQ(s.m_dmin[0], 100);
}

TEST_F(SimTest, FailedStatusPollStopsPollingForGood)
{
    OrvikScanner& s = Open();
    Control("status_error=0x54321");
    ASSERT_TRUE(WaitFor([&] { return s.m_bPollingStopped == 1; }));
    EXPECT_EQ(s.m_bReady, 0);
    EXPECT_EQ(s.m_bHolderInserted, 0);
    Control("status_error=0");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.m_bReady, 0);  // only a successful poll could set it again, and none is made
}

TEST_F(SimTest, ResetGivesUpWhenTheIndexCannotArrive)
{
    OrvikScanner& s = Open("frames=3");
    ASSERT_TRUE(s.FilmNext());
    ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex == 1; }));
    Control("status_error=0x54321");  // polling stops for good: no new index will come
    ASSERT_TRUE(WaitFor([&] { return s.m_bPollingStopped == 1; }));
    EXPECT_FALSE(s.Reset());
    EXPECT_TRUE(LogHas("Reset: the frame index did not return to 0"));
}

TEST_F(SimTest, CalibrationRequestAndCalibration)
{
    OrvikScanner& s = Open("calibration_request=1");
    ASSERT_TRUE(WaitFor([&] { return s.m_bStatusBit7 == 1; }));
    ASSERT_TRUE(s.DoCalibration());
    EXPECT_TRUE(WaitFor([&] { return s.m_bStatusBit7 == 0; }));
    EXPECT_NE(qtest::ReadFile(m_dir / "SaveTime.log").find("Do Calibration : "), std::string::npos);
    EXPECT_TRUE(LogHas("DoCalibration Start"));
}

TEST_F(SimTest, NeverReadyDeviceIsNotLatched)
{
    OrvikScanner& s = Open("never_ready=1", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.m_bReady, 0);
    Control("never_ready=0");
    EXPECT_TRUE(WaitFor([&] { return s.m_bReady == 1; }));
}

TEST_F(SimTest, CloseEjectsWhenByteSixteenIsSet)
{
    OrvikScanner& s = Open("model=88");
    Recorder& r = Record();
    EXPECT_TRUE(s.Close());
    const auto ids = r.Ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), ID_FilmEject), ids.end());
    EXPECT_EQ(ids.back(), ID_FreeLibrary);
    EXPECT_FALSE(s.m_library.IsLoaded());
    EXPECT_TRUE(LogHas("Close-ok"));
}

// A firmware image: model code at byte 112, version "d.dd" at bytes 96 to 99.
std::vector<uint8_t> FirmwareImage(int model, const char* version)
{
    std::vector<uint8_t> image(65536, 0);
    std::memcpy(image.data() + 96, version, 4);
    image[112] = static_cast<uint8_t>(model);
    return image;
}

TEST_F(SimTest, FirmwareUpdate)
{
    OrvikScanner& s = Open();
    auto wrong = FirmwareImage(70, "1.23");
    EXPECT_FALSE(s.UpdateFirmware(wrong.data(), nullptr));
    auto image = FirmwareImage(77, "1.23");
    EXPECT_TRUE(s.UpdateFirmware(image.data(), nullptr));
    EXPECT_TRUE(s.Close());  // during an update the library stays loaded
    EXPECT_TRUE(s.m_library.IsLoaded());
    m_scanner.reset();
    EXPECT_EQ(Open().m_strVersion, "1.23");  // the device reports its new version

    // Model 81 writes from a file; its version text gets its point from the program.
    m_scanner.reset();
    OrvikScanner& t = Open("model=81");
    EXPECT_EQ(t.m_strVersion, "1.23");
    qtest::WriteFile(m_dir / "fw_81.bin", FirmwareImage(81, "2.07"));
    uint8_t unused = 0;
    EXPECT_TRUE(t.UpdateFirmware(&unused, (m_dir / "fw_81.bin").c_str()));
    m_scanner.reset();
    EXPECT_EQ(Open("model=81").m_strVersion, "2.07");
}

// A misbehaving library: blocks with an unknown format, no data or no width stop the scan instead of
// being written.
TEST_F(SimTest, BadDataBlocksStopTheScan)
{
    OrvikScanner& s = Open();
    Recorder& r = Record();
    struct Case {
        int32_t format, width, lines;
        bool data;
    } cases[] = {{99, 10, 2, true}, {kFormatRGB8, 0, 2, true}, {kFormatRGB8, 10, 2, false}, {kFormatRGBI16, -4, 1, true}};
    std::vector<uint8_t> pixels(1024, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        r.before = [&](int32_t id, void* record) {
            if (id != ID_Scan)
                return -1;
            ScanParam* p = static_cast<ScanParam*>(record);
            ScanDataBlock block{};
            block.nFormat = c.format;
            block.nWidth = c.width;
            block.nTotalLines = 10;
            block.nLines = c.lines;
            block.pData = c.data ? pixels.data() : nullptr;
            p->pCallback(&block);
            EXPECT_EQ(block.byCancel, 1);
            return 0;
        };
        EXPECT_FALSE(ScanArea(100, kFormatRGB8, 0, 0, 0.1f, 0.1f, "bad"));
        EXPECT_FALSE(qtest::FileExists(m_dir / "bad_sdkRGB.raw"));
        EXPECT_EQ(s.m_fpRaw, nullptr);
    }
}

TEST_F(SimTest, AbsurdSimulatorConfigurationFallsBackToLimits)
{
    OrvikScanner& s = Open("model=abc\nframes=-5\nscanners=99999\nline_us=nan\nblock_lines=99999999999\n"
                           "resolutions=0,-3,x\nseed=\nscene=/nonexistent.ppm\n\x01\x02=\xff\n[section]\n=");
    EXPECT_EQ(+s.m_inquiry.wModelCode, 77);
    EXPECT_EQ(s.m_scanners.size(), 25u);
    EXPECT_EQ(s.m_nResolutionCount, 17);  // nothing usable in the list: the defaults
    EXPECT_TRUE(ScanArea(50, kFormatRGBI8, 0, 0, 1.6f, 1.1f));
    EXPECT_TRUE(s.GetStatusLastFrame());  // one frame only
    Control("busy=abc\nstatus_error=\nholder=\x7f\nscan_fail_after=-9");
    EXPECT_TRUE(ScanArea(50, kFormatRGB8, 0, 0, 0.5f, 0.5f));
}

// Holder kinds: on insertion a strip holder is kind 2 (3 for medium format); models 60, 61, 64, 66
// and 67 keep that kind, the others take status bit 2 on every poll. Kinds 2 and 3 prepare the
// holder around final scans.
TEST_F(SimTest, HolderKindsAndHolderPrepare)
{
    struct Case {
        int model;
        const char* holder;
        int kind;
    } cases[] = {{60, "strip", 2}, {66, "medium", 3}, {77, "strip", 0}, {77, "slide", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + c.holder);
        OrvikScanner& s = Open("model=" + std::to_string(c.model) + "\nholder=" + c.holder +
                               "\nholder_state=removed");
        Control("holder=inserted");
        ASSERT_TRUE(WaitFor([&] { return s.m_bHolderInserted == 1; }));
        const int passes = s.m_nStatusPasses;
        ASSERT_TRUE(WaitFor([&] { return s.m_nStatusPasses > passes + 2; }));
        EXPECT_EQ(s.m_nHolderKind, c.kind);
        Recorder& r = Record();
        ASSERT_TRUE(ScanArea(50, kFormatRGB8, 0, 0, 0.5f, 0.5f));
        const auto ids = r.Ids();
        const long prepares = std::count(ids.begin(), ids.end(), ID_HolderPrepare);
        EXPECT_EQ(prepares, c.kind >= 2 ? 2 : 0);
        m_scanner.reset();
        Recorder::Current() = nullptr;
        m_recorder.Clear();
    }
}

TEST_F(SimTest, DeviceLogFollowsEngineerMode)
{
    OrvikScanner& s = Open();
    g_bEngineerMode = 1;
    ASSERT_TRUE(s.SetLogFolder());
    ASSERT_TRUE(s.FilmNext());
    g_bEngineerMode = 0;
    ASSERT_TRUE(s.SetLogFolder());
    const std::string log = qtest::ReadFile(m_dir / "SimDevice.log");
    EXPECT_NE(log.find("command 9 -> 1"), std::string::npos) << log;
    ASSERT_TRUE(s.FilmNext());
    EXPECT_EQ(qtest::ReadFile(m_dir / "SimDevice.log").find("command 9 -> 1", log.find("command 9 -> 1") + 1),
              std::string::npos);  // off again
}

}  // namespace
