// Applying edits to raw files: the shared buffer and the "temp.raw" way give the picture rule's
// result, 16 bits agree with 8 bits, progress, and the failure paths leave the file alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/globals.h"
#include "app/startup.h"
#include "image/edit_file.h"
#include "image/edits.h"
#include "image_fixtures.h"
#include "test_util.h"

namespace {

// 13 x 7 is 273 pixels: 819 bytes at 8 bits and 1638 at 16. With H = 7 the last row's progress
// comes out as 85, the value the progress test expects.
constexpr int W = 13, H = 7;

// One edit under test. make gives a fresh edit on each call. fail8 and fail16 are the whole
// message text expected when the 8-bit or 16-bit write-back fails; the reopen test reads them only
// for kColourEdits. rowProgress says whether the shared-buffer way leaves g_nProgress at the last
// row's value.
struct Factory {
    const char* name;
    std::function<std::unique_ptr<OrvikImageModify>()> make;
    const char* fail8;
    const char* fail16;
    bool rowProgress;
};

// Changes one level in channel 0, one in channel 1 and one in channel 3 (all, red and blue, going
// by the cases of LevelsShiftAndScale). Default levels leave 8-bit samples as they are, and the
// picture test asserts that each edit changes the fixture.
std::unique_ptr<OrvikImageModify> Levels()
{
    auto e = std::make_unique<OrvikImageModify_Histogram>();
    e->m_afInMid[0] = 0.4f;
    e->m_afOutWhite[1] = 0.9f;
    e->m_afInBlack[3] = 0.1f;
    return e;
}

// Builds an edit of type T from the amount and calls SetMapFromAmount on it before handing it out.
template <class T>
std::unique_ptr<OrvikImageModify> Hsl(int amount)
{
    auto e = std::make_unique<T>(amount);
    e->SetMapFromAmount();
    return e;
}

// The three edits built through Hsl expect no row progress. The MoreDarker entry sets tone range 0
// in place of its default 1, which by ToneInRange acts only on lightness below 0.5.
const Factory kColourEdits[] = {
    {"cyan-red", [] { return std::make_unique<OrvikImageModify_CyanRed>(30); }, "open file failed 33", "open file failed 34", true},
    {"magenta-green", [] { return std::make_unique<OrvikImageModify_MagentaGreen>(-20); }, "open file failed 37", "open file failed 38", true},
    {"yellow-blue", [] { return std::make_unique<OrvikImageModify_YellowBlue>(60); }, "open file failed 39", "open file failed 40", true},
    {"brightness", [] { return Hsl<OrvikImageModify_Brightness>(40); }, "open file failed 35", "open file failed 36", false},
    {"contrast", [] { return Hsl<OrvikImageModify_Contrast>(50); }, "open file failed 35", "open file failed 36", false},
    {"saturation", [] { return Hsl<OrvikImageModify_Saturation>(-60); }, "open file failed 35", "open file failed 36", false},
    {"colour", [] { return std::make_unique<OrvikImageModify_Color>(0.2f, 0.9f, 0.4f, 0.3f, 2); }, "open file failed 31", "open file failed 32", true},
    {"more darker", [] { auto e = std::make_unique<OrvikImageModify_MoreDarker>(3); e->m_nToneRange = 0; return std::unique_ptr<OrvikImageModify>(std::move(e)); }, "open file failed 31", "open file failed 32", true},
    {"levels", Levels, "open file failed 41", "open file failed 42", true},
};

// The black and white points have no failure messages and no progress, since they take the
// temp.raw way even with a shared buffer. The reopen test leaves them out.
const Factory kEyeDrops[] = {
    {"black point", [] { return std::make_unique<OrvikImageModify_BlackEyeDrop>(40, 50, 60); }, "", "", false},
    {"white point", [] { return std::make_unique<OrvikImageModify_WhiteEyeDrop>(200, 190, 180); }, "", "", false},
};

class EditFileTest : public testing::Test {
protected:
    // Points the work folder, where temp.raw is made, at the test's own folder and removes the
    // wait between retries. Every edit message is routed into messages as "caption|text".
    // g_nProgress starts at -1 so that an untouched counter can be told apart from any percentage.
    void SetUp() override
    {
        g_strWorkDir = wxString::FromUTF8(dir.path().c_str()) + "/";
        g_nEditRetryDelayMs = 0;
        SetEditMessageSink([this](const wxString& caption, const wxString& text) {
            messages.push_back((caption + "|" + text).ToStdString());
        });
        g_nProgress = -1;
    }
    // Frees the shared buffer and resets the edit and program state, so the next test starts on
    // the temp.raw way with fresh globals.
    void TearDown() override
    {
        FreeWorkBuffer();
        ResetEditFileState();
        ResetProgramState();
    }
    // Writes bytes to name in the test folder, replacing any earlier content, and returns the full
    // path.
    std::string Raw(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string path = dir / name;
        qtest::WriteFile(path, bytes);
        return path;
    }
    // Copies w and h into int32_t locals for the call and picks ApplyToFile16 or ApplyToFile8 by
    // bits. w and h default to the fixture, but the size tests declare other geometry for the same
    // bytes.
    bool Apply(OrvikImageModify& e, const std::string& path, int bits, int w = W, int h = H)
    {
        int32_t width = w, height = h;
        return bits == 16 ? e.ApplyToFile16(width, height, path.c_str(), &g_nProgress)
                          : e.ApplyToFile8(width, height, path.c_str(), &g_nProgress);
    }
    qtest::TempDir dir;
    std::vector<std::string> messages;
};

// kColourEdits first, then kEyeDrops.
std::vector<Factory> AllColourEdits()
{
    std::vector<Factory> all(std::begin(kColourEdits), std::end(kColourEdits));
    all.insert(all.end(), std::begin(kEyeDrops), std::end(kEyeDrops));
    return all;
}

// For each edit the picture rule's result is the reference. The same bytes are then written to a
// file and edited once without and once with the shared buffer.
TEST_F(EditFileTest, FileResultEqualsPictureResultOnBothWays)
{
    const std::vector<uint8_t> rgb = imgtest::RandomBytes(W, H, 11);
    for (const Factory& f : AllColourEdits()) {
        std::unique_ptr<OrvikImageModify> edit = f.make();
        OrvikPicture picture = imgtest::PictureFrom(rgb, W, H);
        edit->ApplyToPicture(picture);
        const std::vector<uint8_t> expected = imgtest::BytesOf(picture);
        // Without this check, an edit that changes nothing would pass every comparison below.
        ASSERT_NE(expected, rgb) << f.name << ": the fixture must change";

        // No shared buffer: streamed through temp.raw.
        const std::string streamed = Raw("streamed.raw", rgb);
        EXPECT_TRUE(Apply(*edit, streamed, 8)) << f.name;
        EXPECT_EQ(qtest::ReadBytes(streamed), expected) << f.name;
        // The streamed way must remove its temp.raw afterwards.
        EXPECT_FALSE(qtest::FileExists(dir / "temp.raw")) << f.name;

        // 1 << 20 is 1048576 bytes, far more than the 819 this picture needs.
        ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
        const std::string inMemory = Raw("memory.raw", rgb);
        EXPECT_TRUE(Apply(*edit, inMemory, 8)) << f.name;
        EXPECT_EQ(qtest::ReadBytes(inMemory), expected) << f.name;
        // Freed on each pass so the next edit starts on the temp.raw way again.
        FreeWorkBuffer();
    }
    // No success path raises a message.
    EXPECT_TRUE(messages.empty());
}

// Each 16-bit result is brought to 8 bits by dividing by 257 and adding 0.5 before the cast. So
// 51400 gives 200, and 51529 (200.5) gives 201. The worst difference from the 8-bit result over
// all samples may be 1.
TEST_F(EditFileTest, SixteenBitsAgreeWithEightBits)
{
    const std::vector<uint8_t> rgb = imgtest::RandomBytes(W, H, 12);
    ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
    for (const Factory& f : AllColourEdits()) {
        std::unique_ptr<OrvikImageModify> edit = f.make();
        const std::string p8 = Raw("e8.raw", rgb);
        const std::string p16 = Raw("e16.raw", imgtest::Widen16(rgb));
        ASSERT_TRUE(Apply(*edit, p8, 8));
        ASSERT_TRUE(Apply(*edit, p16, 16));
        const std::vector<uint8_t> out8 = qtest::ReadBytes(p8);
        const std::vector<uint16_t> out16 = qtest::Unpack16(qtest::ReadBytes(p16));
        // Unpack16 turns byte pairs into samples, so both sides hold one value per channel of each
        // pixel.
        ASSERT_EQ(out16.size(), out8.size());
        int worst = 0;
        for (size_t i = 0; i < out8.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<int>(out16[i] / 257.0 + 0.5) - out8[i]));
        EXPECT_LE(worst, 1) << f.name;
    }
}

