// When the notification connection is pinged, and when its silence counts as a loss.
#include "msn/MsnKeepAlive.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid {
namespace {

using namespace std::chrono_literals;
using Due = MsnKeepAlive::Due;

TEST(MsnKeepAliveTest, PingsAQuietServerAndGivesUpWhenItDoesNotAnswer) {
    enum class Step { Heard, Answered, Check };
    struct Event {
        Step step;
        std::chrono::milliseconds at;      // since the start
        Due due = Due::Nothing;            // what a check finds
        std::chrono::milliseconds next{0}; // and how long until the next check then
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    // Ping interval 50 s, answer wait 20 s.
    const Case cases[] = {
        {"quiet server, answered, then quiet again",
         {{Step::Check, 10s, Due::Nothing, 40s},
          {Step::Check, 50s, Due::Ping, 20s},
          {Step::Check, 60s, Due::Nothing, 10s},
          {Step::Answered, 61s},
          {Step::Check, 70s, Due::Nothing, 41s},
          {Step::Check, 111s, Due::Ping, 20s}}},
        {"no answer", {{Step::Check, 50s, Due::Ping, 20s}, {Step::Check, 70s, Due::Lost, 0ms}}},
        {"other lines do not answer a ping",
         {{Step::Check, 50s, Due::Ping, 20s},
          {Step::Heard, 55s},
          {Step::Check, 69s, Due::Nothing, 1s},
          {Step::Check, 70s, Due::Lost, 0ms}}},
        {"a talking server is not pinged",
         {{Step::Heard, 30s},
          {Step::Check, 50s, Due::Nothing, 30s},
          {Step::Heard, 70s},
          {Step::Check, 80s, Due::Nothing, 40s},
          {Step::Check, 120s, Due::Ping, 20s}}},
    };
    for (const Case& c : cases) {
        MsnKeepAlive keepAlive(50s, 20s);
        const MsnKeepAlive::Clock::time_point start{};
        keepAlive.Start(start);
        for (const Event& event : c.events) {
            const auto now = start + event.at;
            if (event.step == Step::Heard) {
                keepAlive.Heard(now);
            } else if (event.step == Step::Answered) {
                keepAlive.Answered(now);
            } else {
                EXPECT_EQ(keepAlive.Check(now), event.due) << c.name << " at " << event.at.count();
                if (event.due != Due::Lost) {
                    EXPECT_EQ(keepAlive.UntilNextCheck(now), event.next)
                        << c.name << " at " << event.at.count();
                }
            }
        }
    }
}

TEST(MsnKeepAliveTest, NothingIsDueBeforeTheStartOrAfterTheStop) {
    MsnKeepAlive keepAlive(50s, 20s);
    const MsnKeepAlive::Clock::time_point start{};
    EXPECT_EQ(keepAlive.Check(start + 1h), Due::Nothing);
    keepAlive.Start(start);
    EXPECT_EQ(keepAlive.Check(start + 50s), Due::Ping);
    keepAlive.Stop();
    EXPECT_EQ(keepAlive.Check(start + 1h), Due::Nothing);
}

} // namespace
} // namespace corvid
