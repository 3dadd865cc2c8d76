#include "format/ColorText.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

struct ColorCase {
    const char* text;
    Color expected;
};

TEST(ColorTextTest, ParsesNamesAndNumbers) {
    const ColorCase cases[] = {
        {"yellow", MakeColor(255, 255, 0)},
        {"YELLOW", MakeColor(255, 255, 0)},
        {"Orange", MakeColor(255, 128, 0)},
        {"brown", MakeColor(128, 128, 0)},
        {"aqua", MakeColor(0, 128, 128)},
        {"info", MakeColor(255, 255, 128)},
        {"lightgray", MakeColor(192, 192, 192)},
        {"ActiveBorder", MakeColor(212, 208, 200)},
        {"controltext", MakeColor(212, 208, 200)},
        {"hottrack", MakeColor(0, 0, 128)},
        {"windowtext", MakeColor(0, 0, 0)},
        {"white", MakeColor(255, 255, 255)},
        {"10,20,300", MakeColor(10, 20, 44)},
        {"255,0,0", MakeColor(255, 0, 0)},
        {"0,0,255", 0xFF0000},
        {" 1, 2, 3", MakeColor(1, 2, 3)},
        {"-1,0,0", MakeColor(255, 0, 0)},
    };
    for (const ColorCase& c : cases)
        EXPECT_EQ(ParseColorText(c.text), c.expected) << c.text;
}

TEST(ColorTextTest, UnknownTextIsBlack) {
    for (const char* text : {"", "chartreuse", "1,2", "1,2,3,4", "yellow ", "#FF0000", ",,,"})
        EXPECT_EQ(ParseColorText(text), 0u) << text;
}

TEST(ColorTextTest, FormatsDecimalTriples) {
    EXPECT_EQ(FormatColorText(MakeColor(255, 0, 0)), "255,0,0");
    EXPECT_EQ(FormatColorText(MakeColor(1, 22, 133)), "1,22,133");
    EXPECT_EQ(FormatColorText(0), "0,0,0");
}

TEST(ColorTextTest, FormatParseRoundTrip) {
    for (Color color : {Color{0}, MakeColor(255, 255, 255), MakeColor(1, 2, 3), 0x00ABCDEFu})
        EXPECT_EQ(ParseColorText(FormatColorText(color)), color);
}

TEST(ColorTextTest, HexIsRedGreenBlueUpperCase) {
    EXPECT_EQ(ColorToHex(MakeColor(0, 0, 255)), "0000FF");
    EXPECT_EQ(ColorToHex(MakeColor(255, 0, 0)), "FF0000");
    EXPECT_EQ(ColorToHex(MakeColor(0x0A, 0xBC, 0x01)), "0ABC01");
}

TEST(ColorTextTest, ReadsHex) {
    const ColorCase cases[] = {
        {"F00", MakeColor(0, 15, 0)}, // padded to 000F00
        {"FF0000", MakeColor(255, 0, 0)},
        {"ff0000", MakeColor(255, 0, 0)},
        {"0000fF", MakeColor(0, 0, 255)},
        {"123456789", MakeColor(0x12, 0x34, 0x56)},
        {"", 0},
        // 'G' counts as its code 71: 71 * 16 + 0 = 1136, cut to 8 bits = 112.
        {"G00000", MakeColor(112, 0, 0)},
        // 'Z' (90) as the low digit: 1 * 16 + 90 = 106.
        {"1Z0000", MakeColor(106, 0, 0)},
    };
    for (const ColorCase& c : cases)
        EXPECT_EQ(HexToColor(c.text), c.expected) << c.text;
}

TEST(ColorTextTest, HexRoundTrip) {
    for (Color color : {Color{0}, MakeColor(255, 255, 255), MakeColor(0x12, 0xAB, 0x0F)})
        EXPECT_EQ(HexToColor(ColorToHex(color)), color);
}

} // namespace
} // namespace corvid
