#include "format/HtmlConversion.h"

#include "format/EmoticonAppend.h"
#include "support/RecordingRichTextSink.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvid {
namespace {

CharFormat Format(const char* face, Color color, std::uint32_t effects, int points) {
    CharFormat format;
    format.faceName = face;
    format.color = color;
    format.effects = effects;
    format.height = points * 20;
    return format;
}

TEST(HtmlConversionTest, StripTagValueRemovesMarkup) {
    EXPECT_EQ(StripTagValue("\"#FF0000\">"), "FF0000");
    EXPECT_EQ(StripTagValue("<a#b\"c>d"), "abcd");
    EXPECT_EQ(StripTagValue("plain text"), "plain text");
    EXPECT_EQ(StripTagValue(""), "");
}

TEST(HtmlConversionTest, WrapsBoldUnderlinedArialInBlue) {
    const CharFormat format =
        Format("Arial", MakeColor(0, 0, 255), CharFormat::kBold | CharFormat::kUnderline, 12);
    EXPECT_EQ(WrapOutgoingHtml("hi", format),
              "<HTML><BODY><FONT FACE=\"Arial\" COLOR=\"0000FF\" SIZE=3><B><U>hi</B></U>"
              "</FONT></BODY></HTML>");
}

TEST(HtmlConversionTest, WrapsEffectsInFixedOrderAndTextEscaped) {
    const CharFormat format = Format("Times New Roman", MakeColor(255, 0, 0), 0xF, 20);
    EXPECT_EQ(WrapOutgoingHtml("a<b & \"c\">", format),
              "<HTML><BODY><FONT FACE=\"Times New Roman\" COLOR=\"FF0000\" SIZE=6>"
              "<B><I><S><U>a&lt;b &amp; \"c\"&gt;</B></I></S></U></FONT></BODY></HTML>");
    EXPECT_EQ(WrapOutgoingHtml("", Format("X", 0, 0, 8)),
              "<HTML><BODY><FONT FACE=\"X\" COLOR=\"000000\" SIZE=1></FONT></BODY></HTML>");
}

TEST(HtmlConversionTest, FaceNameCannotBreakTheEnvelope) {
    const std::string html = WrapOutgoingHtml("x", Format("Bad\" onload=\"y", 0, 0, 11));
    EXPECT_EQ(html.substr(0, 44), "<HTML><BODY><FONT FACE=\"Bad onload=y\" COLOR=");
}

TEST(HtmlConversionTest, EscapingAndDecoding) {
    const struct {
        const char* typed;
        const char* escaped;
    } cases[] = {
        {"I <3 you", "I &lt;3 you"},
        {"if a<b and c>d", "if a&lt;b and c&gt;d"},
        {"&amp; literal", "&amp;amp; literal"},
        {"<b>", "&lt;b&gt;"},
        {"\"quoted\" 'single'", "\"quoted\" 'single'"},
        {"caf\xC3\xA9 \xE2\x98\xBA", "caf\xC3\xA9 \xE2\x98\xBA"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeHtmlText(c.typed), c.escaped) << c.typed;
        EXPECT_EQ(DecodeHtmlEntities(c.escaped), c.typed) << c.typed;
    }
}

TEST(HtmlConversionTest, CharacterReferences) {
    const struct {
        const char* html;
        const char* shown;
    } cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"a&nbsp;b", "a\xC2\xA0" "b"},
        {"&#60;&#x3C;&#X3c;", "<<<"},
        {"&#233;&#x263A;&#x1F600;", "\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80"},
        {"&amp;lt;", "&lt;"}, // decoded once
        {"&LT; &Amp;", "&LT; &Amp;"},   // names are lower case
        {"& &; &lt &#; &#x; &#12a;", "& &; &lt &#; &#x; &#12a;"},
        {"&#0; &#27; &#x7F; &#129;", "&#0; &#27; &#x7F; &#129;"}, // controls stay written
        {"&#150; &#x92;", "\xE2\x80\x93 \xE2\x80\x99"},            // Windows-1252, as browsers
        {"&#xD800; &#x110000; &#99999999;", "&#xD800; &#x110000; &#99999999;"},
        {"&#10;&#9;", "\n\t"},
        {"&unknown;", "&unknown;"},
        {"&&lt;", "&<"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeHtmlEntities(c.html), c.shown) << c.html;
    EXPECT_EQ(HtmlEntityLength("&lt;b"), 4u);
    EXPECT_EQ(HtmlEntityLength("&#x1F600;"), 9u);
    EXPECT_EQ(HtmlEntityLength("&lt"), 0u);
    EXPECT_EQ(HtmlEntityLength("x&lt;"), 0u);
}

