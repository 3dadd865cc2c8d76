// A step that waits for its window to reach the screen: it runs once, after the first paint of a
// shown window, and at once for a window that is not shown.
#include "ui/WhenOnScreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace corvid {
namespace {

class CountingWindow : public QWidget {
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(WhenOnScreenTest, AShownWindowIsPaintedBeforeTheStepRunsOnce) {
    CountingWindow window;
    window.resize(200, 100);
    window.winId(); // the native window exists, not yet on screen
    window.show();
    int runs = 0;
    int paintsBefore = -1;
    bool exposed = false;
    WhenOnScreen(window, [&] {
        ++runs;
        paintsBefore = window.paints;
        exposed = window.windowHandle()->isExposed();
    });
    ASSERT_TRUE(WaitFor([&] { return runs > 0; }));
    EXPECT_TRUE(exposed);
    EXPECT_GE(paintsBefore, 1);
    // Neither a later expose nor the fallback delay runs it again.
    window.hide();
    window.show();
    WaitFor([] { return false; }, 1300);
    EXPECT_EQ(runs, 1);
}

TEST(WhenOnScreenTest, AWindowThatIsNotShownRunsTheStepAtOnce) {
    QWidget window;
    int runs = 0;
    WhenOnScreen(window, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST(WhenOnScreenTest, TheStepDiesWithItsWindow) {
    int runs = 0;
    {
        QWidget window;
        window.show();
        WhenOnScreen(window, [&] { ++runs; }, std::chrono::milliseconds(50));
        ASSERT_EQ(runs, 0) << "not on screen before the loop has run";
    }
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace corvid
