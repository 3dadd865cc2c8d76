#include "core/SendPacer.h"

#include <algorithm>
#include <utility>

namespace corvid {

SendPacer::SendPacer(SendPace pace, Now now)
    : pace_(pace), now_(std::move(now)), interval_(pace.interval) {
    pace_.burst = std::max(pace_.burst, 1);
    pace_.interval = std::max(pace_.interval, std::chrono::milliseconds(1));
    interval_ = pace_.interval;
}

SendPacer::Clock::time_point SendPacer::Settle() {
    const Clock::time_point now = now_();
    if (interval_ != pace_.interval && now >= slowUntil_)
        interval_ = pace_.interval;
    return now;
}

bool SendPacer::TryTake() {
    const Clock::time_point now = Settle();
    // The bucket holds at least one send while it is no more than burst - 1 intervals short
    // of full.
    if (full_ - now > (pace_.burst - 1) * interval_)
        return false;
    full_ = std::max(full_, now) + interval_;
    return true;
}

void SendPacer::Charge() {
    const Clock::time_point now = Settle();
    full_ = std::min(std::max(full_, now) + interval_, now + 2 * pace_.burst * interval_);
}

std::chrono::milliseconds SendPacer::Wait() {
    const Clock::time_point now = Settle();
    const auto wait = full_ - (pace_.burst - 1) * interval_ - now;
    if (wait <= Clock::duration::zero())
        return std::chrono::milliseconds::zero();
    return std::chrono::ceil<std::chrono::milliseconds>(wait);
}

void SendPacer::SlowDown() {
    const Clock::time_point now = Settle();
    interval_ = std::min(interval_ * 2, pace_.interval * kMostSlowdown);
    slowUntil_ = now + kSlowFor;
    full_ = std::max(full_, now + pace_.burst * interval_);
}

std::chrono::milliseconds SendPacer::Interval() {
    Settle();
    return interval_;
}

} // namespace corvid
