#include "core/SendPacer.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One step of a schedule: time passes, then one thing happens to the pacer.
struct Step {
    int afterMs;
    enum Action { Take, Charge, SlowDown, Wait } action;
    int expected; // Take: 1 went, 0 held back; Wait: the wait in ms; otherwise unused
};

struct Schedule {
    const char* name;
    SendPace pace;
    std::vector<Step> steps;
};

TEST(SendPacerTest, SchedulesFollowTheBucket) {
    using S = Step;
    // clang-format off
    const Schedule schedules[] = {
        {"a burst, then one per interval",
         {3, milliseconds(100)},
         {{0, S::Take, 1}, {0, S::Take, 1}, {0, S::Take, 1}, {0, S::Take, 0}, {0, S::Wait, 100},
          {99, S::Take, 0}, {0, S::Wait, 1}, {1, S::Take, 1}, {0, S::Take, 0}, {100, S::Take, 1}}},
        {"a quiet time refills the burst and no more",
         {2, milliseconds(100)},
         {{0, S::Take, 1}, {0, S::Take, 1}, {10000, S::Take, 1}, {0, S::Take, 1}, {0, S::Take, 0},
          {150, S::Take, 1}, {0, S::Take, 0}, {0, S::Wait, 50}}},
        {"charges make the sends that can wait wait",
         {2, milliseconds(100)},
         {{0, S::Charge, 0}, {0, S::Take, 1}, {0, S::Take, 0}, {0, S::Charge, 0},
          {0, S::Wait, 200}, {200, S::Take, 1}}},
        {"charges overdraw at most one more bucket",
         {2, milliseconds(100)},
         {{0, S::Charge, 0}, {0, S::Charge, 0}, {0, S::Charge, 0}, {0, S::Charge, 0},
          {0, S::Charge, 0}, {0, S::Charge, 0}, {0, S::Charge, 0}, {0, S::Wait, 300},
          {300, S::Take, 1}, {0, S::Take, 0}}},
        {"too fast empties the bucket and doubles the interval",
         {3, milliseconds(100)},
         {{0, S::SlowDown, 0}, {0, S::Take, 0}, {0, S::Wait, 200}, {200, S::Take, 1},
          {100, S::Take, 0}, {100, S::Take, 1}}},
        {"the slow-down stops at four times the pace",
         {1, milliseconds(100)},
         {{0, S::SlowDown, 0}, {0, S::SlowDown, 0}, {0, S::SlowDown, 0}, {0, S::SlowDown, 0},
          {0, S::Wait, 400}, {400, S::Take, 1}, {0, S::Wait, 400}}},
        {"a minute without another ends the slow-down",
         {1, milliseconds(100)},
         {{0, S::SlowDown, 0}, {59999, S::Take, 1}, {100, S::Take, 0}, {100, S::Take, 1},
          {1, S::Take, 0}, {0, S::Wait, 99}, {99, S::Take, 1}}},
    };
    // clang-format on
    for (const Schedule& schedule : schedules) {
        test::FakeClock clock;
        SendPacer pacer(schedule.pace, clock.Reader());
        for (std::size_t i = 0; i < schedule.steps.size(); ++i) {
            const Step& step = schedule.steps[i];
            clock.Advance(milliseconds(step.afterMs));
            const std::string where = std::string(schedule.name) + ", step " + std::to_string(i);
            switch (step.action) {
            case Step::Take:
                EXPECT_EQ(pacer.TryTake(), step.expected == 1) << where;
                break;
            case Step::Charge:
                pacer.Charge();
                break;
            case Step::SlowDown:
                pacer.SlowDown();
                break;
            case Step::Wait:
                EXPECT_EQ(pacer.Wait(), milliseconds(step.expected)) << where;
                break;
            }
        }
    }
}

TEST(SendPacerTest, WaitSaysWhenTheNextTakeGoes) {
    // Whatever the history, a take goes exactly once the wait has passed and not before.
    test::FakeClock clock;
    SendPacer pacer({4, milliseconds(70)}, clock.Reader());
    int sent = 0;
    for (int round = 0; round < 200; ++round) {
        if (round % 7 == 0)
            pacer.Charge();
        const milliseconds wait = pacer.Wait();
        if (wait > milliseconds::zero()) {
            clock.Advance(wait - milliseconds(1));
            ASSERT_FALSE(pacer.TryTake()) << round;
            clock.Advance(milliseconds(1));
        }
        ASSERT_TRUE(pacer.TryTake()) << round;
        ++sent;
        clock.Advance(milliseconds(round % 3 == 0 ? 0 : 13 * (round % 11)));
    }
    EXPECT_EQ(sent, 200);
}

TEST(SendPacerTest, NoWindowHoldsMoreThanTheBurstAndTheRate) {
    // Sent as fast as allowed, any span of t milliseconds holds at most burst + t / interval.
    test::FakeClock clock;
    const SendPace pace{5, milliseconds(40)};
    SendPacer pacer(pace, clock.Reader());
    std::vector<SendPacer::Clock::time_point> times;
    for (int ms = 0; ms < 5000; ++ms) {
        while (pacer.TryTake())
            times.push_back(clock.now);
        clock.Advance(milliseconds(ms % 500 < 250 ? 1 : 0) + milliseconds(ms % 997 == 0 ? 700 : 0));
    }
    for (std::size_t first = 0; first < times.size(); ++first)
        for (std::size_t last = first; last < times.size(); ++last) {
            const auto span = times[last] - times[first];
            const auto allowed = pace.burst + span / pace.interval;
            ASSERT_LE(static_cast<long long>(last - first + 1), allowed) << first << " " << last;
        }
    EXPECT_GT(times.size(), 50u);

    // ... and not stingier than that: a second of steady demand gets exactly that many.
    test::FakeClock steady;
    SendPacer fresh(pace, steady.Reader());
    int sent = 0;
    for (int ms = 0; ms <= 1000; ++ms, steady.Advance(milliseconds(1)))
        while (fresh.TryTake())
            ++sent;
    EXPECT_EQ(sent, pace.burst + 1000 / 40);
}

} // namespace
} // namespace corvid
