// The file-level operation pattern, the raw file primitives, .tab files and the INI reader.
#include "imageproc/raw_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "imageproc/filter_median.h"
#include "imageproc/filter_unsharp.h"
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
        RawGeometry().width = width;
        RawGeometry().height = height;
        RawGeometry().bits = bits;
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
    RawGeometry().fallbackWidth = 4;
    RawGeometry().fallbackHeight = 2;
    RawGeometry().bits = 8;
    qtest::WriteFile(dir / "short.raw", std::vector<uint8_t>(10, 7));
    ASSERT_TRUE(IPRunFileOperation((dir / "short.raw").c_str(), (dir / "out.raw").c_str(), [](CIP_RawImg& img) {
        EXPECT_EQ(img.m_iWidth, 4);
        EXPECT_EQ(img.m_iHeight, 2);
        return 0;
    }));
    std::vector<uint8_t> expect(24, 0);
    std::fill(expect.begin(), expect.begin() + 10, 7);
    EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), expect);
    EXPECT_EQ(RawGeometry().width, 4);
}

TEST_F(RawFileTest, OneChannelInfraredPlane)
{
    SetGeometry(3, 2, 16);
    qtest::WriteFile(dir / "ir.raw", Noise(12, 3));
    ASSERT_TRUE(IPRunFileOperationChannels((dir / "ir.raw").c_str(), (dir / "ir2.raw").c_str(), 1,
                                           [](CIP_RawImg& img) { return img.m_iChannels == 1 ? 0 : 1; }));
    EXPECT_EQ(qtest::ReadBytes(dir / "ir2.raw"), Noise(12, 3));
}


// ---- sizes and the shared-buffer rule ---------------------------------------------------------

TEST_F(RawFileTest, GeometryArithmeticIs64Bit)
{
    uint64_t bytes = 0;
    ASSERT_TRUE(IPCheckRawGeometry(20000, 16000, 16, 3, &bytes));
    EXPECT_EQ(bytes, 1920000000ull);
    ASSERT_TRUE(IPCheckRawGeometry(60000, 40000, 16, 3, &bytes));  // above 4 GiB
    EXPECT_EQ(bytes, 14400000000ull);
    EXPECT_FALSE(IPCheckRawGeometry(100000, 100000, 16, 3, &bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(IPCheckRawGeometry(INT32_MAX, INT32_MAX, 16, 4, &bytes));
    EXPECT_NE(std::string(IPLastError()).find("too large"), std::string::npos);
}

TEST_F(RawFileTest, FileOfExactly210MiBIsNotLoadedIntoTheSharedBuffer)
{
    // The buffer is reserved but never touched unless the rule is broken.
    std::unique_ptr<uint8_t[]> big(new uint8_t[IP_WORK_BUFFER_BYTES]);
    uint8_t* oldBuffer = SharedWorkBuffer;
    const int32_t oldSize = g_nWorkBufferSize;
    SharedWorkBuffer = big.get();
    g_nWorkBufferSize = IP_WORK_BUFFER_BYTES;
    EXPECT_TRUE(IPUseSharedBuffer(220200959));
    EXPECT_FALSE(IPUseSharedBuffer(220200960));

    // A sparse 8-bit file of 8960 x 8192 pixels is exactly 220200960 bytes.
    {
        std::ofstream f(dir / "big.raw", std::ios::binary);
    }
    std::filesystem::resize_file(dir / "big.raw", 220200960);
    SetGeometry(8960, 8192, 8);
    bool inShared = true;
    EXPECT_TRUE(IPRunFileOperation((dir / "big.raw").c_str(), nullptr, [&](CIP_RawImg& img) {
        inShared = img.m_pData == SharedWorkBuffer;
        return 0;
    }));
    EXPECT_FALSE(inShared);
    SharedWorkBuffer = oldBuffer;
    g_nWorkBufferSize = oldSize;
}

TEST_F(RawFileTest, CutAndPasteReachBeyondFourGigabytesOfOffsets)
{
    // 20000 x 16000 at 16 bits is 1.92 GB: a sparse file with a marked last row shows the offsets
    // of rows near its end are right.
    const std::string path = dir / "huge.raw";
    const uint64_t rowBytes = 20000ull * 6;
    const uint64_t size = rowBytes * 16000;
    {
        std::ofstream f(path, std::ios::binary);
    }
    std::filesystem::resize_file(path, size);
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(size - 12));
        const char mark[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        f.write(mark, 12);
    }
    SetGeometry(20000, 16000, 16);
    ASSERT_TRUE(CutRect(path.c_str(), (dir / "corner.raw").c_str(), 19998, 15999, 30000, 30000));
    EXPECT_EQ(qtest::ReadBytes(dir / "corner.raw"), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(RawGeometry().width, 2);
    EXPECT_EQ(RawGeometry().height, 1);

    qtest::WriteFile(dir / "patch.raw", std::vector<uint8_t>(12, 0xAB));
    SetGeometry(20000, 16000, 16);
    ASSERT_TRUE(PasteRect(path.c_str(), (dir / "patch.raw").c_str(), 19999, 15998, 19999, 15999));
    EXPECT_EQ(std::filesystem::file_size(path), size);
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(size - rowBytes - 6));
    char back[6];
    f.read(back, 6);
    EXPECT_EQ(std::string(back, 6), std::string(6, '\xAB'));
    f.seekg(static_cast<std::streamoff>(size - 6));
    f.read(back, 6);
    EXPECT_EQ(std::string(back, 6), std::string(6, '\xAB'));
}

// ---- invert, cut, paste -----------------------------------------------------------------------

TEST_F(RawFileTest, InvertComplementsEverySample)
{
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        SetGeometry(7, 3, bits);
        const auto bytes = Noise(7 * 3 * 3 * bits / 8, 4);
        qtest::WriteFile(dir / "in.raw", bytes);
        g_nProgress = 0;
        ASSERT_TRUE(InvertColors((dir / "in.raw").c_str(), (dir / "in.raw").c_str()));
        EXPECT_EQ(g_nProgress.load(), 100);
        const auto out = qtest::ReadBytes(dir / "in.raw");
        ASSERT_EQ(out.size(), bytes.size());
        if (bits == 8) {
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], 255 - bytes[i]);
        } else {
            const auto a = qtest::Unpack16(bytes), b = qtest::Unpack16(out);
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(b[i], 65535 - a[i]);
        }
    }
}