// What another Corvid shows for a typed text: the envelope read back the way a conversation
// window or a chat room reads received AIM HTML.
std::string ShownAtTheOtherEnd(const std::string& typed, bool pictures) {
    RecordingRichTextSink box;
    if (!pictures)
        box.WithoutPictures();
    CharFormat format = Format("Arial", 0, 0, 10);
    AppendWithEmoticons(box, WrapOutgoingHtml(typed, Format("Arial", 0, CharFormat::kBold, 10)),
                        format, true, true);
    return box.PlainText();
}

TEST(HtmlConversionTest, TypedTextArrivesAsTyped) {
    const struct {
        const char* typed;
        const char* withPictures; // a box that shows emoticon codes as pictures "[n]"
    } cases[] = {
        {"I <3 you", "I <3 you"},
        {"if a<b and c>d", "if a<b and c>d"},
        {"&amp; literal", "&amp; literal"},
        {"<b>", "<b>"},
        {"<B>not bold</B> <FONT COLOR=\"#FF0000\">x", "<B>not bold</B> <FONT COLOR=\"#FF0000\">x"},
        {"&lt;3 & &#60; &gt;:o", "&lt;3 & &#60; &gt;:o"},
        {"fish & chips; ok :-)", "fish & chips; ok [0]"},
        {"grr >:o <:-)>", "grr [6] <[0]>"},
        {"it's \"quoted\"", "it's \"quoted\""},
        {"caf\xC3\xA9 \xE2\x98\xBA", "caf\xC3\xA9 \xE2\x98\xBA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownAtTheOtherEnd(c.typed, false), c.typed) << c.typed;
        EXPECT_EQ(ShownAtTheOtherEnd(c.typed, true), c.withPictures) << c.typed;
    }
}

TEST(HtmlConversionTest, SizeTable) {
    const struct {
        int points;
        int size;
    } cases[] = {{-5, 1}, {0, 1},  {8, 1},  {9, 2},  {10, 2}, {11, 3}, {12, 3},
                 {13, 4}, {16, 4}, {17, 5}, {19, 5}, {20, 6}, {72, 6}, {1000, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(HtmlSizeForHeight(c.points * 20), c.size) << c.points;
    EXPECT_EQ(HtmlSizeForHeight(179), 1); // 8.95 points count as 8
}

TEST(HtmlConversionTest, SizesAreNotSymmetric) {
    const struct {
        long long received;
        long long points;
        int sentBack;
    } cases[] = {{1, 7, 1},  {2, 9, 2},  {3, 11, 3}, {4, 13, 4}, {5, 15, 4},
                 {6, 18, 5}, {7, 18, 5}, {0, 0, 1},  {-3, -3, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(PointsForHtmlSize(c.received), c.points) << c.received;
        EXPECT_EQ(HtmlSizeForHeight(static_cast<std::int32_t>(c.points * 20)), c.sentBack)
            << c.received;
    }
}

TEST(HtmlConversionTest, EffectTagsSetAndClearBits) {
    const struct {
        const char* tag;
        std::uint32_t before;
        std::uint32_t after;
    } cases[] = {
        {"<B>", 0, CharFormat::kBold},
        {"<i>", 0, CharFormat::kItalic},
        {"<U>", CharFormat::kBold, CharFormat::kBold | CharFormat::kUnderline},
        {"<s>", 0, CharFormat::kStrikeout},
        {"</B>", 0xF, 0xE},
        {"</i>", 0xF, 0xD},
        {"</U>", 0xF, 0xB},
        {"</s>", 0xF, 0x7},
        {"<B >", 0, 0}, // not exactly the tag
        {"<BR>", 0, 0},
        {"<b>x", 0, 0},
    };
    for (const auto& c : cases) {
        CharFormat format = Format("Arial", 0, c.before, 10);
        EXPECT_EQ(ApplyHtmlTag(c.tag, format).effects, c.after) << c.tag;
    }
}

TEST(HtmlConversionTest, FontTagSetsColourFaceAndSize) {
    const CharFormat start = Format("Arial", 0, CharFormat::kBold, 10);
    const CharFormat red = ApplyHtmlTag("<FONT COLOR=\"#FF0000\" SIZE=4>", start);
    EXPECT_EQ(red.color, MakeColor(255, 0, 0));
    EXPECT_EQ(red.height, 13 * 20);
    EXPECT_EQ(red.faceName.str(), "Arial");
    EXPECT_EQ(red.effects, CharFormat::kBold);
    EXPECT_EQ(red.mask, start.mask);

    const CharFormat lower =
        ApplyHtmlTag("<font color=\"#ff0000\" size=4 face=\"Verdana\">", start);
    EXPECT_EQ(lower.color, MakeColor(255, 0, 0));
    EXPECT_EQ(lower.height, 13 * 20);
    EXPECT_EQ(lower.faceName.str(), "Verdana"); // the value keeps its case
}

TEST(HtmlConversionTest, FontAttributeQuirks) {
    const CharFormat start = Format("Arial", MakeColor(1, 2, 3), 0, 10);
    const struct {
        const char* tag;
        const char* face;
        Color color;
        int height;
    } cases[] = {
        {"<FONT FACE=\"Times New Roman\">", "Times", MakeColor(1, 2, 3), 200},
        {"<FONT FACE=a=b>", "a", MakeColor(1, 2, 3), 200},
        {"<FONT COLOR= SIZE=2>", "Arial", MakeColor(1, 2, 3), 180},
        {"<FONT>", "Arial", MakeColor(1, 2, 3), 200},
        {"<FONT SIZE=0>", "Arial", MakeColor(1, 2, 3), 0},
        {"<FONT SIZE=9>", "Arial", MakeColor(1, 2, 3), 360},
        {"<FONT SIZE=big>", "Arial", MakeColor(1, 2, 3), 0},
        {"<FONT SIZE=-99999999999999999999>", "Arial", MakeColor(1, 2, 3),
         -(std::numeric_limits<std::int32_t>::max() / 20) * 20},
        {"<FONT COLOR=F00>", "Arial", MakeColor(0, 15, 0), 200},
        {"<FONT BACK=#FFFFFF LANG=0>", "Arial", MakeColor(1, 2, 3), 200},
        {"</FONT COLOR=#FFFFFF>", "Arial", MakeColor(1, 2, 3), 200},
        {"<P COLOR=#FFFFFF>", "Arial", MakeColor(1, 2, 3), 200},
    };
    for (const auto& c : cases) {
        const CharFormat result = ApplyHtmlTag(c.tag, start);
        EXPECT_EQ(result.faceName.str(), c.face) << c.tag;
        EXPECT_EQ(result.color, c.color) << c.tag;
        EXPECT_EQ(result.height, c.height) << c.tag;
    }
}

TEST(HtmlConversionTest, OtherTagsChangeNothing) {
    const CharFormat start = Format("Arial", MakeColor(4, 5, 6), CharFormat::kItalic, 10);
    for (const char* tag : {"<HTML>", "<BODY BGCOLOR=\"#FFFFFF\">", "<BR>", "<P>", "</FONT>",
                            "<A HREF=\"x\">", "<HR>", "", ">", "<"})
        EXPECT_EQ(ApplyHtmlTag(tag, start), start) << tag;
}

} // namespace
} // namespace corvid
