#include "ui/QtDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvid {
namespace {

struct Counter : EventTarget {
    int events = 0;
    void handleEvent(Event, WParam, LParam) override { ++events; }
};

TEST(QtDispatcherTest, SendFromAWorkerRunsOnTheGuiThreadAndWaits) {
    QtDispatcher dispatcher;
    Counter counter;
    TargetId id = dispatcher.addTarget(counter);
    std::atomic<bool> sent{false};
    std::atomic<int> seenByWorker{-1};
    std::thread worker([&] {
        sent = dispatcher.send(id, UM_IM_ARRIVED);
        seenByWorker = counter.events; // the handler has run when send returns
    });
    QElapsedTimer clock;
    clock.start();
    while (seenByWorker < 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(seenByWorker, 1);
    dispatcher.removeTarget(id);
}

TEST(QtDispatcherTest, TimersTickUntilStopped) {
    QtDispatcher dispatcher;
    int ticks = 0;
    dispatcher.startTimer(4, std::chrono::milliseconds(5), [&] { ++ticks; });
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 5000);
    dispatcher.stopTimer(4);
    int after = ticks;
    QTest::qWait(30);
    EXPECT_EQ(ticks, after);
}

} // namespace
} // namespace corvid
