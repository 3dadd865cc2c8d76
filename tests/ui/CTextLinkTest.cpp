// A plain-text link: drawn in the link colour and underlined, activated by a left click released
// over its text, and by nothing else.
#include "ui/CTextLink.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(CTextLinkTest, LooksLikeALinkAndKeepsItsTextPlain) {
    CTextLink link("<b>sign in</b> & more");
    EXPECT_EQ(link.text(), "<b>sign in</b> & more");
    EXPECT_EQ(link.textFormat(), Qt::PlainText);
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::Link));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

TEST(CTextLinkTest, OnlyALeftClickReleasedOverTheTextActivatesIt) {
    CTextLink link("check your email");
    link.resize(400, 30); // much wider than its text, which sits at the left
    link.show();
    QSignalSpy activated(&link, &CTextLink::activated);
    const QPoint onText(link.fontMetrics().horizontalAdvance("check") / 2, 15);
    const QPoint besideText(390, 15);

    QTest::mouseClick(&link, Qt::LeftButton, {}, onText);
    EXPECT_EQ(activated.count(), 1);

    QTest::mouseClick(&link, Qt::RightButton, {}, onText);
    QTest::mouseClick(&link, Qt::MiddleButton, {}, onText);
    QTest::mouseClick(&link, Qt::LeftButton, {}, besideText);
    // Pressed on the text, released beside it: the user changed their mind.
    QTest::mousePress(&link, Qt::LeftButton, {}, onText);
    QTest::mouseRelease(&link, Qt::LeftButton, {}, besideText);
    // A release without a press on it (the press began elsewhere).
    QTest::mouseRelease(&link, Qt::LeftButton, {}, onText);
    EXPECT_EQ(activated.count(), 1);

    QTest::mouseClick(&link, Qt::LeftButton, {}, onText);
    EXPECT_EQ(activated.count(), 2);
}

TEST(CTextLinkTest, AWrappedCentredTextIsClickedWhereItIsDrawn) {
    CTextLink link("if you want to sign in with another name, click here");
    link.setWordWrap(true);
    link.setAlignment(Qt::AlignCenter);
    link.resize(link.fontMetrics().horizontalAdvance("if you want to sign in") + 40, 200);
    link.show();
    QSignalSpy activated(&link, &CTextLink::activated);
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(link.width() / 2, link.height() / 2));
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(link.width() / 2, 3));  // above it
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(2, link.height() / 2)); // beside it
    EXPECT_EQ(activated.count(), 1);
}

} // namespace
} // namespace corvid