// Each thread has its own geometry: a thread that sets its size after another thread set its own
// does not change what the first one's operation works on (a window drawing while a scan runs).
TEST_F(RawFileTest, EachThreadWorksInItsOwnGeometry)
{
    const auto in = Noise(5 * 2 * 3, 8);  // 5 x 2 pixels of 8 bits
    qtest::WriteFile(dir / "a.raw", in);
    std::promise<void> aSet, bSet;
    std::vector<uint8_t> aOut;
    std::thread a([&] {
        SetGeometry(5, 2, 8);
        aSet.set_value();
        bSet.get_future().wait();
        if (InvertColors((dir / "a.raw").c_str(), (dir / "a_out.raw").c_str()))
            aOut = qtest::ReadBytes(dir / "a_out.raw");
    });
    std::thread b([&] {
        aSet.get_future().wait();
        SetGeometry(9, 4, 16);
        bSet.set_value();
    });
    a.join();
    b.join();
    ASSERT_EQ(aOut.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(aOut[i], 255 - in[i]);
    EXPECT_EQ(RawGeometry().width, 0);  // this thread's own is untouched
}

// A thread that works in a buffer of its own (or none) gets the same results and never touches the
// shared buffer, which the device side of a scan keeps using meanwhile: the streamed pass, the
// banded filters and the whole-file pattern all take the thread's buffer.
TEST_F(RawFileTest, AThreadWithItsOwnWorkBufferLeavesTheSharedOneAlone)
{
    const int w = 37, h = 29;
    qtest::WriteFile(dir / "in.raw", Noise(static_cast<size_t>(w) * h * 6, 3));
    const auto runAll = [&](const std::string& tag) {
        SetGeometry(w, h, 16);
        EXPECT_TRUE(InvertColors((dir / "in.raw").c_str(), (dir / (tag + "_inv.raw")).c_str()));
        SetGeometry(w, h, 16);
        EXPECT_TRUE(UnsharpMask((dir / "in.raw").c_str(), (dir / (tag + "_usm.raw")).c_str(), 3600));
        SetGeometry(w, h, 16);
        EXPECT_TRUE(MedianFilter((dir / "in.raw").c_str(), (dir / (tag + "_med.raw")).c_str()));
        SetGeometry(w, h, 16);
        EXPECT_TRUE(IPRunFileOperation((dir / "in.raw").c_str(), (dir / (tag + "_op.raw")).c_str(),
                                       [](CIP_RawImg&) { return 0; }));
    };
    SharedBufferScope shared(64 * 1024);
    runAll("ref");
    std::fill(shared.data(), shared.data() + 64 * 1024, 0xEE);
    std::vector<uint8_t> own(64 * 1024, 0);
    {
        const IPThreadWorkBuffer mine(own.data(), static_cast<int32_t>(own.size()));
        EXPECT_EQ(IPWorkBuffer(), own.data());
        runAll("own");
        const IPThreadWorkBuffer none(nullptr, 0);
        runAll("none");
    }
    EXPECT_EQ(IPWorkBuffer(), shared.data());
    for (size_t i = 0; i < 64 * 1024; ++i)
        ASSERT_EQ(shared.data()[i], 0xEE) << "shared buffer written at " << i;
    EXPECT_NE(std::count(own.begin(), own.end(), 0), static_cast<std::ptrdiff_t>(own.size()));
    for (const char* step : {"_inv.raw", "_usm.raw", "_med.raw", "_op.raw"}) {
        const auto ref = qtest::ReadBytes(dir / (std::string("ref") + step));
        EXPECT_EQ(qtest::ReadBytes(dir / (std::string("own") + step)), ref) << step;
        EXPECT_EQ(qtest::ReadBytes(dir / (std::string("none") + step)), ref) << step;
    }
}

TEST_F(RawFileTest, InvertStreamsInPiecesAndZeroFillsAShortFile)
{
    // A work buffer of 5 rows: pieces of 2 rows in two slots, chunks of 5, so piece, chunk and file
    // ends all fall at different rows; the input is 8 rows and a half, of 11 rows expected.
    const int width = 3, height = 11;
    const size_t rowBytes = width * 6;
    SharedBufferScope scope(5 * rowBytes);
    SetGeometry(width, height, 16);
    const auto in = Noise(rowBytes * 8 + rowBytes / 2, 6);
    qtest::WriteFile(dir / "in.raw", in);
    ASSERT_TRUE(InvertColors((dir / "in.raw").c_str(), (dir / "out.raw").c_str()));
    std::vector<uint8_t> expect(rowBytes * height, 0xFF);  // the missing samples count as zero
    for (size_t i = 0; i < in.size(); ++i)
        expect[i] = static_cast<uint8_t>(~in[i]);
    EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), expect);
    EXPECT_EQ(g_nProgress.load(), 100);
}

