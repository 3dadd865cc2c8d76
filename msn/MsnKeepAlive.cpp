#include "msn/MsnKeepAlive.h"

#include <algorithm>

namespace corvid {

MsnKeepAlive::MsnKeepAlive(std::chrono::milliseconds interval, std::chrono::milliseconds answerWait)
    : interval_(interval), answerWait_(answerWait) {}

void MsnKeepAlive::Start(Clock::time_point now) {
    running_ = true;
    awaiting_ = false;
    lastHeard_ = now;
}

void MsnKeepAlive::Heard(Clock::time_point now) {
    lastHeard_ = now;
}

void MsnKeepAlive::Answered(Clock::time_point now) {
    awaiting_ = false;
    lastHeard_ = now;
}

MsnKeepAlive::Due MsnKeepAlive::Check(Clock::time_point now) {
    if (!running_)
        return Due::Nothing;
    if (awaiting_)
        return now - pingSent_ >= answerWait_ ? Due::Lost : Due::Nothing;
    if (now - lastHeard_ < interval_)
        return Due::Nothing;
    awaiting_ = true;
    pingSent_ = now;
    return Due::Ping;
}

std::chrono::milliseconds MsnKeepAlive::UntilNextCheck(Clock::time_point now) const {
    const Clock::time_point due = awaiting_ ? pingSent_ + answerWait_ : lastHeard_ + interval_;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    return std::max(left, std::chrono::milliseconds(1));
}

} // namespace corvid
