// The HTTP client against a local server: whole bodies, error statuses, the size cap with and
// without an announced length, a transfer broken off, cancel, and addresses it must not follow.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "local_server.h"
#include "update/http_client.h"
#include "test_util.h"

using updtest::LocalServer;
using updtest::Reply;

namespace {

// Builds a repeatable byte string of the given size from a linear congruential sequence. Any
// truncation or shift in a body makes it differ from the expected one, and the bytes include zeros
// and high values, so the text path must carry binary data unchanged.
std::string Pattern(size_t size)
{
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // Keeps the top 8 bits of the 32-bit state, which wraps modulo 2^32 because the arithmetic
        // is unsigned.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

TEST(HttpClient, OutcomesOfOneGet)
{
    LocalServer server;
    const std::string body = Pattern(5000);
    server.Set("ok", body);
    server.Set("gone", Reply{"no", 500});
    // The Reply fields, in order, are body, status, announced length, and the number of body bytes
    // after which the connection is closed.
    server.Set("short", Reply{body, 200, 5000, 2500});       // announces 5000, breaks off at 2500
    server.Set("nolength", Reply{body, 200, -2});             // no Content-Length, ends by closing
    server.Set("liar", Reply{body, 200, 100});                // announces less than it sends

    struct Case {
        const char* path;
        int64_t cap;
        HttpResult expected;
        size_t expectedSize;
    } cases[] = {
        {"ok", -1, HttpResult::Ok, 5000},
        {"ok", 5000, HttpResult::Ok, 5000},
        {"ok", 4999, HttpResult::TooLarge, 0},         // announced length above the cap: refused at once
        {"nolength", -1, HttpResult::Ok, 5000},
        {"nolength", 3000, HttpResult::TooLarge, 0},   // no length: stopped when the cap is passed
        {"missing", -1, HttpResult::Failed, 0},         // 404
        {"gone", -1, HttpResult::Failed, 0},            // 500
        {"short", -1, HttpResult::Failed, 0},           // fewer bytes than announced
    };
    // Each case is a separate GET with its own cap. A cap of -1 is treated as no limit: the "ok"
    // cases pass at -1 and also at exactly 5000.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " cap " + std::to_string(c.cap));
        HttpOptions o;
        o.maxBytes = c.cap;
        std::string got;
        // The path is appended without a leading slash because Base() already ends in one.
        const HttpResponse r = OrvikHttpGetText(server.Base() + c.path, got, o);
        EXPECT_EQ(r.result, c.expected) << r.error;
        if (c.expected == HttpResult::Ok) {
            EXPECT_EQ(got, body);
            EXPECT_EQ(r.status, 200);
        } else {
            EXPECT_FALSE(r.error.empty());
        }
        // With a cap, the text never grows past it, even when the result is not Ok. With a cap of
        // -1, the bound is the size itself, so this check is a no-op.
        EXPECT_LE(got.size(), c.cap >= 0 ? static_cast<size_t>(c.cap) : got.size());
    }
    // A length that understates the body: nothing past the announced length is kept.
    std::string got;
    // Only the size bound is checked here, not the result code.
    OrvikHttpGetText(server.Base() + "liar", got);
    EXPECT_LE(got.size(), 100u);
}

TEST(HttpClient, FileTargetIsRemovedUnlessComplete)
{
    qtest::TempDir dir;
    LocalServer server;
    const std::string body = Pattern(3000);
    // The server matches the raw request target, so this key is found only if the client sends
    // "%20" as written.
    server.Set("a%20b", body);
    server.Set("cut", Reply{body, 200, 3000, 1000});
    // The file name has a space, a semicolon and quotes, which the file path must pass through as
    // they are.
    const std::string target = dir / "out file;'\".bin";

    EXPECT_EQ(OrvikHttpGetFile(server.Base() + "a%20b", target).result, HttpResult::Ok);
    EXPECT_EQ(qtest::ReadFile(target), body);
    // The complete copy from the previous step is at the same target, so the next check shows a
    // broken download leaves no file there at all.
    EXPECT_EQ(OrvikHttpGetFile(server.Base() + "cut", target).result, HttpResult::Failed);
    EXPECT_FALSE(qtest::FileExists(target));
    // A missing parent folder is reported as SinkFailed, separate from the network's Failed.
    HttpResponse r = OrvikHttpGetFile(server.Base() + "a%20b", dir / "no such folder/x");
    EXPECT_EQ(r.result, HttpResult::SinkFailed);
}

TEST(HttpClient, CancelStopsARunningTransfer)
{
    LocalServer server;
    // The server sends 400 KiB in 1 KiB pieces with 20 ms after each, so the full transfer takes
    // at least about 8 seconds. That leaves plenty of time for the cancel to land mid-transfer.
    server.Set("slow", Reply{Pattern(400 * 1024), 200, -1, std::string::npos, 20});
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> seen{0};
    HttpOptions o;
    o.cancel = &cancel;
    // Records how far the transfer got and returns true, so only the cancel flag can stop this
    // first transfer.
    o.progress = [&](int64_t received, int64_t total) {
        seen = received;
        return true;
    };
    std::string got;
    // Raises the flag once at least 4096 bytes have been reported, which is after about four
    // pieces.
    std::thread stopper([&] {
        while (seen.load() < 4096)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel = true;
    });
    const HttpResponse r = OrvikHttpGetText(server.Base() + "slow", got, o);
    stopper.join();
    EXPECT_EQ(r.result, HttpResult::Cancelled);
    EXPECT_LT(got.size(), 400u * 1024u);

    // The progress callback may cancel as well.
    HttpOptions o2;
    // Returns false once 2048 bytes have arrived, which ends the transfer with the same Cancelled
    // result.
    o2.progress = [](int64_t received, int64_t) { return received < 2048; };
    EXPECT_EQ(OrvikHttpGetText(server.Base() + "slow", got, o2).result, HttpResult::Cancelled);
}

TEST(HttpClient, OnlyWebAddressesAreFollowed)
{
    qtest::TempDir dir;
    qtest::WriteFile(dir / "secret", "local file");
    std::string got;
    // A local file, an FTP address, text that is no address, and loopback port 1 must all fail.
    // The same string is reused, so it must still be empty after each failure.
    for (const std::string& url : {"file://" + dir / "secret", std::string("ftp://127.0.0.1/x"),
                                  std::string("not an address"), std::string("http://127.0.0.1:1/")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(OrvikHttpGetText(url, got).result, HttpResult::Failed);
        EXPECT_TRUE(got.empty());
    }
    LocalServer server;
    server.Set("InternetTest.txt", "ok");
    EXPECT_TRUE(OrvikHttpReachable(server.Base() + "InternetTest.txt", 5));
    // An unknown path gets a 404 from the server, which counts as not reachable.
    EXPECT_FALSE(OrvikHttpReachable(server.Base() + "nothing", 5));
}

}  // namespace
