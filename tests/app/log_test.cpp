/*
 * Checks the logging helpers. LogLevelWord turns a level number into a word, WriteLog appends one
 * formatted line per call to Debug.log, WriteSaveLog appends text unchanged to SaveLog.txt, and
 * the progress text is set and read from two threads at once. The fixture calls qtest::FreshHome,
 * makes a temporary folder and points g_strWorkDir at it, so the log files land there and Log()
 * can read Debug.log back.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/log.h"
#include "test_util.h"

namespace {
class LogTest : public testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        // Every work folder assigned in these cases ends in '/', and the checks look for the log
        // files directly inside it.
        g_strWorkDir = wxString::FromUTF8(dir.path().c_str()) + "/";
    }
    std::string Log() const { return qtest::ReadFile(dir / "Debug.log"); }
    qtest::TempDir dir;
};

TEST_F(LogTest, LevelWordsFollowTheTable)
{
    const struct {
        int level;
        const char* word;
    } cases[] = {{0, "warning"},  {1, "error"},    {2, "message"},  {3, "unknow_0"}, {5, "unknow_2"},
                 {7, "unknow_4"}, {8, "unknow"},   {9, "unknow"},   {-1, "unknow"}};
    for (const auto& c : cases)
        EXPECT_STREQ(LogLevelWord(c.level), c.word) << c.level;
}

TEST_F(LogTest, WritesOneFormattedAsciiLinePerCall)
{
    WriteLog("src/a.cpp", 12, "disk full", 1);
    // The expected line shows one underscore per non-ASCII character rather than one per byte. The
    // two two-byte sequences after "Gr" become "__", and the three-byte sequence after "e "
    // becomes "_".
    WriteLog("src/b.cpp", 7, wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5"), 2);
    WriteLog("x.cpp", 1, "odd", 9);
    EXPECT_EQ(Log(), "src/a.cpp(12): error :disk full\n"
                     "src/b.cpp(7): message :Gr__e _\n"
                     "x.cpp(1): unknow :odd\n");
}

TEST_F(LogTest, UnwritableLogIsDroppedSilently)
{
    // The folder does not exist, so WriteLog must neither create it nor report anything.
    g_strWorkDir = wxString::FromUTF8((dir / "missing/folder/").c_str());
    WriteLog("a.cpp", 1, "lost", 0);
    EXPECT_FALSE(qtest::FileExists(dir / "missing/folder/Debug.log"));
}

// Four threads each write 200 lines, 800 in all. Each line uses the thread's number and 100 copies
// of its own letter, 'a' + t, so any interleaving would break a full-line match below.
TEST_F(LogTest, LinesFromManyThreadsNeverMix)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                WriteLog("t.cpp", t, wxString(static_cast<char>('a' + t), size_t(100)), 2);
        });
    for (auto& th : threads)
        th.join();
    const std::string log = Log();
    size_t lines = 0, pos = 0;
    while ((pos = log.find('\n', pos)) != std::string::npos) {
        ++pos;
        ++lines;
    }
    EXPECT_EQ(lines, 800u);
    for (int t = 0; t < 4; ++t) {
        const std::string line = "t.cpp(" + std::to_string(t) + "): message :" + std::string(100, 'a' + t) + "\n";
        size_t count = 0, at = 0;
        // The search is non-overlapping because it resumes just past each match. Exactly 200
        // whole-line hits per thread therefore means no line was split.
        while ((at = log.find(line, at)) != std::string::npos) {
            ++count;
            at += line.size();
        }
        EXPECT_EQ(count, 200u) << t;
    }
}

TEST_F(LogTest, SaveLogAppendsTextAsGiven)
{
    WriteSaveLog("first\r\n");
    WriteSaveLog("second\r\n");
    EXPECT_EQ(qtest::ReadFile(dir / "SaveLog.txt"), "first\r\nsecond\r\n");
}

TEST(ProgressText, IsSharedUnderItsLock)
{
    std::thread writer([] {
        for (int i = 0; i < 1000; ++i)
            SetProgressText(i % 2 ? "Scanning" : "Calibrating");
    });
    for (int i = 0; i < 1000; ++i) {
        const wxString t = GetProgressText();
        // The reader may run before the first write, when the text is still empty. Otherwise it
        // must see one whole string, never a mixture of the two.
        EXPECT_TRUE(t.empty() || t == "Scanning" || t == "Calibrating");
    }
    writer.join();
}
}  // namespace
