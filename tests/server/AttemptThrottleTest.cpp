#include "AttemptThrottle.h"

#include <gtest/gtest.h>

namespace corvidserver {
namespace {

using namespace std::chrono_literals;
using Clock = AttemptThrottle::Clock;
using Keys = std::vector<std::string>;

ThrottleSettings Settings() {
    return {2, 1000ms, 8000ms, 600s, 100};
}

TEST(AttemptThrottleTest, WaitGrowsPastTheAllowanceDoublingUpToTheBound) {
    AttemptThrottle throttle(Settings());
    const Clock::time_point t0{};
    // Each attempt comes once the previous wait is over, as a patient guesser's would.
    // The two free attempts are answered at once; the wait is what the third one meets.
    const Clock::duration expected[] = {0s, 1s, 2s, 4s, 8s, 8s, 8s};
    Clock::time_point now = t0 + 1s;
    for (size_t i = 0; i < std::size(expected); ++i) {
        throttle.Charge({"user:alice"}, now);
        Clock::duration wait = throttle.Wait({"user:alice"}, now);
        EXPECT_EQ(wait, expected[i]) << "after attempt " << i + 1;
        now += wait;
    }
}

TEST(AttemptThrottleTest, KeysAreApartAndTheLongestWaitCounts) {
    AttemptThrottle throttle(Settings());
    const Clock::time_point now{100s};
    for (int i = 0; i < 4; ++i) {
        throttle.Charge({"user:alice", "address:192.0.2.1"}, now);
    }
    EXPECT_GT(throttle.Wait({"user:alice"}, now), 0s);
    EXPECT_EQ(throttle.Wait({"user:bob", "address:192.0.2.9"}, now), 0s) << "others not slowed";
    EXPECT_EQ(throttle.Wait({"user:bob", "address:192.0.2.1"}, now),
              throttle.Wait({"address:192.0.2.1"}, now));
}

TEST(AttemptThrottleTest, AttemptsAtOnceQueueBehindEachOtherWithinTheBound) {
    AttemptThrottle throttle(Settings());
    const Clock::time_point now{100s};
    Clock::duration last{0};
    for (int i = 0; i < 6; ++i) {
        throttle.Charge({"user:alice"}, now);
        Clock::duration wait = throttle.Wait({"user:alice"}, now);
        EXPECT_GE(wait, last);
        EXPECT_LE(wait, 8s);
        last = wait;
    }
    EXPECT_EQ(last, 8s);
}

TEST(AttemptThrottleTest, ClearedOrQuietKeysStartAfresh) {
    AttemptThrottle throttle(Settings());
    const Clock::time_point now{100s};
    for (int i = 0; i < 5; ++i) {
        throttle.Charge({"user:alice", "user:bob"}, now);
    }
    throttle.Clear("user:alice");
    EXPECT_EQ(throttle.Wait({"user:alice"}, now), 0s);
    EXPECT_EQ(throttle.Wait({"user:bob"}, now + 601s), 0s);
    throttle.Charge({"user:bob"}, now + 601s);
    EXPECT_EQ(throttle.Wait({"user:bob"}, now + 601s), 0s) << "counting starts again";
}

TEST(AttemptThrottleTest, ZeroWaitTurnsItOffAndKeysStayBounded) {
    ThrottleSettings off = Settings();
    off.firstWait = 0ms;
    AttemptThrottle disabled(off);
    for (int i = 0; i < 10; ++i) {
        disabled.Charge({"user:alice"}, Clock::time_point{});
    }
    EXPECT_EQ(disabled.Wait({"user:alice"}, Clock::time_point{}), 0s);

    AttemptThrottle throttle(Settings());
    for (int i = 0; i < 1000; ++i) {
        throttle.Charge({"address:" + std::to_string(i)}, Clock::time_point{} + i * 1ms);
        ASSERT_LE(throttle.KeyCount(), 101u);
    }
    EXPECT_GT(throttle.Wait({"address:999"}, Clock::time_point{} + 999ms), -1s);
}

} // namespace
} // namespace corvidserver
