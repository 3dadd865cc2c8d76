// A steady clock that moves only when the test says so.
#pragma once

#include "core/SendPacer.h"

#include <chrono>

namespace corvid::test {

class FakeClock {
  public:
    SendPacer::Clock::time_point now{std::chrono::hours(1)};

    void Advance(std::chrono::milliseconds by) { now += by; }
    // The clock as the pacer reads it; the clock must outlive what reads it.
    SendPacer::Now Reader() {
        return [this] { return now; };
    }
};

} // namespace corvid::test
