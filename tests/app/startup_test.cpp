/*
 * Exercises start-up and shutdown. PrepareFolders sets g_strWorkDir and g_strSaveDir under a fresh
 * home and writes a two-byte marker. When the marker is missing, damaged or a different value, it
 * deletes the work folder's files and moves the sharing XML files into the output folder. Other
 * cases cover host-mode signal files, the shared work buffer, the exit steps, the folder locks and
 * the OS description. The fixture derives the data, work and Pictures paths from the home that
 * qtest::FreshHome returns, and Pictures is used only if a case creates it.
 */
#include <gtest/gtest.h>


#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/globals.h"
#include "app/startup.h"
#include "app/work_lock.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
class StartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        home = qtest::FreshHome();
        data = home + "/.local/share";
        work = data + "/Quorin";
        pictures = home + "/Pictures";
    }
    // The marker is stored low byte first, so 0x1234 is written as 0x34 then 0x12.
    void WriteMarker(uint16_t v) { qtest::WriteFile(data + "/Quorin_INFO", std::string{char(v & 0xff), char(v >> 8)}); }
    uint16_t Marker() const
    {
        const auto b = qtest::ReadBytes(data + "/Quorin_INFO");
        // Any length other than two bytes reads back as 0, so a damaged or missing marker never
        // matches the current value.
        return b.size() == 2 ? uint16_t(b[0] | (b[1] << 8)) : 0;
    }
    std::string home, data, work, pictures;
};

TEST_F(StartupTest, FirstStartEmptiesWorkFolderAndKeepsSharingFilesInOutputFolder)
{
    fs::create_directories(work + "/sub");
    fs::create_directories(pictures);
    qtest::WriteFile(work + "/preview.raw", "x");
    qtest::WriteFile(work + "/facebook.xml", "<fb/>");
    qtest::WriteFile(work + "/dropbox.xml", "<db/>");
    qtest::WriteFile(pictures + "/120DarkCaliData.raw", "d");
    qtest::WriteFile(pictures + "/120WhiteCaliData.raw", "w");

    // No marker exists yet, so this is a first start. Because Pictures exists it becomes the
    // output folder.
    EXPECT_EQ(PrepareFolders(), 50000);

    EXPECT_EQ(g_strWorkDir, wxString::FromUTF8((work + "/").c_str()));
    EXPECT_EQ(g_strSaveDir, wxString::FromUTF8((pictures + "/").c_str()));
    EXPECT_EQ(Marker(), 10075);
    EXPECT_FALSE(qtest::FileExists(work + "/preview.raw"));
    EXPECT_FALSE(qtest::FileExists(work + "/facebook.xml"));
    EXPECT_TRUE(fs::is_directory(work + "/sub"));  // only files are deleted
    EXPECT_EQ(qtest::ReadFile(pictures + "/facebook.xml"), "<fb/>");
    EXPECT_EQ(qtest::ReadFile(pictures + "/dropbox.xml"), "<db/>");
    // On a first start the calibration raw files in the output folder are removed as well.
    EXPECT_FALSE(qtest::FileExists(pictures + "/120DarkCaliData.raw"));
    EXPECT_FALSE(qtest::FileExists(pictures + "/120WhiteCaliData.raw"));
}

TEST_F(StartupTest, CurrentMarkerLeavesWorkFolderUntouched)
{
    fs::create_directories(work);
    WriteMarker(10075);
    qtest::WriteFile(work + "/keep.raw", "x");
    EXPECT_EQ(PrepareFolders(), 10075);
    EXPECT_TRUE(qtest::FileExists(work + "/keep.raw"));
}

TEST_F(StartupTest, OtherVersionOrDamagedMarkerCleansUp)
{
    // Three markers are tried: a two-byte value other than the current one, a one-byte file and an
    // empty file. Each must clear the work folder and leave the current marker behind.
    for (const std::string& marker : {std::string{char(0x10), char(0x27)}, std::string{char(1)}, std::string{}}) {
        fs::create_directories(work);
        qtest::WriteFile(work + "/old.raw", "x");
        qtest::WriteFile(data + "/Quorin_INFO", marker);
        PrepareFolders();
        EXPECT_FALSE(qtest::FileExists(work + "/old.raw")) << marker.size();
        EXPECT_EQ(Marker(), 10075);
    }
}

// The marker is current but the work folder is missing. The folder is recreated and only the
// sharing files present in Pictures are copied back, so facebook.xml does not appear.
TEST_F(StartupTest, MissingWorkFolderIsCreatedWithSharingFilesCopiedBack)
{
    fs::create_directories(pictures);
    WriteMarker(10075);
    qtest::WriteFile(pictures + "/dropbox.xml", "<db/>");
    PrepareFolders();
    EXPECT_TRUE(fs::is_directory(work));
    EXPECT_EQ(qtest::ReadFile(work + "/dropbox.xml"), "<db/>");
    EXPECT_FALSE(qtest::FileExists(work + "/facebook.xml"));
}

TEST_F(StartupTest, OutputFolderFallsBackToLocalDataWithoutPictures)
{
    // No Pictures folder exists in this fresh home.
    PrepareFolders();
    EXPECT_EQ(g_strSaveDir, wxString::FromUTF8((data + "/").c_str()));
}