// While a thread has a stop flag of its own, its operations stop on that flag alone: a frame
// processed while the next one is scanned goes on when the next one is stopped.
TEST_F(RawFileTest, AThreadsOwnStopFlagDecidesItsOperations)
{
    const int width = 3, height = 40;
    const size_t rowBytes = width * 6;
    SharedBufferScope scope(5 * rowBytes);  // many chunks: the stop is asked between them
    const auto in = Noise(rowBytes * height, 9);
    qtest::WriteFile(dir / "in.raw", in);
    std::vector<uint8_t> whole(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        whole[i] = static_cast<uint8_t>(~in[i]);
    std::atomic<uint8_t> own{0};
    const auto invert = [&] {
        SetGeometry(width, height, 16);
        InvertColors((dir / "in.raw").c_str(), (dir / "out.raw").c_str());
        return qtest::ReadBytes(dir / "out.raw");
    };
    IP_AbortFlag = true;
    {
        const IPThreadAbort mine(&own);
        EXPECT_EQ(invert(), whole);  // the program-wide stop is not this thread's
        own = 1;
        EXPECT_NE(invert(), whole);
    }
    EXPECT_NE(invert(), whole);  // without its own flag the thread stops on the program's
    IP_AbortFlag = false;
    EXPECT_EQ(invert(), whole);
}

TEST_F(RawFileTest, CutTakesTheClampedRectangleAndSetsTheGeometry)
{
    // 6 x 4 pixels of 8 bits; each sample holds its pixel index * 3 + channel (mod 256).
    std::vector<uint8_t> img(6 * 4 * 3);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<uint8_t>(i);
    qtest::WriteFile(dir / "in.raw", img);
    SetGeometry(6, 4, 8);
    ASSERT_TRUE(CutRect((dir / "in.raw").c_str(), (dir / "cut.raw").c_str(), 4, 2, 99, 99));
    EXPECT_EQ(RawGeometry().width, 2);
    EXPECT_EQ(RawGeometry().height, 2);
    std::vector<uint8_t> expect;
    for (int y = 2; y < 4; ++y)
        for (int x = 4; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                expect.push_back(static_cast<uint8_t>((y * 6 + x) * 3 + c));
    EXPECT_EQ(qtest::ReadBytes(dir / "cut.raw"), expect);

    // In place: the file becomes the rectangle instead of being truncated before it is read.
    SetGeometry(6, 4, 8);
    ASSERT_TRUE(CutRect((dir / "in.raw").c_str(), (dir / "in.raw").c_str(), 4, 2, 5, 3));
    EXPECT_EQ(qtest::ReadBytes(dir / "in.raw"), expect);
    EXPECT_FALSE(qtest::FileExists(dir / "in.raw.part"));

    // A short input: rows past its end come out as zero.
    qtest::WriteFile(dir / "short.raw", std::vector<uint8_t>(img.begin(), img.begin() + 2 * 18 + 6));
    SetGeometry(6, 4, 8);
    ASSERT_TRUE(CutRect((dir / "short.raw").c_str(), (dir / "cut.raw").c_str(), 1, 1, 2, 3));
    std::vector<uint8_t> shortExpect(2 * 3 * 3, 0);
    std::copy(img.begin() + 18 + 3, img.begin() + 18 + 9, shortExpect.begin());
    std::copy(img.begin() + 36 + 3, img.begin() + 36 + 6, shortExpect.begin() + 6);
    EXPECT_EQ(qtest::ReadBytes(dir / "cut.raw"), shortExpect);

    // Bad rectangles and files: false, geometry unchanged.
    qtest::WriteFile(dir / "in.raw", img);
    for (auto r : {std::vector<int>{-1, 0, 2, 2}, {0, -1, 2, 2}, {3, 0, 2, 2}, {0, 3, 2, 2}, {6, 0, 9, 2}}) {
        SetGeometry(6, 4, 8);
        EXPECT_FALSE(CutRect((dir / "in.raw").c_str(), (dir / "x.raw").c_str(), r[0], r[1], r[2], r[3]));
        EXPECT_EQ(RawGeometry().width, 6);
    }
    EXPECT_FALSE(CutRect((dir / "none.raw").c_str(), (dir / "x.raw").c_str(), 0, 0, 1, 1));
    EXPECT_FALSE(CutRect((dir / "in.raw").c_str(), (dir / "no/dir/x.raw").c_str(), 0, 0, 1, 1));
    EXPECT_EQ(RawGeometry().width, 6);
}

TEST_F(RawFileTest, PasteWritesSourceRowsIntoTheTarget)
{
    SetGeometry(5, 4, 16);
    const auto target = Noise(5 * 4 * 6, 5);
    qtest::WriteFile(dir / "t.raw", target);
    // A 3 x 2 patch placed at (3, 2): clamped to 2 columns and 2 rows, so rows of 2 pixels are read.
    const auto patch = Noise(2 * 2 * 6, 6);
    qtest::WriteFile(dir / "p.raw", patch);
    ASSERT_TRUE(PasteRect((dir / "t.raw").c_str(), (dir / "p.raw").c_str(), 3, 2, 5, 9));
    auto expect = target;
    for (int row = 0; row < 2; ++row)
        std::memcpy(&expect[((2 + row) * 5 + 3) * 6], &patch[row * 12], 12);
    EXPECT_EQ(qtest::ReadBytes(dir / "t.raw"), expect);
    EXPECT_EQ(RawGeometry().width, 5);

    // A short source pastes what it has; the target keeps the rest.
    qtest::WriteFile(dir / "t.raw", target);
    qtest::WriteFile(dir / "p.raw", std::vector<uint8_t>(15, 0));
    ASSERT_TRUE(PasteRect((dir / "t.raw").c_str(), (dir / "p.raw").c_str(), 0, 0, 1, 1));
    expect = target;
    std::fill(expect.begin(), expect.begin() + 12, 0);
    std::fill(expect.begin() + 30, expect.begin() + 33, 0);
    EXPECT_EQ(qtest::ReadBytes(dir / "t.raw"), expect);

    EXPECT_FALSE(PasteRect((dir / "missing.raw").c_str(), (dir / "p.raw").c_str(), 0, 0, 1, 1));
    EXPECT_FALSE(qtest::FileExists(dir / "missing.raw"));
    EXPECT_FALSE(PasteRect((dir / "t.raw").c_str(), (dir / "missing.raw").c_str(), 0, 0, 1, 1));
    EXPECT_FALSE(PasteRect((dir / "t.raw").c_str(), (dir / "p.raw").c_str(), 5, 0, 9, 1));
}

// ---- tables -----------------------------------------------------------------------------------

struct Tables {
    std::vector<uint16_t> r, g, b;
    explicit Tables(unsigned seed) : r(IP_TABLE_ENTRIES), g(IP_TABLE_ENTRIES), b(IP_TABLE_ENTRIES)
    {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < IP_TABLE_ENTRIES; ++i) {
            r[i] = static_cast<uint16_t>(rng());
            g[i] = static_cast<uint16_t>(rng());
            b[i] = static_cast<uint16_t>(rng());
        }
    }
};

std::vector<uint8_t> MapReference(const std::vector<uint8_t>& in, int bits, const Tables& t)
{
    const std::vector<uint16_t>* tables[3] = {&t.r, &t.g, &t.b};
    std::vector<uint8_t> out = in;
    if (bits == 8) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = static_cast<uint8_t>((*tables[i % 3])[in[i] * 256] / 256);
        return out;
    }
    auto s = qtest::Unpack16(in);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (*tables[i % 3])[s[i]];
    return qtest::Pack16(s);
}

