// CIP_RawImg, IPString and the mean accumulator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imageproc/ip_stats_accum.h"
#include "imageproc/ip_string.h"
#include "imageproc/raw_image.h"

namespace {

// IPString keeps text of up to 127 characters inline and moves it to the heap from 128, so each
// check sits on one side of that boundary.
TEST(IPStringTest, InlineUpTo127CharactersHeapFrom128)
{
    const std::string a(127, 'a'), b(128, 'b');
    IPString s(a.c_str());
    EXPECT_FALSE(s.onHeap());
    EXPECT_EQ(s.length(), 127u);
    IPString t(b.c_str());
    EXPECT_TRUE(t.onHeap());
    EXPECT_EQ(std::string(t.c_str()), b);
    // Copies, self-assignment and joins keep the text.
    IPString u(t);
    // Self-assignment of heap-held text must leave the 128 characters intact.
    u = u;
    EXPECT_EQ(std::string(u.c_str()), b);
    u = s;
    EXPECT_FALSE(u.onHeap());
    // 127 inline characters plus one more make 128, so the joined string crosses onto the heap.
    const IPString joined = s + "x";
    EXPECT_TRUE(joined.onHeap());
    EXPECT_EQ(std::string(joined.c_str()), a + "x");
    EXPECT_EQ(std::string((IPString("ab") + IPString("cd")).c_str()), "abcd");
    // The length argument caps the copy, so only "ab" is kept.
    EXPECT_EQ(IPString("abc", 2).length(), 2u);
}

TEST(RawImgTest, CreateSetsGeometryAndPairedFlag)
{
    CIP_RawImg img;
    EXPECT_EQ(img.m_iMark1, -1);
    EXPECT_EQ(img.m_fParam[4], -1.0f);
    // Sixteen bits give 2 bytes per sample, so 2 bytes × 2 channels × 3 × 5 = 60 bytes, and two
    // channels set the paired flag.
    ASSERT_EQ(img.Create("pair.raw", 16, 2, 3, 5, 2400), 0);
    EXPECT_EQ(img.m_bPairedSamples, 1);
    EXPECT_EQ(img.m_iChannelOrder, 0);
    EXPECT_EQ(img.m_nDataSize, 5u * 3 * 2 * 2);
    EXPECT_EQ(img.m_iResolution, 2400);
    // Eight bits with 3 channels give 1 × 3 × 3 × 5 = 45 bytes.
    ASSERT_EQ(img.Create("rgb.raw", 8, 3, 3, 5, 0), 0);
    EXPECT_EQ(img.m_nDataSize, 45u);
    EXPECT_EQ(img.m_bPairedSamples, 0);  // a reused record is paired only while it holds two channels
    ASSERT_EQ(img.Create("pair.raw", 8, 2, 3, 5, 0), 0);
    img.Release();
    EXPECT_EQ(img.m_bPairedSamples, 0);
}

TEST(RawImgTest, CopyFromWithoutDataReturns607AndKeepsTarget)
{
    CIP_RawImg target;
    ASSERT_EQ(target.Create("keep.raw", 8, 3, 2, 2, 300), 0);
    std::memset(target.m_pData, 9, target.m_nDataSize);
    uint8_t* data = target.m_pData;
    CIP_RawImg empty;
    // An image with no data and a null pointer both return 607, and the target's buffer, width and
    // name are left as they were.
    EXPECT_EQ(target.CopyFrom(&empty), 607);
    EXPECT_EQ(target.CopyFrom(nullptr), 607);
    EXPECT_EQ(target.m_pData, data);
    EXPECT_EQ(target.m_iWidth, 2);
    EXPECT_STREQ(target.m_strName.c_str(), "keep.raw");

    CIP_RawImg copy;
    ASSERT_EQ(copy.CopyFrom(&target), 0);
    EXPECT_NE(copy.m_pData, target.m_pData);
    // The copy holds its own buffer with the same 12 bytes (2 × 2 × 3).
    EXPECT_EQ(0, std::memcmp(copy.m_pData, target.m_pData, 12));
    EXPECT_EQ(copy.m_iResolution, 300);
}

TEST(RawImgTest, LentDataIsNotReleased)
{
    uint8_t mine[12] = {};
    {
        CIP_RawImg img;
        img.Lend(mine, 2, 2, 8, 3);
        EXPECT_EQ(img.m_nDataSize, 12u);
        img.Release();  // would be a bad delete of stack memory if it freed lent data
        EXPECT_EQ(img.m_pData, nullptr);
    }
}

TEST(MeanAccumulatorTest, SixteenBitSumsDoNotOverflow)
{
    // 100,000 samples of 65535 sum to far more than 32 bits hold.
    const uint64_t n = 100000;
    IPMeanAccumulator acc(n);
    for (uint64_t i = 0; i < n; ++i)
        acc.Add(65535);
    // The sum is 100,000 × 65535 = 6,553,500,000, above 2^32 = 4,294,967,296.
    EXPECT_NEAR(acc.Mean(), 65535.0, 1e-6);
    IPMeanAccumulator mixed(30001);
    for (uint32_t i = 0; i < 30001; ++i)
        mixed.Add(i % 2 ? 65535 : 0);
    // Indices 0 to 30000 hold 15000 odd values, so 15000 samples of 65535 are averaged over 30001.
    EXPECT_NEAR(mixed.Mean(), 65535.0 * 15000 / 30001, 1e-6);
}

}  // namespace
