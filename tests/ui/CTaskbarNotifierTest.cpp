#include "ui/CTaskbarNotifier.h"

#include <QEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvid {
namespace {

using Side = CTaskbarNotifier::TaskbarSide;
using State = CTaskbarNotifier::AnimState;

constexpr QRgb kMagenta = 0xffff00ff;
constexpr int kLongMs = 3600 * 1000; // a stay or slide that outlasts any test

// Black text is anti-aliased, and how many of its pixels come out exactly black depends on
// the fonts and rasteriser at hand: black ink is any pixel much darker than the white
// background. Blue (0, 0, 200) is never black ink.
bool BlackInk(QRgb pixel) {
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 100;
}

bool Exactly(QRgb pixel, QRgb color) {
    return pixel == color;
}

// The longest horizontal run of matching pixels inside the rectangle.
template <typename Match>
int LongestRun(const QImage& image, const QRect& area, Match match) {
    int longest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int run = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            run = match(image.pixel(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

template <typename Match>
int Count(const QImage& image, const QRect& area, Match match) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += match(image.pixel(x, y)) ? 1 : 0;
    return count;
}

class CTaskbarNotifierTest : public ::testing::Test {
  protected:
    // A skin of the given size: magenta corners (3 by 3) and a magenta hole in the middle,
    // light grey elsewhere, saved as a 24-bit BMP.
    QString WriteSkin(QSize size) {
        QImage image(size, QImage::Format_RGB888);
        image.fill(QColor(230, 230, 230));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                image.setPixel(x, y, kMagenta);
                image.setPixel(size.width() - 1 - x, size.height() - 1 - y, kMagenta);
            }
        image.setPixel(size.width() / 2, size.height() / 2, kMagenta);
        const QString path = dir.filePath("skin.bmp");
        EXPECT_TRUE(image.save(path, "BMP"));
        return path;
    }

    QPoint Shown() const {
        return CTaskbarNotifier::PositionAt(
            notifier.Side(), Work(), notifier.size(),
            CTaskbarNotifier::Extent(notifier.Side(), notifier.size()));
    }
    static QRect Work() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    bool WaitFor(State state) {
        return QTest::qWaitFor([&] { return notifier.State() == state; }, 10000);
    }

    QTemporaryDir dir;
    QWidget parent; // never shown: the main window is often hidden in the tray
    CTaskbarNotifier notifier{&parent};
};

TEST(CTaskbarNotifierSide, FollowsTheWorkAreaWithinTheScreen) {
    struct Row {
        QRect work;
        QRect screen;
        Side side;
    };
    const QRect screen(0, 0, 1024, 768);
    const QRect second(1024, 0, 1280, 1024);
    const Row rows[] = {
        {QRect(0, 0, 1024, 728), screen, Side::Bottom},
        {QRect(0, 40, 1024, 728), screen, Side::Top},
        {QRect(0, 0, 964, 768), screen, Side::Right},
        {QRect(60, 0, 964, 768), screen, Side::Left},
        {screen, screen, Side::Bottom}, // no taskbar: out of the bottom edge
        {QRect(0, 30, 1024, 708), screen, Side::Top},
        {QRect(0, 0, 1024, 738), screen, Side::Bottom},
        {QRect(1024, 0, 1220, 1024), second, Side::Right}, // a screen right of the first
        {QRect(1084, 0, 1220, 1024), second, Side::Left},
        {QRect(1024, 40, 1280, 984), second, Side::Top},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CTaskbarNotifier::SideOf(row.work, row.screen), row.side)
            << row.work.x() << "," << row.work.y() << " " << row.work.width() << "x"
            << row.work.height();
}

TEST(CTaskbarNotifierSide, SlidesInFromThatEdgeToTheCorner) {
    const QSize size(200, 110);
    struct Row {
        Side side;
        QRect work;
        QPoint start;
        QPoint oneStep; // after moving one pixel
        QPoint shown;
    };
    const Row rows[] = {
        {Side::Bottom, QRect(0, 0, 1024, 728), {824, 728}, {824, 727}, {824, 618}},
        {Side::Top, QRect(0, 40, 1024, 728), {824, -70}, {824, -69}, {824, 40}},
        {Side::Right, QRect(0, 0, 964, 768), {964, 658}, {963, 658}, {764, 658}},
        {Side::Left, QRect(60, 0, 964, 768), {-140, 658}, {-139, 658}, {60, 658}},
    };
    for (const Row& row : rows) {
        const int extent = CTaskbarNotifier::Extent(row.side, size);
        EXPECT_EQ(extent, row.side == Side::Left || row.side == Side::Right ? 200 : 110);
        EXPECT_EQ(CTaskbarNotifier::PositionAt(row.side, row.work, size, 0), row.start);
        EXPECT_EQ(CTaskbarNotifier::PositionAt(row.side, row.work, size, 1), row.oneStep);
        const QPoint shown = CTaskbarNotifier::PositionAt(row.side, row.work, size, extent);
        EXPECT_EQ(shown, row.shown);
        EXPECT_TRUE(row.work.contains(QRect(shown, size)));
        // Fully shown it stands in the corner nearest the taskbar and the right edge.
        EXPECT_EQ(shown.y() + size.height() == row.work.y() + row.work.height(),
                  row.side != Side::Top);
        EXPECT_EQ(shown.x() + size.width() == row.work.x() + row.work.width(),
                  row.side != Side::Left);
    }
}

TEST(CTaskbarNotifierSide, StepDelayDividesTheTimeByTheSteps) {
    struct Row {
        int ms, extent, increment, delay;
    };
    const Row rows[] = {
        {500, 110, 1, 4},   // the new-mail popup: 110 steps of 4 ms
        {500, 200, 1, 2},   // the same beside the screen, by its width
        {100, 40, 4, 10},   // 10 steps
        {100, 40, 3, 7},    // 13 steps, integer division
        {100, 40, 0, 2},    // no increment moves one pixel at a time
        {100, 40, -5, 2},   //
        {100, 40, 80, 100}, // one step larger than the popup
        {-100, 40, 1, 0},   // no negative delay
        {0, 40, 1, 0},      //
        {100, 0, 1, 100},   // a popup of no height still ends
    };
    for (const Row& row : rows)
        EXPECT_EQ(CTaskbarNotifier::StepDelay(row.ms, row.extent, row.increment), row.delay)
            << row.ms << " " << row.extent << " " << row.increment;
}

TEST_F(CTaskbarNotifierTest, IsAFramelessTopmostPopupThatTakesNoFocus) {
    EXPECT_TRUE(notifier.isWindow());
    const Qt::WindowFlags flags = notifier.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(notifier.windowType(), Qt::Tool);
    EXPECT_TRUE(notifier.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(notifier.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(notifier.isVisible()) << "created hidden";
    EXPECT_EQ(notifier.State(), State::Idle);
}

TEST_F(CTaskbarNotifierTest, WindowRegionIsCutFromTheTransparentColour) {
    const QString path = WriteSkin({40, 30});
    ASSERT_TRUE(notifier.SetSkin(path, QColor(255, 0, 255)));
    EXPECT_TRUE(notifier.HasSkin());
    EXPECT_EQ(notifier.size(), QSize(40, 30));
    const QRegion region = notifier.mask();
    struct Row {
        QPoint at;
        bool inside;
    };
    const Row rows[] = {{{0, 0}, false},   {{2, 2}, false},   {{3, 0}, true},   {{0, 3}, true},
                        {{39, 29}, false}, {{37, 27}, false}, {{36, 29}, true}, {{20, 15}, false},
                        {{19, 15}, true},  {{21, 15}, true},  {{39, 0}, true},  {{0, 29}, true}};
    for (const Row& row : rows)
        EXPECT_EQ(region.contains(row.at), row.inside) << row.at.x() << "," << row.at.y();
    EXPECT_EQ(notifier.grab().toImage().pixel(10, 10), qRgb(230, 230, 230)) << "skin drawn";

    // Another transparent colour cuts other pixels: here all but the magenta ones.
    ASSERT_TRUE(notifier.SetSkin(path, QColor(230, 230, 230)));
    EXPECT_TRUE(notifier.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(notifier.mask().contains(QPoint(20, 15)));
    EXPECT_FALSE(notifier.mask().contains(QPoint(10, 10)));
}

TEST_F(CTaskbarNotifierTest, WithoutASkinThePopupIsPlainAndStillWorks) {
    QFile garbage(dir.filePath("garbage.bmp"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("BM this is not a picture");
    garbage.close();
    for (const QString& path : {dir.filePath("missing.bmp"), garbage.fileName(), dir.path()}) {
        ASSERT_TRUE(notifier.SetSkin(WriteSkin({40, 30}), QColor(255, 0, 255)));
        EXPECT_FALSE(notifier.ApplyDefaultSetup(path)) << path.toStdString();
        EXPECT_FALSE(notifier.HasSkin());
        EXPECT_EQ(notifier.size(), CTaskbarNotifier::kPlainSize);
        EXPECT_TRUE(notifier.mask().isEmpty()) << "a plain rectangle";
        EXPECT_EQ(notifier.TextRect(), QRect(10, 42, 180, 43));
    }
    notifier.Show("You have a new email message from alice@example.com", 0, kLongMs, 0, 1000);
    ASSERT_TRUE(WaitFor(State::Waiting));
    EXPECT_TRUE(notifier.isVisible());
    EXPECT_EQ(notifier.pos(), Shown());
    const QImage picture = notifier.grab().toImage();
    EXPECT_EQ(picture.pixel(100, 20), qRgb(255, 255, 255));
    EXPECT_GT(Count(picture, notifier.TextRect(), BlackInk), 0) << "the text is drawn";
    notifier.Hide();
}

TEST_F(CTaskbarNotifierTest, DefaultSetupTakesTheSkinSize) {
    ASSERT_TRUE(notifier.ApplyDefaultSetup(WriteSkin({220, 120})));
    EXPECT_EQ(notifier.size(), QSize(220, 120));
    EXPECT_EQ(notifier.TextRect(), QRect(QPoint(10, 42), QPoint(209, 94)));
}

TEST_F(CTaskbarNotifierTest, GoesThroughAFullCycleAndCanBeShownAgain) {
    ASSERT_TRUE(notifier.ApplyDefaultSetup(WriteSkin({60, 40})));
    for (const QString& text : {QString("first"), QString("second")}) {
        // 10 steps of 4 pixels, 10 ms apart both ways.
        notifier.Show(text, 100, 100, 100, 4);
        EXPECT_EQ(notifier.State(), State::Appearing);
        EXPECT_EQ(notifier.Text(), text);
        EXPECT_TRUE(notifier.isVisible()) << "shown though its parent is hidden";
        EXPECT_EQ(notifier.Side(),
                  CTaskbarNotifier::SideOf(Work(), QGuiApplication::primaryScreen()->geometry()));
        const QPoint start =
            CTaskbarNotifier::PositionAt(notifier.Side(), Work(), notifier.size(), 0);
        EXPECT_EQ(notifier.pos(), start) << "starts just outside the work area";

        ASSERT_TRUE(WaitFor(State::Waiting));
        EXPECT_EQ(notifier.pos(), Shown());
        EXPECT_TRUE(Work().contains(notifier.geometry()));
        ASSERT_TRUE(WaitFor(State::Disappearing));
        ASSERT_TRUE(WaitFor(State::Idle));
        EXPECT_FALSE(notifier.isVisible());
        EXPECT_EQ(notifier.pos(), start) << "slid back all the way";
    }
}

TEST_F(CTaskbarNotifierTest, AnIncrementThatDoesNotDivideTheHeightEndsFlush) {
    ASSERT_TRUE(notifier.ApplyDefaultSetup(WriteSkin({60, 40})));
    notifier.Show("odd steps", 0, kLongMs, 0, 7);
    ASSERT_TRUE(WaitFor(State::Waiting));
    EXPECT_EQ(notifier.pos(), Shown());
    notifier.Hide();
    EXPECT_EQ(notifier.State(), State::Idle);
    EXPECT_FALSE(notifier.isVisible());
}

TEST_F(CTaskbarNotifierTest, ShownAgainWhileAppearingOnlyTakesTheNewText) {
    ASSERT_TRUE(notifier.ApplyDefaultSetup(WriteSkin({60, 40})));
    notifier.Show("first", kLongMs, 0, 0, 1);
    ASSERT_EQ(notifier.State(), State::Appearing);
    const QPoint where = notifier.pos();
    notifier.Show("second", 0, 0, 0, 40);
    EXPECT_EQ(notifier.State(), State::Appearing) << "the slide goes on at its own pace";
    EXPECT_EQ(notifier.Text(), "second");
    EXPECT_EQ(notifier.pos(), where);
    notifier.Hide();
}

TEST_F(CTaskbarNotifierTest, ShownAgainWhileWaitingStaysAgainForTheNewTime) {
    ASSERT_TRUE(notifier.ApplyDefaultSetup(WriteSkin({60, 40})));
    notifier.Show("first", 0, kLongMs, 0, 40);
    ASSERT_TRUE(WaitFor(State::Waiting));
    // The stay starts again with the new stay time: no time at all, so the popup goes.
    notifier.Show("second", kLongMs, 0, 0, 1);
    EXPECT_EQ(notifier.Text(), "second");
    ASSERT_TRUE(WaitFor(State::Idle));
    EXPECT_FALSE(notifier.isVisible());
}

TEST_F(CTaskbarNotifierTest, ShownAgainWhileDisappearingComesBackAndStays) {
    ASSERT_TRUE(notifier.ApplyDefaultSetup(WriteSkin({60, 40})));
    // In at once, out slowly: 40 steps of 50 ms.
    notifier.Show("first", 0, 0, 2000, 1);
    ASSERT_TRUE(WaitFor(State::Disappearing));
    const QPoint shown = Shown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.pos() != shown; }, 10000));
    ASSERT_EQ(notifier.State(), State::Disappearing) << "still on its way out";

    notifier.Show("second", 0, kLongMs, 0, 1);
    EXPECT_EQ(notifier.State(), State::Waiting);
    EXPECT_EQ(notifier.Text(), "second");
    EXPECT_EQ(notifier.pos(), shown) << "back at once";
    EXPECT_TRUE(notifier.isVisible());
    // The slide out stopped: a few of its steps later the popup has not moved.
    QTest::qWait(150);
    EXPECT_EQ(notifier.pos(), shown);
    EXPECT_EQ(notifier.State(), State::Waiting);
    notifier.Hide();
}

TEST_F(CTaskbarNotifierTest, ALeftButtonReleaseOnThePopupEmitsClicked) {
    ASSERT_TRUE(notifier.ApplyDefaultSetup(WriteSkin({60, 40})));
    notifier.Show("click me", 0, kLongMs, 0, 40);
    ASSERT_TRUE(WaitFor(State::Waiting));
    QSignalSpy clicked(&notifier, &CTaskbarNotifier::clicked);
    struct Row {
        Qt::MouseButton button;
        QPoint at;
        int clicks;
    };
    const Row rows[] = {{Qt::LeftButton, {30, 10}, 1},
                        {Qt::RightButton, {30, 10}, 0},
                        {Qt::MiddleButton, {30, 10}, 0},
                        {Qt::LeftButton, {1, 1}, 0}}; // cut out of the window (not 0,0: the centre)
    for (const Row& row : rows) {
        const auto before = clicked.count();
        QTest::mouseClick(&notifier, row.button, {}, row.at);
        EXPECT_EQ(clicked.count() - before, row.clicks) << row.button;
    }
    // Pressed on the popup, released after leaving it.
    QTest::mousePress(&notifier, Qt::LeftButton, {}, {30, 10});
    QTest::mouseRelease(&notifier, Qt::LeftButton, {}, {100, 100});
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(notifier.State(), State::Waiting) << "a click does not end the popup";
    notifier.Hide();
}

TEST_F(CTaskbarNotifierTest, HoverUnderlinesTheTextInDarkBlue) {
    EXPECT_FALSE(notifier.ApplyDefaultSetup(dir.filePath("none.bmp"))); // plain white
    notifier.Show("You have a new email message from alice", 0, kLongMs, 0, 1000);
    ASSERT_TRUE(WaitFor(State::Waiting));
    const QRect area = notifier.TextRect();
    const auto blue = [](QRgb pixel) { return Exactly(pixel, qRgb(0, 0, 200)); };

    const QImage plain = notifier.grab().toImage();
    EXPECT_GT(Count(plain, area, BlackInk), 0);
    EXPECT_EQ(Count(plain, area, blue), 0);
    EXPECT_LT(LongestRun(plain, area, BlackInk), 20) << "no underline";

    QEnterEvent enter(QPointF(30, 50), QPointF(30, 50), notifier.mapToGlobal(QPointF(30, 50)));
    QCoreApplication::sendEvent(&notifier, &enter);
    EXPECT_TRUE(notifier.MouseOver());
    const QImage hover = notifier.grab().toImage();
    EXPECT_EQ(Count(hover, area, BlackInk), 0);
    EXPECT_GE(LongestRun(hover, area, blue), 20) << "underlined";

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&notifier, &leave);
    EXPECT_FALSE(notifier.MouseOver());
    EXPECT_EQ(notifier.grab().toImage(), plain) << "plain again";

    // A sender's name is never markup: tags that would show nothing as rich text are drawn.
    notifier.Show("<b></b>", 0, kLongMs, 0, 1000);
    EXPECT_EQ(notifier.Text(), "<b></b>");
    EXPECT_GT(Count(notifier.grab().toImage(), area, BlackInk), 0);
    notifier.Hide();
}

} // namespace
} // namespace corvid
