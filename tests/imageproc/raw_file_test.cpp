// The file-level operation pattern, the raw file primitives, .tab files and the INI reader.
#include "imageproc/raw_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "test_util.h"

namespace {

// Points the library at a small shared buffer of its own and restores the previous one afterwards.
class SharedBufferScope {
public:
    explicit SharedBufferScope(size_t bytes) : m_buffer(bytes, 0xEE)
    {
        m_oldBuffer = SharedWorkBuffer;
        m_oldSize = g_nWorkBufferSize;
        SharedWorkBuffer = bytes ? m_buffer.data() : nullptr;
        g_nWorkBufferSize = static_cast<int32_t>(bytes);
    }
    ~SharedBufferScope()
    {
        SharedWorkBuffer = m_oldBuffer;
        g_nWorkBufferSize = m_oldSize;
    }
    uint8_t* data() { return m_buffer.data(); }

private:
    std::vector<uint8_t> m_buffer;
    uint8_t* m_oldBuffer = nullptr;
    int32_t m_oldSize = 0;
};

class RawFileTest : public ::testing::Test {
protected:
    void SetUp() override { IPResetState(); }
    void TearDown() override { IPResetState(); }

    void SetGeometry(int width, int height, int bits)
    {
        RawGeometry.width = width;
        RawGeometry.height = height;
        RawGeometry.bits = bits;
    }

    static std::vector<uint8_t> Noise(size_t bytes, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::vector<uint8_t> v(bytes);
        for (auto& b : v)
            b = static_cast<uint8_t>(rng());
        return v;
    }

    qtest::TempDir dir;
};

TEST_F(RawFileTest, RunFileOperationLendsTheWholeFileAndWritesItBack)
{
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared buffer" : "own buffer");
        SharedBufferScope scope(shared ? 4096 : 0);
        SetGeometry(5, 4, 16);
        const auto bytes = Noise(5 * 4 * 6, 1);
        qtest::WriteFile(dir / "in.raw", bytes);
        bool sawImage = false;
        ASSERT_TRUE(IPRunFileOperation((dir / "in.raw").c_str(), (dir / "out.raw").c_str(), [&](CIP_RawImg& img) {
            sawImage = true;
            EXPECT_EQ(img.m_iWidth, 5);
            EXPECT_EQ(img.m_iHeight, 4);
            EXPECT_EQ(img.m_iBits, 16);
            EXPECT_EQ(img.m_iChannels, 3);
            EXPECT_EQ(img.m_pData == scope.data(), shared);
            EXPECT_EQ(0, std::memcmp(img.m_pData, bytes.data(), bytes.size()));
            img.m_pData[0] ^= 0xFF;
            return 0;
        }));
        EXPECT_TRUE(sawImage);
        auto expect = bytes;
        expect[0] ^= 0xFF;
        EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), expect);
    }
}

TEST_F(RawFileTest, RunFileOperationFailures)
{
    SetGeometry(4, 4, 8);
    qtest::WriteFile(dir / "in.raw", Noise(48, 2));
    int calls = 0;
    auto op = [&](CIP_RawImg&) { ++calls; return 0; };
    EXPECT_FALSE(IPRunFileOperation((dir / "missing.raw").c_str(), nullptr, op));
    EXPECT_NE(std::string(IPLastError()).find("missing.raw"), std::string::npos);
    EXPECT_FALSE(IPRunFileOperation((dir / "in.raw").c_str(), (dir / "no/such/dir/out.raw").c_str(), op));
    EXPECT_EQ(calls, 1);
    // A failing operation leaves the file as it was, even when it is its own output.
    EXPECT_FALSE(IPRunFileOperation((dir / "in.raw").c_str(), (dir / "in.raw").c_str(), [](CIP_RawImg& img) {
        img.m_pData[0] ^= 1;
        return 608;
    }));
    EXPECT_EQ(qtest::ReadBytes(dir / "in.raw"), Noise(48, 2));
    // Geometry of 0 (fallback 0 too), bad depth, absurd size.
    for (auto g : {std::vector<int>{0, 4, 8}, {4, 0, 8}, {4, 4, 12}, {-3, 4, 8}, {2000000000, 2000000000, 16}}) {
        SetGeometry(g[0], g[1], g[2]);
        EXPECT_FALSE(IPRunFileOperation((dir / "in.raw").c_str(), (dir / "o.raw").c_str(), op)) << g[0];
        EXPECT_STRNE(IPLastError(), "");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(qtest::FileExists(dir / "o.raw"));
}

TEST_F(RawFileTest, RunFileOperationFallbackGeometryAndShortFile)
{
    SharedBufferScope scope(4096);  // stale 0xEE contents must not leak into the result
    RawGeometry.fallbackWidth = 4;
    RawGeometry.fallbackHeight = 2;
    RawGeometry.bits = 8;
    qtest::WriteFile(dir / "short.raw", std::vector<uint8_t>(10, 7));
    ASSERT_TRUE(IPRunFileOperation((dir / "short.raw").c_str(), (dir / "out.raw").c_str(), [](CIP_RawImg& img) {
        EXPECT_EQ(img.m_iWidth, 4);
        EXPECT_EQ(img.m_iHeight, 2);
        return 0;
    }));
    std::vector<uint8_t> expect(24, 0);
    std::fill(expect.begin(), expect.begin() + 10, 7);
    EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), expect);
    EXPECT_EQ(RawGeometry.width, 4);
}

TEST_F(RawFileTest, OneChannelInfraredPlane)
{
    SetGeometry(3, 2, 16);
    qtest::WriteFile(dir / "ir.raw", Noise(12, 3));
    ASSERT_TRUE(IPRunFileOperationChannels((dir / "ir.raw").c_str(), (dir / "ir2.raw").c_str(), 1,
                                           [](CIP_RawImg& img) { return img.m_iChannels == 1 ? 0 : 1; }));
    EXPECT_EQ(qtest::ReadBytes(dir / "ir2.raw"), Noise(12, 3));
}

}  // namespace
