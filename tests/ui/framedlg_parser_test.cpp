// The typed inputs of the frame dialogs, read without a window: the multi-prescan frame list and
// the film-index text.
#include <gtest/gtest.h>

#include <vector>

#include "ui/dialog_film_index.h"
#include "ui/dialog_multi_prescan.h"

TEST(FrameList, GoodAndBadPiecesInOrder)
{
    const struct {
        const char* text;
        std::vector<int> frames;
    } cases[] = {
        {"1,3-5,7", {0, 2, 3, 4, 6}},
        {"", {}},
        {",,,", {}},
        {"5", {4}},
        {"3-3", {2}},
        {"7,1-2", {6, 0, 1}},            // order of the pieces is kept
        {"2,2", {1, 1}},                 // repeats are kept
        {"+3", {2}},                     // a leading sign belongs to the number
        {"+2-+4", {1, 2, 3}},
        {"0", {}},                       // frame numbers start at 1
        {"-3", {}},                      // nothing before the dash
        {"0-2", {}},                     // a range must start at 1 or more
        {"5-3", {}},                     // reversed range
        {" 3", {}},                      // a blank before the number
        {"3 ", {}},                      // a blank after it
        {"1, 2", {0}},                   // the blank spoils only its own piece
        {"abc,4", {3}},
        {"2a", {}},
        {"1-", {}},
        {"-", {}},
        {"1--3", {}},                    // the part after the first dash is "-3": b < a
        {"1-2-3", {}},                   // "2-3" is not a number
        {"++1", {}},
        {"4,x-y,6", {3, 5}},
        {"9999", {9998}},                // the largest frame number a list may name
        {"10000", {}},                   // beyond it the piece is ignored ...
        {"1-1000000000", {}},            // ... so a typo cannot fill memory
        {"99999999999999999999999", {}}, // and nothing overflows
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseFrameList(wxString::FromUTF8(c.text)), c.frames) << "text \"" << c.text << "\"";
}

TEST(FrameList, FullWidthRangeIsComplete)
{
    const std::vector<int> frames = ParseFrameList("1-100");
    ASSERT_EQ(frames.size(), 100u);
    EXPECT_EQ(frames.front(), 0);
    EXPECT_EQ(frames.back(), 99);
}

TEST(FilmIndexText, NeverBelowZero)
{
    const struct {
        const char* text;
        int index;
    } cases[] = {
        {"1", 0}, {"5", 4}, {"0", 0}, {"-7", 0}, {"", 0}, {"abc", 0}, {" 12 ", 11}, {"99999999999999999999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilmIndexFromText(c.text), c.index) << "text \"" << c.text << "\"";
}
