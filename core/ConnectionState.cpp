#include "core/ConnectionState.h"

#include <algorithm>

namespace corvid {

std::chrono::milliseconds ReconnectDelay(unsigned attempt, double spread) {
    constexpr double kFirstMs = 1000;
    constexpr double kLongestMs = 5 * 60 * 1000;
    double ms = kFirstMs;
    for (unsigned i = 0; i < attempt && ms < kLongestMs; ++i)
        ms *= 2;
    ms = std::min(ms, kLongestMs) * (1 + 0.2 * std::clamp(spread, -1.0, 1.0));
    return std::chrono::milliseconds(static_cast<long long>(ms));
}

} // namespace corvid