TEST_F(EditFileTest, ProgressAfterEachRowInMemoryOnly)
{
    const std::vector<uint8_t> rgb = imgtest::RandomBytes(W, H, 13);
    for (const Factory& f : AllColourEdits()) {
        std::unique_ptr<OrvikImageModify> edit = f.make();
        ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
        // Reset on each pass, since the previous edit may have left 85.
        g_nProgress = -1;
        ASSERT_TRUE(Apply(*edit, Raw("p.raw", rgb), 8));
        // After row i of h rows: i * 100 / h; the last row gives 6 * 100 / 7.
        EXPECT_EQ(g_nProgress.load(), f.rowProgress ? 85 : -1) << f.name;
        // Without the buffer the same edit streams and must leave the counter untouched.
        FreeWorkBuffer();
        g_nProgress = -1;
        ASSERT_TRUE(Apply(*edit, Raw("p.raw", rgb), 8));
        EXPECT_EQ(g_nProgress.load(), -1) << f.name << ": the streamed way reports no progress";
    }
}

TEST_F(EditFileTest, ReopenFailureShowsTheEditsMessageAfterRetries)
{
    // The changed picture is written beside the file first ("<name>.part"); a folder standing in that
    // place never opens for writing. The file itself stays as it was.
    const std::vector<uint8_t> rgb(W * H * 3 * 2, 77);
    const std::string path = Raw("p.raw", rgb);
    const std::string folder = path + ".part";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
    for (const Factory& f : kColourEdits) {
        for (int bits : {8, 16}) {
            // Cleared on each pass: each failed Apply must give exactly one message, however many
            // times it retried.
            messages.clear();
            std::unique_ptr<OrvikImageModify> edit = f.make();
            EXPECT_FALSE(Apply(*edit, path, bits)) << f.name;
            ASSERT_EQ(messages.size(), 1u) << f.name;
            // The caption expected is "Message"; the text is the entry's own fail8 or fail16.
            EXPECT_EQ(messages[0], std::string("Message|") + (bits == 8 ? f.fail8 : f.fail16)) << f.name;
        }
    }
    // The folder is left in place, and the file still holds its 77s after all 18 failed applies.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(qtest::ReadBytes(path), rgb);
}

