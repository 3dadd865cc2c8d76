#include "format/RichTextAppend.h"

#include "support/RecordingRichTextSink.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

class RichTextAppendTest : public ::testing::Test {
  protected:
    RichTextAppendTest() {
        format_.faceName = "Arial";
        format_.height = 200;
        format_.color = MakeColor(1, 2, 3);
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& run : box_.Runs())
            texts.push_back(run.text);
        return texts;
    }

    RecordingRichTextSink box_;
    CharFormat format_;
};

TEST_F(RichTextAppendTest, AppendPlainAddsOneRunInTheFormat) {
    AppendPlain(box_, "hello <b>", format_);
    AppendPlain(box_, "", format_);
    ASSERT_EQ(box_.Runs().size(), 1u);
    EXPECT_EQ(box_.Runs()[0].text, "hello <b>");
    EXPECT_EQ(box_.Runs()[0].format, format_);
}

TEST_F(RichTextAppendTest, FontColourAndSizeApplyToFollowingWords) {
    AppendHtml(box_, "before<FONT COLOR=\"#FF0000\" SIZE=4>red words</FONT> still red", format_);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"before", "red words", " still red"}));
    EXPECT_EQ(box_.Runs()[0].format.color, MakeColor(1, 2, 3));
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(box_.Runs()[i].format.color, MakeColor(255, 0, 0));
        EXPECT_EQ(box_.Runs()[i].format.height, 13 * 20);
    }
    // The caller's format carries the change over to the next message.
    EXPECT_EQ(format_.color, MakeColor(255, 0, 0));
}

TEST_F(RichTextAppendTest, LowerCaseFontTagWorksTheSame) {
    AppendHtml(box_, "<font color=\"#00ff00\" face=\"Georgia\" size=1>x", format_);
    ASSERT_EQ(box_.Runs().size(), 1u);
    EXPECT_EQ(box_.Runs()[0].format.color, MakeColor(0, 255, 0));
    EXPECT_EQ(box_.Runs()[0].format.faceName.str(), "Georgia");
    EXPECT_EQ(box_.Runs()[0].format.height, 7 * 20);
}

TEST_F(RichTextAppendTest, EffectsToggleBetweenRuns) {
    AppendHtml(box_, "a<B>b<i>c</B>d</I>e", format_);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    const std::uint32_t expected[] = {0, CharFormat::kBold, CharFormat::kBold | CharFormat::kItalic,
                                      CharFormat::kItalic, 0};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(box_.Runs()[i].format.effects, expected[i]) << i;
}

TEST_F(RichTextAppendTest, ShownText) {
    const struct {
        const char* html;
        const char* shown;
    } cases[] = {
        {"&lt;b&gt;", "<b>"}, // references are text, never a tag
        {"a<BR>b", "ab"},        // BR does not break the line
        {"<HTML><BODY><P>x</P><HR><A HREF=\"u\">link</A></BODY></HTML>", "xlink"},
        {"1 > 0", "1 > 0"}, // a '>' outside a tag is shown
        {"&amp; &quot;", "& \""},
        {"&amp;lt;", "&lt;"},
        {"&lt;&lt;", "<<"},
        {"&LT;", "&LT;"},
        {"unclosed <FONT COLOR=red", "unclosed "}, // an unfinished tag is never shown
        {"a<<B>b", "ab"},
        {"", ""},
        {"<>", ""},
        {"caf\xC3\xA9 <B>\xE2\x98\xBA</B>", "caf\xC3\xA9 \xE2\x98\xBA"},
    };
    for (const auto& c : cases) {
        box_.Clear();
        CharFormat format = format_;
        AppendHtml(box_, c.html, format);
        EXPECT_EQ(box_.PlainText(), c.shown) << c.html;
        for (const auto& run : box_.Runs())
            EXPECT_FALSE(run.text.empty()) << c.html;
    }
}

TEST_F(RichTextAppendTest, UnknownTagsAndClosingFontKeepTheFormat) {
    const CharFormat before = format_;
    AppendHtml(box_, "<HTML><BODY BGCOLOR=\"#000000\"></FONT><BR><P></BODY></HTML>", format_);
    EXPECT_TRUE(box_.Runs().empty());
    EXPECT_EQ(format_, before);
}

TEST_F(RichTextAppendTest, OutgoingEnvelopeReadsBackAsTheSameLook) {
    CharFormat sent;
    sent.faceName = "Tahoma";
    sent.color = MakeColor(0x12, 0x34, 0x56);
    sent.height = 11 * 20;
    sent.effects = CharFormat::kItalic;
    AppendHtml(box_,
               "<HTML><BODY><FONT FACE=\"Tahoma\" COLOR=\"123456\" SIZE=3><I>hi there</I>"
               "</FONT></BODY></HTML>",
               format_);
    ASSERT_EQ(box_.Runs().size(), 1u);
    EXPECT_EQ(box_.Runs()[0].text, "hi there");
    EXPECT_EQ(box_.Runs()[0].format.faceName.str(), sent.faceName.str());
    EXPECT_EQ(box_.Runs()[0].format.color, sent.color);
    EXPECT_EQ(box_.Runs()[0].format.height, sent.height);
    EXPECT_EQ(box_.Runs()[0].format.effects, sent.effects);
}

} // namespace
} // namespace corvid