TEST_F(RawFileTest, ApplyTablesChunkedEqualsWholeBuffer)
{
    const Tables t(7);
    const int width = 9;
    struct Case {
        const char* name;
        int bits;
        int height;
        size_t sharedRows;  // rows per chunk of the shared buffer; 0: no shared buffer
    };
    const Case cases[] = {
        {"exact multiple of the chunk", 16, 12, 4}, {"smaller than one chunk", 16, 3, 4},
        {"partial trailing chunk", 16, 11, 4},      {"one row per chunk", 8, 5, 1},
        {"8 bits with a tail", 8, 10, 3},           {"no shared buffer", 16, 13, 0},
        {"no shared buffer, 8 bits", 8, 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t rowBytes = width * 3 * c.bits / 8;
        // A buffer a little larger than the rows: the spare bytes never make a chunk row.
        SharedBufferScope scope(c.sharedRows ? c.sharedRows * rowBytes + rowBytes - 1 : 0);
        SetGeometry(width, c.height, c.bits);
        const auto in = Noise(rowBytes * c.height, 8);
        qtest::WriteFile(dir / "in.raw", in);
        g_nProgress = 0;
        ASSERT_TRUE(ApplyTablesToFile((dir / "in.raw").c_str(), t.r.data(), t.g.data(), t.b.data(),
                                      (dir / "out.raw").c_str()));
        EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), MapReference(in, c.bits, t));
        EXPECT_EQ(g_nProgress.load(), 100);
        // In place gives the same bytes.
        ASSERT_TRUE(ApplyTablesToFile((dir / "in.raw").c_str(), t.r.data(), t.g.data(), t.b.data(),
                                      (dir / "in.raw").c_str()));
        EXPECT_EQ(qtest::ReadBytes(dir / "in.raw"), MapReference(in, c.bits, t));
    }
}

