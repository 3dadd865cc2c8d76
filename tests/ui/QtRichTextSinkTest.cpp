#include "ui/QtRichTextSink.h"

#include "format/RichTextAppend.h"
#include "ui/FontConversion.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace corvid {
namespace {

CharFormat Format(std::uint32_t effects, Color color, int points, const char* face) {
    CharFormat format;
    format.effects = effects;
    format.color = color;
    format.height = points * 20;
    format.faceName = face;
    return format;
}

// The format of the character that starts at the first occurrence of the text.
QTextCharFormat FormatAt(const QTextEdit& box, const QString& text) {
    QTextCursor found = box.document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor cursor(box.document());
    cursor.setPosition(found.selectionStart() + 1);
    return cursor.charFormat();
}

TEST(QtRichTextSinkTest, RunsFollowEachOtherInTheirOwnFormats) {
    QTextEdit box;
    QtRichTextSink sink(box);
    const CharFormat bold = Format(CharFormat::kBold, MakeColor(200, 0, 0), 14, "Arial");
    const CharFormat italic = Format(CharFormat::kItalic, MakeColor(0, 0, 255), 9, "Courier");
    sink.AppendRun("first ", bold);
    sink.AppendRun("second", italic);
    sink.AppendRun("", bold); // nothing

    EXPECT_EQ(box.toPlainText(), QStringLiteral("first second"));
    const QTextCharFormat a = FormatAt(box, QStringLiteral("first"));
    EXPECT_TRUE(a.font().bold());
    EXPECT_FALSE(a.font().italic());
    EXPECT_EQ(a.foreground().color(), QColor(200, 0, 0));
    EXPECT_DOUBLE_EQ(a.font().pointSizeF(), 14.0);
    EXPECT_EQ(a.font().family(), QStringLiteral("Arial"));
    const QTextCharFormat b = FormatAt(box, QStringLiteral("second"));
    EXPECT_FALSE(b.font().bold());
    EXPECT_TRUE(b.font().italic());
    EXPECT_EQ(b.foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(box.textCursor().position(), box.document()->characterCount() - 1)
        << "the caret stays at the end";
}

TEST(QtRichTextSinkTest, LineBreaksOfAnyKindBecomeLines) {
    QTextEdit box;
    QtRichTextSink sink(box);
    sink.AppendRun("one\r\ntwo\rthree\nfour", CharFormat{});
    EXPECT_EQ(box.document()->blockCount(), 4);
    EXPECT_FALSE(box.toPlainText().contains(QLatin1Char('\r')));
    sink.NewLine();
    sink.AppendFormatted(QStringLiteral("five"), QTextCharFormat());
    EXPECT_EQ(box.document()->lastBlock().text(), QStringLiteral("five"));
}

TEST(QtRichTextSinkTest, FindsWebAndMailAddresses) {
    struct Case {
        QString text;
        std::vector<std::pair<QString, QString>> links; // shown address, href
    };
    const Case cases[] = {
        {"see http://example.org/a?b=1&c=2 now",
         {{"http://example.org/a?b=1&c=2", "http://example.org/a?b=1&c=2"}}},
        {"HTTPS://X.ORG/path.", {{"HTTPS://X.ORG/path", "HTTPS://X.ORG/path"}}},
        {"(www.example.org)", {{"www.example.org", "http://www.example.org"}}},
        {"write mailto:bob@example.org, please",
         {{"mailto:bob@example.org", "mailto:bob@example.org"}}},
        {"http://en.wikipedia.org/wiki/Corvid_(bird)!",
         {{"http://en.wikipedia.org/wiki/Corvid_(bird)",
           "http://en.wikipedia.org/wiki/Corvid_(bird)"}}},
        {"a http://one.org b https://two.org",
         {{"http://one.org", "http://one.org"}, {"https://two.org", "https://two.org"}}},
        {"<http://tag.org>\"x\"", {{"http://tag.org", "http://tag.org"}}},
        // Not addresses, or not ones we open.
        {"javascript:alert(1) file:///etc/passwd ftp://x.org", {}},
        {"a bare http:// or www. opens nothing", {}},
        {"abcwww.example.org bob@www.example.org", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const auto links = QtRichTextSink::FindLinks(c.text);
        ASSERT_EQ(links.size(), c.links.size()) << c.text.toStdString();
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(c.text.mid(links[i].start, links[i].length), c.links[i].first)
                << c.text.toStdString();
            EXPECT_EQ(links[i].href, c.links[i].second) << c.text.toStdString();
        }
    }
}

TEST(QtRichTextSinkTest, AddressesBecomeAnchorsAndTheRestKeepsItsFormat) {
    QTextEdit box;
    QtRichTextSink sink(box);
    const CharFormat red = Format(CharFormat::kBold, MakeColor(255, 0, 0), 12, "Arial");
    sink.AppendRun("go to www.corvid.example now", red);

    EXPECT_EQ(box.toPlainText(), QStringLiteral("go to www.corvid.example now"));
    const QTextCharFormat link = FormatAt(box, QStringLiteral("www"));
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), QStringLiteral("http://www.corvid.example"));
    EXPECT_TRUE(link.font().bold()) << "a link keeps the message's font";
    for (const QString& plain : {QStringLiteral("go"), QStringLiteral("now")}) {
        const QTextCharFormat format = FormatAt(box, plain);
        EXPECT_FALSE(format.isAnchor()) << plain.toStdString();
        EXPECT_EQ(format.foreground().color(), QColor(255, 0, 0)) << plain.toStdString();
    }
    EXPECT_EQ(box.document()->toHtml().count(QStringLiteral("href=")), 1);
}

TEST(QtRichTextSinkTest, WithoutDetectionAddressesStayText) {
    QTextEdit box;
    QtRichTextSink sink(box, false);
    sink.AppendRun("http://example.org", CharFormat{});
    EXPECT_FALSE(FormatAt(box, QStringLiteral("http")).isAnchor());
}

TEST(QtRichTextSinkTest, ReceivedHtmlShowsItsEffectsAndLinks) {
    QTextEdit box;
    QtRichTextSink sink(box);
    CharFormat format = Format(0, 0, 11, "Arial");
    AppendHtml(sink, "<B>loud</B> <I>soft</I> http://example.org", format);
    EXPECT_EQ(box.toPlainText(), QStringLiteral("loud soft http://example.org"));
    EXPECT_TRUE(FormatAt(box, QStringLiteral("loud")).font().bold());
    EXPECT_FALSE(FormatAt(box, QStringLiteral("soft")).font().bold());
    EXPECT_TRUE(FormatAt(box, QStringLiteral("soft")).font().italic());
    EXPECT_TRUE(FormatAt(box, QStringLiteral("http")).isAnchor());
}

} // namespace
} // namespace corvid
