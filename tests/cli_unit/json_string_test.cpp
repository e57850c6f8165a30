// quorin-cli's JSON string writer: UTF-8 text passes through unchanged, control characters are
// escaped and bytes that are not valid UTF-8 become U+FFFD, so every document it prints parses.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_monitor.h"

namespace {

struct JsonCase {
    const char* what;
    std::string in;
    std::string out;  // without the surrounding quotes
};

TEST(CliJsonString, EscapesControlsKeepsUtf8ReplacesInvalidBytes)
{
    const JsonCase cases[] = {
        {"plain ASCII", "Scan 001.tif", "Scan 001.tif"},
        {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
        {"controls and DEL", std::string("\n\t\x01\x1f\x7f", 5), "\\u000a\\u0009\\u0001\\u001f\\u007f"},
        {"NUL inside", std::string("a\0b", 3), "a\\u0000b"},
        {"two-byte letters", "Übersicht_é", "Übersicht_é"},
        {"three-byte text", "スキャン €", "スキャン €"},
        {"four-byte symbol", "\xf0\x9f\x8e\x9e film", "\xf0\x9f\x8e\x9e film"},
        {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"Latin-1 byte", "caf\xe9.tif", "caf\\ufffd.tif"},
        {"stray continuation", "\x80x", "\\ufffdx"},
        {"overlong slash", "\xc0\xaf", "\\ufffd\\ufffd"},
        {"overlong three-byte", "\xe0\x80\xaf", "\\ufffd\\ufffd\\ufffd"},
        {"surrogate half", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"cut at the end", "ok\xe2\x82", "ok\\ufffd\\ufffd"},
        {"cut before ASCII", "\xe2\x82z\xc3\xa9", "\\ufffd\\ufffdz\xc3\xa9"},
    };
    for (const JsonCase& c : cases)
        EXPECT_EQ(CliJsonString(c.in), "\"" + c.out + "\"") << c.what;
}

}  // namespace
