// Every writer on bad input and a full disk: a false result, a log line, nothing half-written under
// the output name, and a file already under that name left intact.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>

#include "app/globals.h"
#include "output_test_util.h"
#include "pipeline/file_output.h"

using otest::W;

namespace {

struct Writer {
    const char* name;
    int bits;  // sample size of the source
    std::function<bool(const std::string& src, const std::string& out, const wxString& templateDir)> write;
};

const int kW = 200, kH = 200;

std::vector<Writer> Writers()
{
    auto tif = [](int code, float templateLimit, uint64_t classicLimit) {
        return [=](const std::string& src, const std::string& out, const wxString& templateDir) {
            TifWriteOptions o;
            o.templateLimit = templateLimit;
            o.classicLimit = classicLimit;
            o.templateDir = templateDir;
            return WriteTif("d", kW, kH, code, W(src), W(out), 300, false, o);
        };
    };
    return {
        {"tif libtiff", 8, tif(8, kTifTemplateLimit, kClassicTifLimit)},
        {"tif template", 16, tif(16, 0.0f, kClassicTifLimit)},
        {"tif bigtiff", 16, tif(160, kTifTemplateLimit, 0)},
        {"jpg", 8,
         [](const std::string& src, const std::string& out, const wxString&) {
             return WriteJpg("d", kW, kH, 8, W(src), W(out), 300, false, 90);
         }},
        {"host", 16,
         [](const std::string& src, const std::string& out, const wxString&) {
             return WriteHostImage(kW, kH, 16, W(out), 300, false, W(src));
         }},
    };
}

class OutputFailures : public testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        g_strWorkDir = W(dir.path()) + "/";
    }
    std::string Log() const { return qtest::ReadFile(dir / "Debug.log"); }
    void WriteSource(int bits, size_t lessBytes = 0)
    {
        auto bytes = otest::RawBytes(otest::Samples(kW, kH, bits, 77u), bits);
        bytes.resize(bytes.size() - lessBytes);
        qtest::WriteFile(dir / "src.raw", bytes);
    }
    qtest::TempDir dir;
};

TEST_F(OutputFailures, BadSourcesAndOutputsFailWithoutLeavingFiles)
{
    const wxString res = "./res/";
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const std::string out = dir / "out.file";

        // Missing source: nothing is created.
        std::filesystem::remove(dir / "src.raw");
        EXPECT_FALSE(w.write(dir / "src.raw", out, res));
        EXPECT_FALSE(qtest::FileExists(out));
        EXPECT_NE(Log().find("cannot open the source"), std::string::npos);

        // A source one byte short: refused before anything is written.
        WriteSource(w.bits, 1);
        EXPECT_FALSE(w.write(dir / "src.raw", out, res));
        EXPECT_FALSE(qtest::FileExists(out));
        EXPECT_NE(Log().find("is too short"), std::string::npos);

        // The same over a file already under the output name: that file stays as it was.
        qtest::WriteFile(out, std::string("earlier result"));
        EXPECT_FALSE(w.write(dir / "src.raw", out, res));
        EXPECT_EQ(qtest::ReadFile(out), "earlier result");

        // An output folder that does not exist.
        WriteSource(w.bits);
        EXPECT_FALSE(w.write(dir / "src.raw", dir / "missing/out.file", res));

        // A good write replaces the earlier file.
        EXPECT_TRUE(w.write(dir / "src.raw", out, res));
        EXPECT_NE(qtest::ReadFile(out), "earlier result");
        std::filesystem::remove(out);
        EXPECT_EQ(otest::FilesIn(dir.path()), (std::vector<std::string>{"Debug.log", "src.raw"}));
    }
}

TEST_F(OutputFailures, NamesAtTheLengthLimitAreWritten)
{
    WriteSource(8);
    const std::string out = dir / (std::string(251, 'n') + ".tif");  // 255 bytes: no room for ".part"
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        WriteSource(w.bits);
        EXPECT_TRUE(w.write(dir / "src.raw", out, "./res/"));
        EXPECT_EQ(otest::FilesIn(dir.path()),
                  (std::vector<std::string>{"Debug.log", std::string(251, 'n') + ".tif", "src.raw"}));
    }
}

TEST_F(OutputFailures, MissingTemplateFailsBeforeCreatingTheOutput)
{
    WriteSource(16);
    qtest::TempDir empty;
    const wxString noTemplates = W(empty.path()) + "/";
    EXPECT_FALSE(Writers()[1].write(dir / "src.raw", dir / "out.tif", noTemplates));
    EXPECT_FALSE(qtest::FileExists(dir / "out.tif"));
    EXPECT_NE(Log().find("tifstart.dat is missing"), std::string::npos);

    // A damaged (short) template is refused too.
    qtest::WriteFile(empty / "tifstart.dat", std::string(100, 'x'));
    qtest::WriteFile(empty / "tifend.dat", std::string(46, '\0'));
    EXPECT_FALSE(Writers()[1].write(dir / "src.raw", dir / "out.tif", noTemplates));
    EXPECT_FALSE(qtest::FileExists(dir / "out.tif"));
}

// A full disk, simulated by a file size limit on this process: every write past it fails.
TEST_F(OutputFailures, FullDiskFailsAndRemovesThePartFile)
{
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        WriteSource(w.bits);
        const std::string out = dir / "out.file";
        qtest::WriteFile(out, std::string("earlier result"));

        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = old;
        limited.rlim_cur = 20000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool ok = w.write(dir / "src.raw", out, "./res/");
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);

        EXPECT_FALSE(ok);
        EXPECT_EQ(qtest::ReadFile(out), "earlier result");
        EXPECT_EQ(otest::FilesIn(dir.path()), (std::vector<std::string>{"Debug.log", "out.file", "src.raw"}));
        std::filesystem::remove(out);
    }
}

TEST_F(OutputFailures, BadArgumentsAreRefused)
{
    WriteSource(8);
    const std::string src = dir / "src.raw", out = dir / "o";
    EXPECT_FALSE(WriteTif("d", 0, 10, 8, W(src), W(out), 300, false));
    EXPECT_FALSE(WriteTif("d", 10, 0, 8, W(src), W(out), 300, false));
    EXPECT_FALSE(WriteTif("d", 10, 10, 12, W(src), W(out), 300, false));
    EXPECT_FALSE(WriteTif("d", 10, 10, 8, W(src), W(out), -1, false));
    EXPECT_FALSE(WriteJpg("d", 10, 10, 160, W(src), W(out), 300, false, 90));
    EXPECT_FALSE(WriteJpg("d", 10, 10, 8, W(src), W(out), 70000, false, 90));
    EXPECT_FALSE(WriteHostImage(-3, 10, 8, W(out), 300, false, W(src)));
    EXPECT_FALSE(WriteHostImage(10, 10, 7, W(out), 300, false, W(src)));
    // Wider than JPEG allows: libjpeg's error comes back as false, not as an exit.
    qtest::WriteFile(dir / "wide.raw", std::vector<uint8_t>(70000 * 3, 9));
    EXPECT_FALSE(WriteJpg("d", 70000, 1, 8, W(dir / "wide.raw"), W(out), 300, false, 90));
    EXPECT_NE(Log().find("libjpeg: "), std::string::npos);
    EXPECT_FALSE(qtest::FileExists(out));
}

}  // namespace