TEST_F(RawFileTest, ApplyTablesWithASharedBufferSmallerThanARow)
{
    const Tables t(17);
    SharedBufferScope scope(20);  // a row of 4 pixels is 24 bytes
    SetGeometry(4, 5, 16);
    const auto in = Noise(24 * 5, 18);
    qtest::WriteFile(dir / "in.raw", in);
    ASSERT_TRUE(ApplyTablesToFile((dir / "in.raw").c_str(), t.r.data(), t.g.data(), t.b.data(), (dir / "out.raw").c_str()));
    EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), MapReference(in, 16, t));
}

TEST_F(RawFileTest, FullDiskIsAFailureNotASuccess)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const Tables t(19);
    SetGeometry(64, 64, 16);
    qtest::WriteFile(dir / "in.raw", Noise(64 * 64 * 6, 20));
    EXPECT_FALSE(ApplyTablesToFile((dir / "in.raw").c_str(), t.r.data(), t.g.data(), t.b.data(), "/dev/full"));
    EXPECT_FALSE(InvertColors((dir / "in.raw").c_str(), "/dev/full"));
    EXPECT_FALSE(CutRect((dir / "in.raw").c_str(), "/dev/full", 0, 0, 63, 63));
    EXPECT_EQ(RawGeometry().width, 64);
    EXPECT_FALSE(WriteTabFile("/dev/full", t.r.data(), t.g.data(), t.b.data()));
    EXPECT_NE(std::string(IPLastError()).find("cannot write"), std::string::npos);
}

