// Timers that tick only when the test says so.
#pragma once

#include "core/Timers.h"

#include <map>

namespace corvid::test {

class FakeTimers : public Timers {
  public:
    void startTimer(int id, std::chrono::milliseconds period, std::function<void()> tick) override {
        timers_[id] = {period, std::move(tick)};
    }
    void stopTimer(int id) override { timers_.erase(id); }
    bool Running(int id) const { return timers_.count(id) != 0; }
    // The period the timer was started with; zero when it is not running.
    std::chrono::milliseconds Period(int id) const {
        auto it = timers_.find(id);
        return it == timers_.end() ? std::chrono::milliseconds(0) : it->second.period;
    }
    // Runs one tick of the timer; false when it is not running.
    bool Tick(int id) {
        auto it = timers_.find(id);
        if (it == timers_.end())
            return false;
        auto tick = it->second.tick; // the tick may stop its own timer
        tick();
        return true;
    }

  private:
    struct Timer {
        std::chrono::milliseconds period;
        std::function<void()> tick;
    };
    std::map<int, Timer> timers_;
};

} // namespace corvid::test
