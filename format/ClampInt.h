// Narrowing of parsed numbers into the 32-bit fields of a character format.
#pragma once

#include <cstdint>
#include <limits>

namespace corvid {

// Parsed numbers come from peers and settings; saturate instead of wrapping.
constexpr std::int32_t ClampToInt32(long long value) {
    constexpr long long kMin = std::numeric_limits<std::int32_t>::min();
    constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < kMin ? kMin : value > kMax ? kMax : value);
}

// Points to twentieths of a point without overflow.
constexpr std::int32_t PointsToTwips(long long points) {
    constexpr long long kLimit = std::numeric_limits<std::int32_t>::max() / 20;
    return ClampToInt32((points < -kLimit ? -kLimit : points > kLimit ? kLimit : points) * 20);
}

} // namespace corvid
