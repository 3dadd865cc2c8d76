// How fast one connection may send: a token bucket that holds `burst` sends and refills one
// every `interval`, on a clock tests can replace.
#pragma once

#include <chrono>
#include <functional>

namespace corvid {

struct SendPace {
    int burst = 1;                            // sends that may go at once after a quiet time
    std::chrono::milliseconds interval{1000}; // then one every interval
};

class SendPacer {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // A slow-down ends this long after the last "too fast"; it goes at most this far.
    static constexpr std::chrono::seconds kSlowFor{60};
    static constexpr int kMostSlowdown = 4;

    explicit SendPacer(SendPace pace, Now now = Clock::now);

    // Takes one send when the pace allows it now.
    bool TryTake();
    // Counts a send that goes now whatever the pace (a keep-alive, a status change): the sends
    // that can wait wait longer. What it overdraws is remembered for at most one more bucket,
    // as a server forgets what it dropped.
    void Charge();
    // How long until TryTake succeeds; zero when it would now.
    std::chrono::milliseconds Wait();
    // The server dropped a send for going too fast: the bucket empties and the interval doubles
    // (up to kMostSlowdown times the pace's) until kSlowFor has passed without another.
    void SlowDown();
    // The interval in effect now.
    std::chrono::milliseconds Interval();

  private:
    // Ends a slow-down whose time is up.
    Clock::time_point Settle();

    SendPace pace_;
    Now now_;
    std::chrono::milliseconds interval_;
    // When the bucket is full again: each send moves it one interval later.
    Clock::time_point full_{};
    Clock::time_point slowUntil_{};
};

} // namespace corvid