// Every edit on an absent file returns false at both depths. It raises no message, does not create
// the file and leaves no temp.raw.
TEST_F(EditFileTest, MissingInputDoesNothingQuietly)
{
    ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
    for (const Factory& f : AllColourEdits()) {
        std::unique_ptr<OrvikImageModify> edit = f.make();
        EXPECT_FALSE(Apply(*edit, dir / "absent.raw", 8)) << f.name;
        EXPECT_FALSE(Apply(*edit, dir / "absent.raw", 16)) << f.name;
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(qtest::FileExists(dir / "absent.raw"));
    EXPECT_FALSE(qtest::FileExists(dir / "temp.raw"));
}

TEST_F(EditFileTest, UncreatableTempRawLeavesTheFileUnchanged)
{
    const std::vector<uint8_t> rgb = imgtest::RandomBytes(W, H, 14);
    // A work folder that doesn't exist makes temp.raw uncreatable. With no shared buffer, every
    // edit fails and keeps the bytes.
    g_strWorkDir = wxString::FromUTF8((dir / "no-such-folder").c_str()) + "/";
    for (const Factory& f : AllColourEdits()) {
        std::unique_ptr<OrvikImageModify> edit = f.make();
        // Rewritten on each pass so every edit starts from the same bytes.
        const std::string path = Raw("keep.raw", rgb);
        EXPECT_FALSE(Apply(*edit, path, 8)) << f.name;
        EXPECT_EQ(qtest::ReadBytes(path), rgb) << f.name;
    }
    // The black and white points take the temp.raw way even when the shared buffer is there.
    ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
    for (const Factory& f : kEyeDrops) {
        std::unique_ptr<OrvikImageModify> edit = f.make();
        const std::string path = Raw("keep.raw", rgb);
        EXPECT_FALSE(Apply(*edit, path, 8)) << f.name;
        EXPECT_EQ(qtest::ReadBytes(path), rgb) << f.name;
    }
}

TEST_F(EditFileTest, FilesOf210MiBAndMoreAreStreamed)
{
    // The declared size decides the way: a short file declared as exactly 220200960 bytes takes the
    // temp.raw way (which fails here, the work folder missing), one pixel less the shared buffer.
    ASSERT_TRUE(AllocateWorkBuffer(314572800));
    g_strWorkDir = wxString::FromUTF8((dir / "no-such-folder").c_str()) + "/";
    const std::vector<uint8_t> rgb(30, 100);
    OrvikImageModify_CyanRed edit(40);
    const std::string path = Raw("big.raw", rgb);
    // 73400320 pixels x 3 bytes = 220200960, exactly 210 x 1048576. This size is streamed, and the
    // streamed way fails here.
    EXPECT_FALSE(Apply(edit, path, 8, 220200960 / 3, 1));
    EXPECT_EQ(qtest::ReadBytes(path), rgb);
    // Three bytes less goes through the buffer and succeeds on the 30 bytes that are there. Red
    // 100 becomes 120 under CyanRed(40).
    EXPECT_TRUE(Apply(edit, path, 8, 220200960 / 3 - 1, 1));
    EXPECT_EQ(qtest::ReadBytes(path)[0], 120);
    // At 16 bits: 6 bytes a pixel.
    EXPECT_FALSE(Apply(edit, path, 16, 220200960 / 6, 1));
}

TEST_F(EditFileTest, ShortFileIsProcessedAsFarAsItGoesAndKeepsItsLength)
{
    // 10 whole pixels and 2 stray bytes of a declared 4 x 4 picture.
    std::vector<uint8_t> rgb(32, 100);
    for (bool buffer : {false, true}) {
        if (buffer) {
            ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
        }
        OrvikImageModify_CyanRed edit(40);
        const std::string path = Raw("short.raw", rgb);
        // A declared 48 bytes over 32 real ones still returns true on both ways.
        EXPECT_TRUE(Apply(edit, path, 8, 4, 4));
        const std::vector<uint8_t> out = qtest::ReadBytes(path);
        ASSERT_EQ(out.size(), 32u);
        // Pixel 0's red 100 goes to 120, and pixel 9's blue (byte 29) to 80, as CyanRed(40) does
        // to a grey of 100.
        EXPECT_EQ(out[0], 120);
        EXPECT_EQ(out[29], 80);
        EXPECT_EQ(out[30], 100);  // the partial pixel stays as it was
        EXPECT_EQ(out[31], 100);
    }
}

TEST_F(EditFileTest, BadGeometryAndEditsWithoutFileOperation)
{
    const std::vector<uint8_t> rgb = imgtest::RandomBytes(W, H, 15);
    const std::string path = Raw("g.raw", rgb);
    OrvikImageModify_CyanRed axis(40);
    // Zero width and negative height are both refused; the file is checked unchanged at the end.
    EXPECT_FALSE(Apply(axis, path, 8, 0, H));
    EXPECT_FALSE(Apply(axis, path, 8, W, -3));
    // A job built straight from MakeEditFileJob, with a callback that does nothing, also returns
    // false here.
    OrvikEditFileJob job = MakeEditFileJob(path.c_str(), W, H, 12, nullptr, false, "");
    EXPECT_FALSE(OrvikApplyToRawFile(job, [](uint8_t*, size_t) {}));

    // Crop, mirror and turn edits have no file operation. Both depths return false, and the bytes
    // stay as written.
    std::unique_ptr<OrvikImageModify> others[] = {
        std::make_unique<OrvikImageModify_CropAdd>(), std::make_unique<OrvikImageModify_CropDel>(),
        std::make_unique<OrvikImageModify_CropRect>(), std::make_unique<OrvikImageModify_MirrorX>(),
        std::make_unique<OrvikImageModify_MirrorY>(), std::make_unique<OrvikImageModify_RotateL>(),
        std::make_unique<OrvikImageModify_RotateR>()};
    for (auto& e : others) {
        EXPECT_FALSE(Apply(*e, path, 8)) << e->ClassName();
        EXPECT_FALSE(Apply(*e, path, 16)) << e->ClassName();
    }
    EXPECT_EQ(qtest::ReadBytes(path), rgb);
}

}  // namespace