TEST_F(RawFileTest, ApplyTablesAt8BitsReadsEvery256thEntry)
{
    std::vector<uint16_t> r(IP_TABLE_ENTRIES, 0), g(IP_TABLE_ENTRIES, 0), b(IP_TABLE_ENTRIES, 0);
    // Only entries v*256 carry a value; 255 must come from entry 65280, not 65535.
    for (int v = 0; v < 256; ++v) {
        r[v * 256] = static_cast<uint16_t>((255 - v) * 256 + 255);  // truncation: / 256 drops 255
        g[v * 256] = static_cast<uint16_t>(v * 256);
        b[v * 256] = static_cast<uint16_t>(((v * 37) % 256) * 256 + 128);
    }
    r[65535] = g[65535] = b[65535] = 0x1234;
    SetGeometry(256, 1, 8);
    std::vector<uint8_t> in(256 * 3);
    for (int v = 0; v < 256; ++v)
        in[v * 3] = in[v * 3 + 1] = in[v * 3 + 2] = static_cast<uint8_t>(v);
    qtest::WriteFile(dir / "in.raw", in);
    ASSERT_TRUE(ApplyTablesToFile((dir / "in.raw").c_str(), r.data(), g.data(), b.data(), (dir / "out.raw").c_str()));
    const auto out = qtest::ReadBytes(dir / "out.raw");
    ASSERT_EQ(out.size(), in.size());
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(out[v * 3], 255 - v);
        ASSERT_EQ(out[v * 3 + 1], v);
        ASSERT_EQ(out[v * 3 + 2], (v * 37) % 256);
    }
    EXPECT_EQ(out[255 * 3], r[65280] / 256);
}

TEST_F(RawFileTest, ApplyTablesAbortEndsFullChunksButRunsTheTail)
{
    const Tables t(9);
    const int width = 4, height = 14;  // 3 full chunks of 4 rows and a tail of 2
    const size_t rowBytes = width * 6;
    SharedBufferScope scope(4 * rowBytes);
    SetGeometry(width, height, 16);
    const auto in = Noise(rowBytes * height, 10);
    qtest::WriteFile(dir / "in.raw", in);
    IP_AbortFlag = true;
    ASSERT_TRUE(ApplyTablesToFile((dir / "in.raw").c_str(), t.r.data(), t.g.data(), t.b.data(), (dir / "out.raw").c_str()));
    // The first chunk, then the tail step reads the next 2 rows.
    const std::vector<uint8_t> head(in.begin(), in.begin() + 6 * rowBytes);
    EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), MapReference(head, 16, t));
    EXPECT_EQ(g_nProgress.load(), 6 * 100 / 14);
}

TEST_F(RawFileTest, ApplyTablesShortFileAndFailures)
{
    const Tables t(11);
    SharedBufferScope scope(3 * 30);
    SetGeometry(5, 6, 16);  // rows of 30 bytes, chunks of 3 rows
    // 2.5 rows: whole rows mapped, the part row passed through, nothing made up after it.
    const auto in = Noise(75, 12);
    qtest::WriteFile(dir / "in.raw", in);
    ASSERT_TRUE(ApplyTablesToFile((dir / "in.raw").c_str(), t.r.data(), t.g.data(), t.b.data(), (dir / "out.raw").c_str()));
    auto expect = MapReference(std::vector<uint8_t>(in.begin(), in.begin() + 60), 16, t);
    expect.insert(expect.end(), in.begin() + 60, in.end());
    EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), expect);

    EXPECT_FALSE(ApplyTablesToFile((dir / "none.raw").c_str(), t.r.data(), t.g.data(), t.b.data(), (dir / "o2.raw").c_str()));
    EXPECT_FALSE(qtest::FileExists(dir / "o2.raw"));
    EXPECT_FALSE(ApplyTablesToFile((dir / "in.raw").c_str(), t.r.data(), t.g.data(), t.b.data(), (dir / "no/dir/o.raw").c_str()));
    SetGeometry(0, 0, 16);
    EXPECT_FALSE(ApplyTablesToFile((dir / "in.raw").c_str(), t.r.data(), t.g.data(), t.b.data(), (dir / "o3.raw").c_str()));
    EXPECT_NE(std::string(IPLastError()).find("empty"), std::string::npos);
    EXPECT_EQ(qtest::ReadBytes(dir / "in.raw"), in);
}

