#include "format/Emoticons.h"
#include "format/EmoticonAppend.h"

#include "support/RecordingRichTextSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// A message cut into pieces, written as the log shows it: "[n]" for picture n.
std::string Shown(std::string_view text, bool useAim, bool html = false) {
    std::string shown;
    for (const MessagePiece& piece : SplitEmoticons(text, useAim, html))
        shown += piece.picture >= 0 ? "[" + std::to_string(piece.picture) + "]"
                                    : std::string(piece.text);
    return shown;
}

TEST(EmoticonsTest, MessagesCutIntoTextAndPictures) {
    struct Case {
        const char* text;
        bool aim;
        const char* shown;
    };
    const Case cases[] = {
        {"hi :) there :D", false, "hi [0] there [1]"},
        {":)", false, "[0]"},
        {":):D;)", false, "[0][1][2]"}, // adjacent codes
        {":-)", false, ":-)"},          // an AIM code is text in MSN
        {":)", true, "[0]"},            // AIM knows the short form
        {"O:-)", true, "[12]"},         // starts one earlier than ":-)"
        {":-X and :-\\", true, "[11] and [11]"},
        {":'( :-( :(", true, "[10] [9] [9]"},
        {":| (*) (B)", false, "[11] [20] [34]"},
        {"(*)", true, "(*)"},      // no AIM code for it
        {":d :p", false, ":d :p"}, // codes are case-sensitive
        {"", false, ""},
        {"plain words", true, "plain words"},
        // The part of a text that could be either code goes to the earliest one.
        {":(D", false, "[9]D"},
        {"8-)>:o", true, "[5][6]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shown(c.text, c.aim), c.shown) << c.text << (c.aim ? " (AIM)" : " (MSN)");
}

TEST(EmoticonsTest, FindEmoticonTakesTheEarliestCode) {
    const EmoticonMatch aim = FindEmoticon("x O:-) y", true);
    EXPECT_EQ(aim.position, 2);
    EXPECT_EQ(aim.length, 4u);
    EXPECT_EQ(aim.picture, 12);
    const EmoticonMatch later = FindEmoticon("a (L) b :)", false);
    EXPECT_EQ(later.position, 2);
    EXPECT_EQ(later.picture, 14);
    EXPECT_EQ(FindEmoticon("nothing here", false).position, -1);
    // Inside an address it is still a code to FindEmoticon: the cutting leaves it alone.
    EXPECT_EQ(FindEmoticon("http://x.org/:P", false).position, 13);
}

TEST(EmoticonsTest, CodesInAddressesAreLeftAlone) {
    struct Case {
        const char* text;
        bool aim;
        const char* shown;
    };
    const Case cases[] = {
        {"see http://x.org/a:Pb?q=(L) now :P", false, "see http://x.org/a:Pb?q=(L) now [4]"},
        {"www.x.org/;-)x ;-)", true, "www.x.org/;-)x [2]"},
        {"mailto:a:Db@x.org", false, "mailto:a:Db@x.org"},
        {"joe=-O@mail.example.org =-O", true, "joe=-O@mail.example.org [3]"},
        // Sentence punctuation after an address is not part of it.
        {"http://x.org:)", false, "http://x.org[0]"},
        // An opening bracket may belong to the address: then the code does too.
        {"see www.x.org:( :(", false, "see www.x.org:( [9]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shown(c.text, c.aim), c.shown) << c.text;
}

TEST(EmoticonsTest, ReceivedHtmlKeepsItsTagsWhole) {
    // ">:o" across a tag's end, ";)" in "&lt;)", "8-)" inside an attribute.
    EXPECT_EQ(Shown("<B>:o</B>", true, true), "<B>:o</B>");
    EXPECT_EQ(Shown("&lt;) ;)", true, true), "&lt;) [2]");
    EXPECT_EQ(Shown("<FONT FACE=\"8-)\">8-)</FONT>", true, true), "<FONT FACE=\"8-)\">[5]</FONT>");
    // Plain text has no tags: there ">:o" is a code wherever it is.
    EXPECT_EQ(Shown("<B>:o", true, false), "<B[6]");
    // No code cuts into a character reference; ">:o" arrives escaped and is still a code.
    EXPECT_EQ(Shown("&amp;) &quot;) &#59;) &apos;-) ;)", true, true),
              "&amp;) &quot;) &#59;) &apos;-) [2]");
    EXPECT_EQ(Shown("a &gt;:o b&gt;:o", true, true), "a [6] b[6]");
    EXPECT_EQ(Shown("&amp;gt;:o", true, true), "&amp;gt;:o"); // typed "&gt;:o" is text
    EXPECT_EQ(Shown("&gt;:o", true, false), "&gt;:o");         // only in HTML
    EXPECT_EQ(FindEmoticon("x&gt;:o", true, true).position, 1);
    EXPECT_EQ(FindEmoticon("x&gt;:o", true, true).length, 6u);
    EXPECT_EQ(FindEmoticon("x&gt;:o", true).position, -1);
}

TEST(EmoticonsTest, PiecesPutTogetherGiveTheMessage) {
    const std::string text = "a:)<I>b;-)</I> http://x.org/:) c@d.org :(:(";
    for (bool aim : {false, true}) {
        for (bool html : {false, true}) {
            std::string whole;
            for (const MessagePiece& piece : SplitEmoticons(text, aim, html)) {
                EXPECT_FALSE(piece.text.empty());
                whole += piece.text;
            }
            EXPECT_EQ(whole, text);
        }
    }
}

TEST(EmoticonsTest, PickerCodes) {
    EXPECT_EQ(PickedEmoticonCode(0, false), ":)");
    EXPECT_EQ(PickedEmoticonCode(11, false), ":|");
    EXPECT_EQ(PickedEmoticonCode(11, true), ":-\\");
    EXPECT_EQ(PickedEmoticonCode(12, true), "O:-)");
    EXPECT_EQ(PickedEmoticonCode(14, true), ":-*");
    EXPECT_EQ(PickedEmoticonCode(20, false), "(*)");
    EXPECT_EQ(PickedEmoticonCode(15, true), "");
    EXPECT_EQ(PickedEmoticonCode(34, true), "");
    EXPECT_EQ(PickedEmoticonCode(35, false), "");
    EXPECT_EQ(PickedEmoticonCode(-1, false), "");
    // Every picked code is read back as its own picture.
    for (int picture = 0; picture < kEmoticonCount; ++picture) {
        for (bool aim : {false, true}) {
            const std::string_view code = PickedEmoticonCode(picture, aim);
            if (code.empty())
                continue;
            const EmoticonMatch match = FindEmoticon(code, aim);
            EXPECT_EQ(match.position, 0) << code;
            EXPECT_EQ(match.length, code.size()) << code;
            EXPECT_EQ(match.picture, picture) << code;
        }
    }
}

TEST(EmoticonsTest, PickerCells) {
    // A sheet of 7 x 23 + 2 by 5 x 19 + 3 pixels: the margins hold no picture.
    const int width = 163, height = 98;
    EXPECT_EQ(PickerCellAt(0, 0, width, height), 0);
    EXPECT_EQ(PickerCellAt(22, 18, width, height), 0);
    EXPECT_EQ(PickerCellAt(23, 0, width, height), 1);
    EXPECT_EQ(PickerCellAt(160, 94, width, height), 34);
    EXPECT_EQ(PickerCellAt(20 * 1 + 46, 19 * 2 + 1, width, height), 2 * 7 + 2);
    EXPECT_EQ(PickerCellAt(161, 10, width, height), -1); // right margin
    EXPECT_EQ(PickerCellAt(10, 95, width, height), -1);  // bottom margin
    EXPECT_EQ(PickerCellAt(-1, 10, width, height), -1);
    EXPECT_EQ(PickerCellAt(3, 3, 6, 4), -1); // a sheet too small for cells
}

TEST(EmoticonsTest, AppendShowsPicturesBetweenTheWords) {
    RecordingRichTextSink box;
    CharFormat format;
    AppendWithEmoticons(box, "hi :) there :D", format, false, false);
    EXPECT_EQ(box.PlainText(), "hi [0] there [1]");
    ASSERT_EQ(box.Runs().size(), 4u);
    EXPECT_EQ(box.Runs()[1].picture, 0);
    EXPECT_EQ(box.Runs()[3].picture, 1);
}

TEST(EmoticonsTest, ABoxWithoutPicturesShowsTheCodes) {
    RecordingRichTextSink box;
    box.WithoutPictures();
    CharFormat format;
    AppendWithEmoticons(box, "<I>a:-)</I>b", format, true, true);
    EXPECT_EQ(box.PlainText(), "a:-)b");
    ASSERT_EQ(box.Runs().size(), 3u);
    EXPECT_EQ(box.Runs()[1].format.effects, CharFormat::kItalic) << "in the running format";
}

TEST(EmoticonsTest, ReceivedFormatRunsOnAcrossThePiecesOfOneMessage) {
    RecordingRichTextSink box;
    CharFormat format;
    AppendWithEmoticons(box, "<B>bold :-) still bold</B> plain", format, true, true);
    EXPECT_EQ(box.PlainText(), "bold [0] still bold plain");
    ASSERT_EQ(box.Runs().size(), 4u);
    EXPECT_EQ(box.Runs()[0].format.effects, CharFormat::kBold);
    EXPECT_EQ(box.Runs()[2].format.effects, CharFormat::kBold);
    EXPECT_EQ(box.Runs()[3].format.effects, 0u);
}

} // namespace
} // namespace corvid
