#include "core/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace corvid {
namespace {

TEST(TextTest, OneWordHasNeitherBlanksNorControls) {
    const std::pair<std::string, bool> cases[] = {
        {"Pax/Vox", true},     {"KZP4R@WHNQET@B7V", true}, {"\xC3\xA9t\xC3\xA9", true},
        {"", false},           {"two words", false},       {" lead", false},
        {"tab\there", false},  {"line\nend", false},       {std::string("nul\0x", 5), false},
        {"del\x7F", false},
    };
    for (const auto& [text, word] : cases)
        EXPECT_EQ(IsOneWord(text), word) << text;
}

TEST(TextTest, Windows1252HasItsWholeTable) {
    // 0x80 to 0x9F as the code page defines them; "?" marks the five bytes it leaves out.
    const char* const high[32] = {
        "\u20AC", "?",      "\u201A", "\u0192", "\u201E", "\u2026", "\u2020", "\u2021",
        "\u02C6", "\u2030", "\u0160", "\u2039", "\u0152", "?",      "\u017D", "?",
        "?",      "\u2018", "\u2019", "\u201C", "\u201D", "\u2022", "\u2013", "\u2014",
        "\u02DC", "\u2122", "\u0161", "\u203A", "\u0153", "?",      "\u017E", "\u0178",
    };
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        const std::string expected =
            std::string(high[byte - 0x80]) == "?" ? "\uFFFD" : high[byte - 0x80];
        EXPECT_EQ(Windows1252ToUtf8(std::string(1, static_cast<char>(byte))), expected) << byte;
    }
    EXPECT_EQ(Windows1252ToUtf8("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
                                "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"),
              "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");
    // ASCII and Latin-1 are themselves.
    for (int byte : {0x00, 0x41, 0x7F, 0xA0, 0xC9, 0xE9, 0xFF}) {
        std::string expected;
        AppendUtf8(expected, static_cast<char32_t>(byte));
        EXPECT_EQ(Windows1252ToUtf8(std::string(1, static_cast<char>(byte))), expected) << byte;
    }
}

TEST(TextTest, TextFromWireKeepsUtf8AndReadsTheRestAsWindows1252) {
    struct Case {
        std::string bytes;
        std::string charset;
        std::string text;
    };
    const Case cases[] = {
        {"plain ascii", "", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x98\x80", "", "café ☺ 😀"}, // valid UTF-8 stays
        {"caf\xE9", "", "café"},                                         // Latin-1
        {"\x93quoted\x94 \x96 \x80" "5 \x85", "", "“quoted” – €5 …"},          // Windows-1252
        {"na\xEFve caf\xC3\xA9", "", "naïve cafÃ©"}, // one stray byte: the whole text is 8-bit
        {"\xC0\xAF", "", "À¯"},                       // overlong
        {"\xED\xA0\x80", "", "í\u00A0\u20AC"},       // a surrogate
        {"\xE2\x82", "", "â‚"},                        // cut short
        {"\xF4\x90\x80\x80", "", "ô\uFFFD\u20AC\u20AC"}, // past U+10FFFF
        {"\x81", "", "\uFFFD"},
        {"caf\xC3\xA9", "ISO-8859-1", "cafÃ©"}, // the sender's charset is followed
        {"caf\xE9", "windows-1252", "café"},
        {"caf\xE9", " Latin1 ", "café"},
        {"caf\xC3\xA9", "UTF-8", "café"},
        {"caf\xE9", "utf-8", "café"},      // said UTF-8, was not: the same fallback
        {"caf\xE9", "Shift_JIS", "café"},  // not known here
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextFromWire(c.bytes, c.charset), c.text) << c.bytes << " / " << c.charset;
        EXPECT_TRUE(IsValidUtf8(TextFromWire(c.bytes, c.charset))) << c.bytes;
    }
}

TEST(TextTest, Utf8Encoding) {
    const std::pair<char32_t, std::string> cases[] = {
        {0x41, "A"},           {0xE9, "\xC3\xA9"},         {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"},   {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& [codePoint, bytes] : cases) {
        std::string out;
        AppendUtf8(out, codePoint);
        EXPECT_EQ(out, bytes) << static_cast<unsigned>(codePoint);
        EXPECT_TRUE(IsValidUtf8(out));
    }
}

} // namespace
} // namespace corvid