TEST_F(StartupTest, PicturesFolderFollowsUserDirsFile)
{
    fs::create_directories(home + "/Bilder");
    // The comment line is skipped and $HOME is expanded, giving <home>/Bilder.
    qtest::WriteFile(home + "/.config/user-dirs.dirs", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    PrepareFolders();
    EXPECT_EQ(g_strSaveDir, wxString::FromUTF8((home + "/Bilder/").c_str()));
    // DOCUMENTS has no entry in the file, so the default <home>/Documents is returned, with no
    // trailing slash, unlike g_strSaveDir.
    EXPECT_EQ(XdgUserDir("DOCUMENTS"), wxString::FromUTF8((home + "/Documents").c_str()));
}

TEST_F(StartupTest, HostModeFiles)
{
    PrepareFolders();
    // Only the value 2 counts as host mode; 1 and 3 do not.
    EXPECT_TRUE(IsHostModeCommandLine(2));
    EXPECT_FALSE(IsHostModeCommandLine(1));
    EXPECT_FALSE(IsHostModeCommandLine(3));
    EXPECT_FALSE(HostExitRequested());
    // An empty image_exit.tmp in the work folder is enough to signal an exit request.
    qtest::WriteFile(work + "/image_exit.tmp", "");
    EXPECT_TRUE(HostExitRequested());
    CreateHostOkFile();
    EXPECT_TRUE(qtest::FileExists(work + "/image_ok.tmp"));
}

TEST_F(StartupTest, WorkBufferAllocationAndRefusal)
{
    EXPECT_FALSE(AllocateWorkBuffer(0));
    // Neither refused size leaves a buffer behind, which the null check below confirms.
    EXPECT_FALSE(AllocateWorkBuffer(int64_t(1) << 40));  // absurd sizes are refused, not attempted
    EXPECT_EQ(SharedWorkBuffer, nullptr);
    ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
    EXPECT_NE(SharedWorkBuffer, nullptr);
    EXPECT_EQ(g_nWorkBufferSize, 1 << 20);
    // FreeWorkBuffer clears both the pointer and the recorded size.
    FreeWorkBuffer();
    EXPECT_EQ(SharedWorkBuffer, nullptr);
    EXPECT_EQ(g_nWorkBufferSize, 0);
}

TEST_F(StartupTest, ExitStepsInEngineerModeDeleteRawFilesOnly)
{
    PrepareFolders();
    qtest::WriteFile(work + "/a.raw", "x");
    qtest::WriteFile(work + "/b.tab", "x");
    g_bHostMode = 1;
    ASSERT_TRUE(AllocateWorkBuffer(4096));
    // The return value is the count of deleted files. Only a.raw matches ".raw", so b.tab stays.
    EXPECT_EQ(DeleteFilesIn(g_strWorkDir, ".raw"), 1);
    EXPECT_TRUE(qtest::FileExists(work + "/b.tab"));
    // With g_bHostMode set to 1 and a buffer allocated, the exit steps must write image_ok.tmp and
    // free the buffer.
    RunExitSteps();
    EXPECT_TRUE(qtest::FileExists(work + "/image_ok.tmp"));
    EXPECT_EQ(SharedWorkBuffer, nullptr);
}
}  // namespace

// The working folder's locks live beside it, so the first-start clean-up never deletes a lock that
// another program holds. The job lock is refused to a second holder with a message naming the
// holder's process; nested settings locks in one process share the outermost one.
TEST_F(StartupTest, WorkingFolderLocks)
{
    PrepareFolders();
    std::string message;
    auto first = TakeJobLock(message);
    ASSERT_TRUE(first) << message;
    EXPECT_TRUE(qtest::FileExists(data + "/Quorin.lock"));
    // The same process is refused too while the first handle lives. The message names the work
    // folder and this process's own id.
    EXPECT_FALSE(TakeJobLock(message));
    EXPECT_NE(message.find(work + "/ is in use by another Quorin program (process " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << message;
    // A first start with the lock held does not delete it.
    fs::remove(data + "/Quorin_INFO");
    PrepareFolders();
    EXPECT_TRUE(qtest::FileExists(data + "/Quorin.lock"));
    // Resetting the handle releases the job lock, so taking it again succeeds.
    first.reset();
    EXPECT_TRUE(TakeJobLock(message));

    {
        OrvikSettingsLock outer;
        ASSERT_TRUE(outer.Locked());
        // Inside one process a nested settings lock reports Locked while the outer one is held.
        OrvikSettingsLock inner;
        EXPECT_TRUE(inner.Locked());
        // Another holder (a second descriptor stands for another process) waits and gives up.
        EXPECT_FALSE(OrvikFileLock::Take(data + "/Quorin.settings.lock", 50));
    }
    // Both settings locks went out of scope, so a zero-wait take succeeds.
    EXPECT_TRUE(OrvikFileLock::Take(data + "/Quorin.settings.lock", 0));
}

TEST_F(StartupTest, OsDescriptionAsksTheKernel)
{
    // OsDescription carries no trailing newline, while uname ends its output with one.
    EXPECT_EQ(OsDescription() + "\n", qtest::RunProgram({"/usr/bin/uname", "-s", "-r", "-m"}).out);
}
