#include "format/LogFont.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvid {
namespace {

TEST(LogFontTest, CharFormatToLogFont) {
    CharFormat format;
    format.faceName = "Verdana";
    format.height = 239; // 11 whole points
    format.effects = CharFormat::kBold | CharFormat::kStrikeout;
    format.charSet = 0xEE;
    const struct {
        int dpi;
        std::int32_t height;
    } cases[] = {{96, -14}, {72, -11}, {120, -18}, {0, 0}};
    for (const auto& c : cases) {
        const LogFont logFont = CharFormatToLogFont(format, c.dpi);
        EXPECT_EQ(logFont.height, c.height) << c.dpi;
        EXPECT_EQ(logFont.weight, 700);
        EXPECT_FALSE(logFont.italic);
        EXPECT_FALSE(logFont.underline);
        EXPECT_TRUE(logFont.strikeOut);
        EXPECT_EQ(logFont.charSet, 1); // always the default set
        EXPECT_EQ(logFont.faceName.str(), "Verdana");
    }
    format.effects = CharFormat::kItalic | CharFormat::kUnderline;
    const LogFont plain = CharFormatToLogFont(format, 96);
    EXPECT_EQ(plain.weight, 400);
    EXPECT_TRUE(plain.italic);
    EXPECT_TRUE(plain.underline);
    EXPECT_FALSE(plain.strikeOut);
}

TEST(LogFontTest, HugeHeightDoesNotOverflow) {
    CharFormat format;
    format.height = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(CharFormatToLogFont(format, 100000).height, std::numeric_limits<std::int32_t>::min());
}

TEST(LogFontTest, LogFontToCharFormat) {
    LogFont logFont;
    logFont.faceName = "Georgia";
    logFont.weight = 700;
    logFont.italic = true;
    logFont.charSet = 0xCC;
    logFont.pitchAndFamily = 0x12;
    const CharFormat format = LogFontToCharFormat(logFont, MakeColor(9, 8, 7), 125);
    EXPECT_EQ(format.mask, CharFormat::kMaskWithCharset);
    EXPECT_EQ(format.effects, CharFormat::kBold | CharFormat::kItalic);
    EXPECT_EQ(format.height, 240); // 12.5 points count as 12
    EXPECT_EQ(format.color, MakeColor(9, 8, 7));
    EXPECT_EQ(format.charSet, 0xCC);
    EXPECT_EQ(format.pitchAndFamily, 0x12);
    EXPECT_EQ(format.faceName.str(), "Georgia");
}

TEST(LogFontTest, OnlyWeight700IsBold) {
    LogFont logFont;
    logFont.underline = true;
    logFont.strikeOut = true;
    for (int weight : {400, 600, 800, 900}) {
        logFont.weight = weight;
        EXPECT_EQ(LogFontToCharFormat(logFont, 0, 100).effects,
                  CharFormat::kUnderline | CharFormat::kStrikeout)
            << weight;
    }
}

TEST(LogFontTest, DialogRoundTripKeepsTheLook) {
    CharFormat format;
    format.faceName = "Times New Roman";
    format.height = 14 * 20;
    format.effects = CharFormat::kBold | CharFormat::kUnderline;
    format.color = MakeColor(0, 0, 255);
    const LogFont logFont = CharFormatToLogFont(format, 72);
    const CharFormat back = LogFontToCharFormat(logFont, format.color, -logFont.height * 10);
    EXPECT_EQ(back.faceName.str(), format.faceName.str());
    EXPECT_EQ(back.height, format.height);
    EXPECT_EQ(back.effects, format.effects);
    EXPECT_EQ(back.color, format.color);
}

} // namespace
} // namespace corvid
