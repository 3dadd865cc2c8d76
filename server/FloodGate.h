#pragma once
// Counts one connection's commands over a sliding second.

#include <chrono>
#include <cstddef>
#include <vector>

namespace corvidserver {

class FloodGate {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Pass, Drop, DropAndWarn };

    // perSecond <= 0 lets everything through.
    explicit FloodGate(int perSecond)
        : limit_(perSecond > 0 ? static_cast<size_t>(perSecond) : 0) {}

    // Admits one command at `now`. A refused command is not counted, so a client that slows
    // down gets through again a second after its last admitted burst; the warning goes out at
    // most once a second.
    Verdict Admit(Clock::time_point now);

  private:
    size_t limit_;
    // The times of the last `limit_` admitted commands, as a ring once full. It grows only as
    // far as a connection has ever needed, which keeps idle connections small.
    std::vector<Clock::time_point> times_;
    size_t next_ = 0;
    Clock::time_point lastWarning_{};
    bool warned_ = false;
};

} // namespace corvidserver