TEST_F(RawFileTest, TabFilesRoundTripLittleEndianAndRejectWrongLengths)
{
    const Tables t(13);
    ASSERT_TRUE(WriteTabFile((dir / "t.tab").c_str(), t.r.data(), t.g.data(), t.b.data()));
    const auto bytes = qtest::ReadBytes(dir / "t.tab");
    ASSERT_EQ(bytes.size(), IP_TAB_FILE_BYTES);
    EXPECT_EQ(bytes[2], t.r[1] & 0xFF);
    EXPECT_EQ(bytes[3], t.r[1] >> 8);
    EXPECT_EQ(bytes[131072 + 4], t.g[2] & 0xFF);
    EXPECT_EQ(bytes[262144 + 1], t.b[0] >> 8);
    Tables back(99);
    ASSERT_TRUE(ReadTabFile((dir / "t.tab").c_str(), back.r.data(), back.g.data(), back.b.data()));
    EXPECT_EQ(back.r, t.r);
    EXPECT_EQ(back.g, t.g);
    EXPECT_EQ(back.b, t.b);

    for (size_t size : {size_t{0}, IP_TAB_FILE_BYTES - 1, IP_TAB_FILE_BYTES + 1, IP_TAB_FILE_BYTES * 2}) {
        SCOPED_TRACE(size);
        qtest::WriteFile(dir / "bad.tab", std::vector<uint8_t>(size, 1));
        Tables keep(21);
        EXPECT_FALSE(ReadTabFile((dir / "bad.tab").c_str(), keep.r.data(), keep.g.data(), keep.b.data()));
        EXPECT_EQ(keep.r, Tables(21).r);  // caller tables untouched
        EXPECT_NE(std::string(IPLastError()).find("not a table file"), std::string::npos);
    }
    EXPECT_FALSE(ReadTabFile((dir / "none.tab").c_str(), back.r.data(), back.g.data(), back.b.data()));
    EXPECT_FALSE(WriteTabFile((dir / "no/dir/t.tab").c_str(), t.r.data(), t.g.data(), t.b.data()));
}

TEST_F(RawFileTest, ComposedTablesEqualApplyingBothInTurn)
{
    const Tables first(31), second(32);
    Tables composed = first;
    IPComposeTables(second.r.data(), second.g.data(), second.b.data(), composed.r.data(), composed.g.data(),
                    composed.b.data());
    for (size_t i : {size_t{0}, size_t{1}, size_t{4096}, size_t{65535}}) {
        EXPECT_EQ(composed.r[i], second.r[first.r[i]]);
        EXPECT_EQ(composed.g[i], second.g[first.g[i]]);
        EXPECT_EQ(composed.b[i], second.b[first.b[i]]);
    }
    SetGeometry(8, 8, 16);
    const auto in = Noise(8 * 8 * 6, 33);
    qtest::WriteFile(dir / "in.raw", in);
    ASSERT_TRUE(ApplyTablesToFile((dir / "in.raw").c_str(), composed.r.data(), composed.g.data(),
                                  composed.b.data(), (dir / "out.raw").c_str()));
    EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), MapReference(MapReference(in, 16, first), 16, second));
}

// ---- line reading and INI ---------------------------------------------------------------------

TEST_F(RawFileTest, ReadStringSplitsLinesAtCrOrLf)
{
    const std::string longLine(1200, 'x');
    qtest::WriteFile(dir / "t.txt", "one\r\ntwo\nthree\rmore\n" + longLine + "\nlast");
    IPStdioFile f;
    ASSERT_TRUE(f.Open((dir / "t.txt").c_str(), "rb"));
    std::vector<std::string> lines;
    IPString s;
    while (f.ReadString(s))
        lines.push_back(s.c_str());
    // A line longer than 999 characters continues as the next one.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", std::string(999, 'x'), std::string(201, 'x'), "last"}));
    IPStdioFile closed;
    EXPECT_FALSE(closed.ReadString(s));
    EXPECT_FALSE(closed.Open((dir / "none.txt").c_str(), "rb"));
}

