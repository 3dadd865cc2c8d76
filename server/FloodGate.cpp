/*
 * Admits until limit_ times are held, then treats times_ as a ring whose next_ slot is the oldest.
 * With a limit of 3 and admissions at 0, 0.2 and 0.5 s, a command at 0.9 s drops and one at 1.0 s
 * passes.
 */
#include "FloodGate.h"

namespace corvidserver {

FloodGate::Verdict FloodGate::Admit(Clock::time_point now) {
    constexpr auto kWindow = std::chrono::seconds(1);
    if (limit_ == 0) {
        return Verdict::Pass;
    }
    if (times_.size() < limit_) {
        times_.push_back(now);
        return Verdict::Pass;
    }
    if (now - times_[next_] >= kWindow) {
        times_[next_] = now;
        next_ = (next_ + 1) % limit_;
        return Verdict::Pass;
    }
    if (!warned_ || now - lastWarning_ >= kWindow) {
        warned_ = true;
        lastWarning_ = now;
        return Verdict::DropAndWarn;
    }
    return Verdict::Drop;
}

} // namespace corvidserver
