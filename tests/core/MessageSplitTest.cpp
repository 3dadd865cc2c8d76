#include "core/MessageSplit.h"

#include "core/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using Strings = std::vector<std::string>;

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (Trim(std::string(1, c)).size() == 1)
            out += c;
    return out;
}

TEST(MessageSplitTest, PiecesFitAndNoneIsOnlyBlanks) {
    struct Case {
        std::string text;
        std::size_t limit; // bytes a piece may have
        Strings pieces;
        std::string rest;
    };
    const Case cases[] = {
        {"hello world", 100, {"hello world"}, ""},
        {"hello world", 8, {"hello ", "world"}, ""},
        {Repeat("\n", 300) + "text", 50, {"text"}, ""},
        {"a" + Repeat("\n", 300) + "b", 50, {"a" + Repeat("\n", 49), "b"}, ""},
        {"word" + Repeat(" ", 100) + "word", 10, {"word" + Repeat(" ", 6), "word"}, ""},
        {Repeat(" \t\r\n\v\f", 100) + "x", 10, {"x"}, ""},
        {Repeat("\r\n", 200), 50, {}, ""},
        {"   ", 100, {}, ""},
        {"", 100, {}, ""},
        {"  lead", 100, {"  lead"}, ""},
        {Repeat(" ", 10) + "abcdefgh", 12, {"abcdefgh"}, ""}, // the cut at a blank left blanks
        {Repeat("\xC3\xA9", 5), 5, {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9", "\xC3\xA9"}, ""},
        {"x", 0, {}, "x"},
    };
    for (const Case& c : cases) {
        std::string rest = "stale";
        const Strings pieces = SplitToFit(
            c.text, [&](std::string_view piece) { return piece.size() <= c.limit; }, rest);
        EXPECT_EQ(pieces, c.pieces) << c.text.size() << " bytes, limit " << c.limit;
        EXPECT_EQ(rest, c.rest);
        std::string joined;
        for (const std::string& piece : pieces) {
            EXPECT_FALSE(Trim(piece).empty()) << "a piece of blanks alone";
            EXPECT_LE(piece.size(), c.limit);
            joined += piece;
        }
        EXPECT_EQ(WithoutBlanks(joined + rest), WithoutBlanks(c.text)) << "no text lost";
    }
}

} // namespace
} // namespace corvid
