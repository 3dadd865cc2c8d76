// Periodic timers of a window, ticking on the user-interface thread.
#pragma once

#include <chrono>
#include <functional>

namespace corvid {

class Timers {
  public:
    virtual ~Timers() = default;
    // Starts (or restarts) timer id; tick runs on the user-interface thread every period.
    virtual void startTimer(int id, std::chrono::milliseconds period, std::function<void()> tick) = 0;
    virtual void stopTimer(int id) = 0;
};

} // namespace corvid