TEST_F(RawFileTest, IniLookupMatchesBytesExactly)
{
    const std::string longValue(1500, 'v');
    qtest::WriteFile(dir / "m.ini",
                     "top=0\n"
                     "[Gamma]\n"
                     "Red=1.8\r\n"
                     "Blue = 2.2\n"
                     "Green=2.0]ignored\n"
                     "Empty=\n"
                     "Eq=a=b\n"
                     "Count=42xyz\n"
                     "Neg=-7\n"
                     " [Other]\n"
                     "Late=yes\n"
                     "Long=" + longValue + "Trap=1\n"
                     "After=ok\n"
                     "[gamma]\n"
                     "Red=9\n"
                     "[Other]\n"
                     "Red=5\n"
                     "Red=6\n");
    const std::string path = dir / "m.ini";
    struct Case {
        const char* section;
        const char* key;
        const char* expect;
    };
    const Case cases[] = {
        {"Gamma", "Red", "1.8"},          // CR ends the value
        {"Gamma", "Blue", "dflt"},        // spaces around "=" do not match
        {"Gamma", "Blue ", " 2.2"},       // ...unless the key has them too
        {"Gamma", "Green", "2.0"},        // "]" ends the line
        {"Gamma", "Empty", ""},
        {"Gamma", "Eq", "a=b"},           // the first "=" splits
        {"Gamma", "Late", "yes"},         // " [Other]" is not a header
        {"Gamma", "After", "ok"},         // a key after an over-long line is still found
        {"Gamma", "Trap", "dflt"},        // text past 1021 characters never becomes a key
        {"Other", "Red", "5"},            // the first match wins
        {"gamma", "Red", "9"},            // sections are case-sensitive
        {"Gamma", "red", "dflt"},
        {"", "top", "0"},                 // before any header the section is empty
        {"Missing", "Red", "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_STREQ(IPGetIniString(path.c_str(), c.section, c.key, "dflt").c_str(), c.expect);
    }
    // The over-long value is cut to what fits in a 1021-character line.
    EXPECT_EQ(IPGetIniString(path.c_str(), "Gamma", "Long", "").length(), 1021u - 5u);
    EXPECT_STREQ(IPGetIniString((dir / "none.ini").c_str(), "Gamma", "Red", "dflt").c_str(), "dflt");

    EXPECT_EQ(IPGetIniInt(path.c_str(), "Gamma", "Count"), 42);
    EXPECT_EQ(IPGetIniInt(path.c_str(), "Gamma", "Neg"), -7);
    EXPECT_EQ(IPGetIniInt(path.c_str(), "Gamma", "Blue"), 0);
    EXPECT_EQ(IPGetIniInt(path.c_str(), "Gamma", "Red"), 1);
    EXPECT_DOUBLE_EQ(IPGetIniFloat(path.c_str(), "Gamma", "Red", 5.5), 1.8);
    EXPECT_DOUBLE_EQ(IPGetIniFloat(path.c_str(), "Gamma", "Empty", 5.5), 5.5);
    EXPECT_DOUBLE_EQ(IPGetIniFloat(path.c_str(), "Gamma", "Nope", 5.5), 5.5);
    EXPECT_DOUBLE_EQ(IPGetIniFloat(path.c_str(), "Gamma", "Late", 5.5), 0.0);
    EXPECT_DOUBLE_EQ(IPGetIniFloat((dir / "none.ini").c_str(), "Gamma", "Red", 5.5), 5.5);
}

TEST_F(RawFileTest, IniFileWithNulBytesAndNoFinalNewline)
{
    qtest::WriteFile(dir / "n.ini", std::string("[S]\nA=1\0tail\nB=2", 17));
    EXPECT_STREQ(IPGetIniString((dir / "n.ini").c_str(), "S", "A", "d").c_str(), "1");
    EXPECT_STREQ(IPGetIniString((dir / "n.ini").c_str(), "S", "B", "d").c_str(), "2");
}

// Readers of outside files read only regular files, and the INI reader only a file's first 4 MiB:
// a device that never ends (/dev/zero), a FIFO without a writer or a folder gives the default at
// once, and a key past the limit is not found.
TEST_F(RawFileTest, ReadersTakeOnlyRegularFilesOfBoundedSize)
{
    std::string big = "[S]\nA=1\n" + std::string(5 << 20, '#') + "\n[S]\nB=2\n";
    qtest::WriteFile(dir / "big.ini", big);
    EXPECT_STREQ(IPGetIniString((dir / "big.ini").c_str(), "S", "A", "d").c_str(), "1");
    EXPECT_STREQ(IPGetIniString((dir / "big.ini").c_str(), "S", "B", "d").c_str(), "d");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), dir / "pipe", dir.path()}) {
        SCOPED_TRACE(path);
        EXPECT_STREQ(IPGetIniString(path.c_str(), "S", "A", "d").c_str(), "d");
        RawGeometry() = IPRawGeometryT{4, 4, 0, 0, 8};
        EXPECT_FALSE(InvertColors(path.c_str(), (dir / "o.raw").c_str()));
        EXPECT_EQ(IPOpenRegularFile(path.c_str()), nullptr);
    }
    EXPECT_FALSE(qtest::FileExists(dir / "o.raw"));
    IPResetState();
}

}  // namespace
