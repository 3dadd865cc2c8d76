#include "core/LoopDispatcher.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvid {
namespace {

struct RecordingTarget : EventTarget {
    std::vector<Event> events;
    std::thread::id lastThread;
    void handleEvent(Event event, WParam, LParam) override {
        events.push_back(event);
        lastThread = std::this_thread::get_id();
    }
};

TEST(DispatcherTest, SendRunsOnUiThreadAndWaits) {
    LoopDispatcher loop;
    RecordingTarget target;
    TargetId id = 0;
    loop.invoke([&] { id = loop.addTarget(target); });

    EXPECT_TRUE(loop.send(id, UM_IM_ARRIVED));
    // The handler has run by the time send returns.
    ASSERT_EQ(target.events.size(), 1u);
    EXPECT_NE(target.lastThread, std::this_thread::get_id());

    loop.notify(id, UM_HOME_DISCONNECTED, kQuiet);
    EXPECT_TRUE(test::WaitUntil([&] {
        bool done = false;
        loop.invoke([&] { done = target.events.size() == 2; });
        return done;
    }));
}

TEST(DispatcherTest, SendToRemovedTargetFailsAndDeliversNothing) {
    LoopDispatcher loop;
    RecordingTarget target;
    TargetId id = 0;
    loop.invoke([&] {
        id = loop.addTarget(target);
        loop.removeTarget(id);
    });
    EXPECT_FALSE(loop.alive(id));
    EXPECT_FALSE(loop.send(id, UM_IM_ARRIVED));
    loop.notify(id, UM_IM_ARRIVED);
    loop.invoke([] {});
    EXPECT_TRUE(target.events.empty());
}

TEST(DispatcherTest, SendFromUiThreadIsDirect) {
    LoopDispatcher loop;
    RecordingTarget target;
    bool handledInline = false;
    loop.invoke([&] {
        TargetId id = loop.addTarget(target);
        loop.send(id, UM_CONTACT_STATE);
        handledInline = target.events.size() == 1;
    });
    EXPECT_TRUE(handledInline);
}

// A reader waiting for the user-interface thread is released when its channel closes,
// even while the user-interface thread is busy with that very reader's work.
TEST(DispatcherTest, ClosingChannelReleasesWaitingCaller) {
    LoopDispatcher loop;
    auto channel = loop.openChannel();
    std::atomic<bool> workStarted{false};
    std::atomic<bool> callerReturned{false};
    std::atomic<bool> callResult{true};

    std::thread reader([&] {
        callResult = loop.call(channel, [&] {
            workStarted = true;
            // The user-interface thread closes the channel and waits for the reader to end.
            loop.closeChannel(channel);
            EXPECT_TRUE(test::WaitUntil([&] { return callerReturned.load(); }));
        });
        callerReturned = true;
    });
    reader.join();
    EXPECT_TRUE(workStarted);
    EXPECT_FALSE(callResult);
    EXPECT_FALSE(loop.call(channel, [] { FAIL() << "closed channel must refuse work"; }));
}

TEST(DispatcherTest, StopReleasesEveryWaiter) {
    auto loop = std::make_unique<LoopDispatcher>();
    std::atomic<bool> blocked{true};
    loop->invoke([] {});
    std::thread busy([&] {
        loop->invoke([&] {
            while (blocked)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    std::atomic<bool> released{false};
    std::thread waiter([&] {
        test::WaitUntil([&] { return false; }, std::chrono::milliseconds(20));
        loop->invoke([] {}); // queued behind the busy task
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread stopper([&] { loop->stop(); });
    blocked = false;
    stopper.join();
    busy.join();
    waiter.join();
    EXPECT_TRUE(released);
}

TEST(DispatcherTest, TimersTickOnUiThreadUntilStopped) {
    LoopDispatcher loop;
    std::atomic<int> ticks{0};
    std::atomic<bool> onUi{true};
    loop.startTimer(1, std::chrono::milliseconds(10), [&] {
        onUi = onUi && loop.isUiThread();
        ++ticks;
    });
    EXPECT_TRUE(test::WaitUntil([&] { return ticks >= 3; }));
    loop.invoke([&] { loop.stopTimer(1); });
    int after = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks, after);
    EXPECT_TRUE(onUi);
}

} // namespace
} // namespace corvid
