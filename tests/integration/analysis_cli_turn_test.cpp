// quorin-cli op rotate and op orient: the pipelines' file turns on a raw file, each output pixel from
// the input pixel its turn names; the orientation grid picks the scan's one change; bad input is a
// one-line error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

constexpr int W = 5, H = 3;

// A 16-bit RGB image whose every sample names its pixel and channel.
std::vector<uint16_t> Numbered()
{
    std::vector<uint16_t> v(W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                v[(y * W + x) * 3 + c] = static_cast<uint16_t>(1000 * c + 10 * y + x + 1);
    return v;
}

class CliTurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        m_in = m_dir / "in.raw";
        m_out = m_dir / "out.raw";
        qtest::WriteFile(m_in, qtest::Pack16(Numbered()));
    }
    qtest::RunResult Run(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"quorin-cli", "op", extra[0], "--in", m_in, "--out", m_out, "--width",
                                         std::to_string(W), "--height", std::to_string(H), "--bits", "16"};
        args.insert(args.end(), extra.begin() + 1, extra.end());
        return qtest::RunProgram(args);
    }
    qtest::TempDir m_dir;
    std::string m_in, m_out;
};

}  // namespace

TEST_F(CliTurn, EachTurnTakesEveryPixelFromWhereItSays)
{
    struct Case {
        const char* turn;
        bool swap;
        // Input pixel of output (x, y); w and h are the input's size.
        int (*sx)(int x, int y);
        int (*sy)(int x, int y);
    } cases[] = {
        {"left", true, [](int, int y) { return W - 1 - y; }, [](int x, int) { return x; }},
        {"right", true, [](int, int y) { return y; }, [](int x, int) { return H - 1 - x; }},
        {"half", false, [](int x, int) { return W - 1 - x; }, [](int, int y) { return H - 1 - y; }},
        {"mirror-lr", false, [](int x, int) { return W - 1 - x; }, [](int, int y) { return y; }},
        {"mirror-tb", false, [](int x, int) { return x; }, [](int, int y) { return H - 1 - y; }},
    };
    const std::vector<uint16_t> in = Numbered();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.turn);
        const qtest::RunResult r = Run({"rotate", "--turn", k.turn});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const int ow = k.swap ? H : W, oh = k.swap ? W : H;
        EXPECT_EQ(r.out, std::to_string(ow) + "x" + std::to_string(oh) + "\n");
        const std::vector<uint16_t> out = qtest::Unpack16(qtest::ReadBytes(m_out));
        ASSERT_EQ(out.size(), in.size());
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(out[(y * ow + x) * 3 + c], in[(k.sy(x, y) * W + k.sx(x, y)) * 3 + c]) << x << "," << y;
        EXPECT_EQ(qtest::Unpack16(qtest::ReadBytes(m_in)), in);  // the input is left as it was
    }
    // Without --turn: the prescan's quarter turn counter-clockwise.
    ASSERT_EQ(Run({"rotate"}).exitCode, 0);
    EXPECT_EQ(qtest::Unpack16(qtest::ReadBytes(m_out))[0], in[(W - 1) * 3]);
}

TEST_F(CliTurn, OrientationGridPicksTheScansChange)
{
    struct Case {
        const char* grid;
        const char* change;
        const char* same;  // the op rotate turn giving the same file
    } cases[] = {
        {"6,1,8,7,5,3,2,9,4", "none", nullptr},             // the start grid
        {"2,7,6,9,5,1,4,3,8", "right", "right"},            // turned clockwise once
        {"8,1,6,3,5,7,4,9,2", "mirror-lr", "mirror-lr"},    // left and right columns exchanged
        {"4,9,2,3,5,7,8,1,6", "half", "half"},              // turned twice
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.grid);
        const qtest::RunResult r = Run({"orient", "--grid", k.grid});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), k.change);
        const std::vector<uint8_t> oriented = qtest::ReadBytes(m_out);
        if (!k.same) {
            EXPECT_EQ(oriented, qtest::ReadBytes(m_in));
            continue;
        }
        ASSERT_EQ(Run({"rotate", "--turn", k.same}).exitCode, 0);
        EXPECT_EQ(oriented, qtest::ReadBytes(m_out));
    }
}

TEST_F(CliTurn, BadInputIsAnError)
{
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"rotate", "--turn", "sideways"}, 2},
        {{"rotate", "--channels", "2"}, 2},
        {{"orient", "--grid", "1,2,3"}, 2},
        {{"orient"}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0] + (k.args.size() > 1 ? " " + k.args[1] : ""));
        const qtest::RunResult r = Run(k.args);
        EXPECT_EQ(r.exitCode, k.code);
        EXPECT_FALSE(r.err.empty());
    }
    // An input shorter than its geometry: refused, nothing written.
    qtest::WriteFile(m_in, std::string(10, 'x'));
    const qtest::RunResult r = Run({"rotate"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(qtest::FileExists(m_out));
}
