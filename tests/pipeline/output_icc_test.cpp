// The ICC profiles of finished files: every writer (libtiff, the header template, BigTIFF, JPEG)
// carries the profile of the colour space its pixels are in, readable by libtiff, libjpeg and Little
// CMS; the EmbedColorProfile setting turns it off and the files stay valid.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <string>
#include <vector>

#include "pipeline/file_output.h"
#include "pipeline/icc_profile.h"
#include "app/globals.h"
#include "settings/settings.h"
#include "tests/pipeline/output_test_util.h"

namespace {

using otest::W;

// Selects the write path for a case. The three TIFF paths differ only in the TifWriteOptions set
// in the loop below, while Jpeg goes through WriteJpg.
enum class Writer { LibTiff, Template, BigTiff, Jpeg };

// What Inspect could read from a profile. When Little CMS cannot parse the bytes, the defaults
// stay in place, so opened must be checked before the other fields mean anything.
struct ProfileFacts {
    bool opened = false;
    cmsColorSpaceSignature space = cmsSigRgbData;
    uint32_t declaredSize = 0;
    std::string description;
};

ProfileFacts Inspect(const std::vector<uint8_t>& icc)
{
    ProfileFacts f;
    // Parses the bytes in memory. If this returns null, the facts come back with opened false and
    // the RGB space default.
    cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!p)
        return f;
    f.opened = true;
    f.space = cmsGetColorSpace(p);
    // The first four bytes of an ICC header hold the profile's size, big-endian. For example, 00
    // 00 0C 48 gives 3144. Comparing this with the vector's length catches a profile cut short or
    // padded where it was embedded.
    f.declaredSize = static_cast<uint32_t>(icc[0]) << 24 | icc[1] << 16 | icc[2] << 8 | icc[3];
    char text[128] = {};
    // Asks for the English/US description. At most sizeof text bytes are written into the zeroed
    // buffer, so a longer description comes back cut short.
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
    f.description = text;
    cmsCloseProfile(p);
    return f;
}

class OutputIcc : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        g_strWorkDir = W(dir.path()) + "/";
    }
    // The test body ends with embedding switched off. The global outlives the fixture, so it is
    // put back to 1 here for the tests that follow.
    void TearDown() override { g_bEmbedColorProfile = 1; }
    qtest::TempDir dir;
};

}  // namespace

TEST(OutputIccProfiles, SrgbAndGreyProfilesAreWholeAndDescribeTheirSpace)
{
    const ProfileFacts colour = Inspect(OutputIccProfile(false));
    ASSERT_TRUE(colour.opened);
    EXPECT_EQ(colour.space, cmsSigRgbData);
    // The size in the header must match the bytes actually produced. The same check is made later
    // on every profile read back from a file.
    EXPECT_EQ(colour.declaredSize, OutputIccProfile(false).size());
    EXPECT_EQ(colour.description, "sRGB (Quorin)");
    const ProfileFacts grey = Inspect(OutputIccProfile(true));
    ASSERT_TRUE(grey.opened);
    EXPECT_EQ(grey.space, cmsSigGrayData);
    EXPECT_EQ(grey.declaredSize, OutputIccProfile(true).size());
    // The template's slot holds the colour profile.
    EXPECT_LE(OutputIccProfile(false).size(), 5120u);
}

TEST_F(OutputIcc, EveryWriterCarriesTheProfileOfItsPixelsAndTheSettingTurnsItOff)
{
    const int w = 7, h = 3;
    const struct {
        Writer writer;
        int bits;  // bit code (TIFF) or sample size (JPEG)
        bool grey;
        // Differs from grey only on the template path. That path stores a grey picture as RGB, so
        // it carries the colour profile.
        bool greyProfile;  // the template path writes grey pictures as RGB with equal samples
    } cases[] = {
        {Writer::LibTiff, 8, false, false},  {Writer::LibTiff, 16, true, true}, {Writer::LibTiff, 160, false, false},
        {Writer::Template, 16, false, false}, {Writer::Template, 16, true, false},
        {Writer::BigTiff, 16, false, false},  {Writer::Jpeg, 8, false, false},   {Writer::Jpeg, 16, true, true},
    };
    // Each case runs twice: once with the profile embedded, and once with the setting off, where
    // no profile may be present at all.
    for (const bool embed : {true, false}) {
        g_bEmbedColorProfile = embed ? 1 : 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "writer " << int(c.writer) << " bits " << c.bits << " grey " << c.grey
                                            << " embed " << embed);
            // Code 8 reads an 8-bit source; codes 16 and 160 both read 16-bit samples.
            const int srcBits = c.bits == 8 ? 8 : 16;
            const auto src = otest::Samples(w, h, srcBits, 11u);
            const std::string raw = dir / "in.raw";
            qtest::WriteFile(raw, otest::RawBytes(src, srcBits));
            std::vector<uint8_t> icc;
            if (c.writer == Writer::Jpeg) {
                const std::string out = dir / "out.jpg";
                ASSERT_TRUE(WriteJpg("d", w, h, c.bits, W(raw), W(out), 300, c.grey, 90));
                const otest::JpegInfo j = otest::ReadJpeg(out);
                ASSERT_TRUE(j.opened);
                EXPECT_EQ(j.comments.size(), 1u);
                EXPECT_EQ(int(j.pixels.size()), w * h * (c.grey ? 1 : 3));
                icc = j.icc;
            } else {
                TifWriteOptions options;
                if (c.writer == Writer::Template)
                    options.templateLimit = 0.0f;
                if (c.writer == Writer::BigTiff) {
                    options.templateLimit = 0.0f;
                    // 7×3 pixels at 16-bit RGB is 126 bytes, which passes the 100-byte classic
                    // limit and forces BigTIFF.
                    options.classicLimit = 100;
                }
                const std::string out = dir / "out.tif";
                ASSERT_TRUE(WriteTif("d", w, h, c.bits, W(raw), W(out), 300, c.grey, options));
                const otest::TiffInfo t = otest::ReadTiff(out);
                ASSERT_TRUE(t.opened);
                EXPECT_EQ(t.bigTiff, c.writer == Writer::BigTiff);
                EXPECT_EQ(t.description, "d");
                EXPECT_FLOAT_EQ(t.xres, 300.0f);
                EXPECT_EQ(t.pixels.size(), size_t(w) * h * t.samples);
                if (c.writer == Writer::Template) {
                    // The template output size is fixed by its parts: the 11370-byte header, then
                    // 7×3×6 = 126 pixel bytes, then the 46-byte end, for 11542 bytes.
                    EXPECT_EQ(qtest::ReadBytes(out).size(), 11370u + w * h * 6 + 46);
                }
                icc = t.icc;
            }
            if (!embed) {
                // With the setting off, the file must carry no profile tag at all, not an empty
                // one.
                EXPECT_TRUE(icc.empty());
                continue;
            }
            EXPECT_EQ(icc, OutputIccProfile(c.greyProfile));
            const ProfileFacts f = Inspect(icc);
            ASSERT_TRUE(f.opened);
            EXPECT_EQ(f.space, c.greyProfile ? cmsSigGrayData : cmsSigRgbData);
            EXPECT_EQ(f.declaredSize, icc.size());
        }
    }
}
