// The device worker threads and their dialog protocols: start-up with neither, one or both
// candidate libraries, the start-up time limit, film moves (to the current frame, cancelled during
// a step, failing), calibration and its warnings, and the wait dialogs' dot row.
#include <filesystem>

#include "device/device_threads.h"
#include "sim_fixture.h"

using devtest::SimTest;
namespace fs = std::filesystem;

namespace {

class ThreadTest : public SimTest {
protected:
    void TearDown() override
    {
        delete g_pScanner;
        g_pScanner = nullptr;
        SimTest::TearDown();
    }
    // A program folder with the simulator copied in under the given candidate names.
    std::string ProgramDir(std::initializer_list<const char*> names)
    {
        const std::string dir = m_dir / "program";
        fs::create_directories(dir + "/plugins");
        for (const char* name : names)
            fs::copy_file(devtest::PluginPath(), dir + "/plugins/" + name + ".so", fs::copy_options::overwrite_existing);
        return dir;
    }
    // Starts the init thread as the init dialog does and waits for its end flag.
    StartupResult RunInit(const std::string& programDir, int limitMs = 10000)
    {
        OrvikInitState state;
        ThreadInit* thread = new ThreadInit(&state, wxString::FromUTF8(programDir), 10, limitMs);
        thread->Start();
        EXPECT_TRUE(WaitFor([&] { return state.m_bEndDialog.load() != 0; }, 20000));
        EXPECT_TRUE(LogHas("OrvikDialogInit::g_pMain->m_bEndDialog"));
        return state.m_result;
    }
    int Count(const std::string& text)
    {
        const std::string log = Log();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(ThreadTest, StartupWithoutAnyLibrary)
{
    Configure();
    EXPECT_EQ(RunInit(ProgramDir({})), StartupResult::NoScanner);
    ASSERT_NE(g_pScanner, nullptr);
    EXPECT_FALSE(g_pScanner->m_library.IsLoaded());
    EXPECT_FALSE(g_pScanner->FilmNext());  // every operation fails with its log line
    EXPECT_TRUE(LogHas("Don't Load DLL Library"));
}

TEST_F(ThreadTest, StartupStopsAtTheFirstMissingCandidate)
{
    Configure();
    // Only "NoSDK" is present: the missing "KV10" ends the search before it.
    EXPECT_EQ(RunInit(ProgramDir({"NoSDK"})), StartupResult::NoScanner);
    EXPECT_EQ(Count("Init-ok"), 0);
}

TEST_F(ThreadTest, StartupFallsBackToNoSdkWithAFreshController)
{
    Configure("kv10.no_scanner=1");
    EXPECT_EQ(RunInit(ProgramDir({"KV10", "NoSDK"})), StartupResult::Ready);
    EXPECT_EQ(Count("Init-ok (ID_LoadLibrary)"), 2);
    ASSERT_NE(g_pScanner, nullptr);
    EXPECT_TRUE(g_pScanner->m_library.IsLoaded());
    EXPECT_NE(g_pScanner->m_pDevice, nullptr);
    EXPECT_EQ(g_pScanner->m_bReady, 1);
}

TEST_F(ThreadTest, StartupUsesTheFirstWorkingLibrary)
{
    Configure("nosdk.no_scanner=1");
    EXPECT_EQ(RunInit(ProgramDir({"KV10", "NoSDK"})), StartupResult::Ready);
    EXPECT_EQ(Count("Init-ok (ID_LoadLibrary)"), 1);
}

TEST_F(ThreadTest, StartupGivesUpOnADeviceThatNeverGetsReady)
{
    Configure("never_ready=1");
    EXPECT_EQ(RunInit(ProgramDir({"KV10"}), 300), StartupResult::NotReady);
    EXPECT_TRUE(LogHas("the scanner did not report ready in time"));
}

TEST_F(ThreadTest, FilmMoves)
{
    Configure("instant=0\nline_us=0\nready_ms=0\nmove_ms=500\nframes=5");
    ASSERT_EQ(StartScanner(wxString::FromUTF8(ProgramDir({"KV10"})), 10, 10000, 10), StartupResult::Ready);
    OrvikFilmMoveState state;

    // To the current frame: done at once.
    EXPECT_EQ(RunFilmMoveProtocol(state, 0, nullptr, 10, 10), kDialogDone);
    EXPECT_FALSE(LogHas("Start FilmNext"));

    // Forward two frames.
    EXPECT_EQ(RunFilmMoveProtocol(state, 2, nullptr, 10, 10), kDialogDone);
    EXPECT_EQ(g_pScanner->m_nFilmIndex, 2);
    EXPECT_TRUE(LogHas("End_index=2 Target_index=2"));

    // Cancelled during a step: that step completes, then the move ends with 5101.
    const int starts = Count("Start FilmPrev");
    EXPECT_EQ(RunFilmMoveProtocol(state, 0, [&] { return Count("Start FilmPrev") > starts; }, 10, 10), kDialogStopped);
    EXPECT_EQ(g_pScanner->m_nFilmIndex, 1);
    EXPECT_TRUE(m_sink.Messages().empty());

    // A step that fails ends the move with "Error Moving.".
    Control("film_stuck=1");
    EXPECT_EQ(RunFilmMoveProtocol(state, 4, nullptr, 10, 10), kDialogDone);
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0], "Error Moving.");
    EXPECT_EQ(m_sink.Captions()[0], "Message");
    EXPECT_TRUE(LogHas("End_index=1 Target_index=4"));
}

TEST_F(ThreadTest, CalibrationThread)
{
    Configure("calibration_request=1");
    ASSERT_EQ(StartScanner(wxString::FromUTF8(ProgramDir({"KV10"})), 10, 10000, 10), StartupResult::Ready);
    OrvikWaitState state;
    ThreadCalibration* thread = new ThreadCalibration(&state);
    thread->Start();
    ASSERT_TRUE(WaitFor([&] { return state.m_bEndDialog.load() != 0; }));
    EXPECT_TRUE(LogHas("DoCalibration Start"));
    EXPECT_NE(qtest::ReadFile(m_dir / "SaveTime.log").find("Do Calibration : "), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return g_pScanner->m_bStatusBit7 == 0; }));
}

TEST_F(ThreadTest, CalibrationWarnings)
{
    OrvikScanner scanner;  // no device needed: the warnings follow the published holder state
    int warnings = 0, errors = 0;
    auto warn = [&] { ++warnings; };
    auto error = [&] { ++errors; };

    scanner.m_bHolderInserted = 1;
    EXPECT_FALSE(CalibrationWarnings(scanner, false, warn, error));
    EXPECT_EQ(warnings, 6);
    EXPECT_EQ(errors, 1);

    warnings = errors = 0;
    scanner.m_bHolderInserted = 0;
    EXPECT_TRUE(CalibrationWarnings(scanner, false, warn, error));
    EXPECT_EQ(warnings, 0);

    // From status bit 7: the warnings stop once the device clears the bit.
    warnings = errors = 0;
    scanner.m_bHolderInserted = 1;
    scanner.m_bStatusBit7 = 1;
    EXPECT_TRUE(CalibrationWarnings(scanner, true, [&] {
        if (++warnings == 2)
            scanner.m_bStatusBit7 = 0;
    }, error));
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(errors, 0);
}

TEST(WaitDialog, DotRow)
{
    std::vector<int> seen;
    int dots = -1;
    for (int i = 0; i < 12; ++i)
        seen.push_back(dots = NextDotCount(dots));
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 1, 3}));
}

}  // namespace
