/*
 * Keeps one Entry per key: Charge counts attempts and pushes each key's earliest answer time
 * forward, Wait reports the largest remaining delay over the given keys, and Prune bounds the map
 * once Charge finds it over maxKeys. Callers supply now, so all timing follows their clock.
 */
#include "AttemptThrottle.h"

#include <algorithm>

namespace corvidserver {

AttemptThrottle::Clock::duration AttemptThrottle::Wait(const std::vector<std::string>& keys,
                                                       Clock::time_point now) const {
    Clock::duration wait{0};
    for (const auto& key : keys) {
        auto it = entries_.find(key);
        // Entries quiet longer than forgetAfter are ignored even before they are reset or pruned;
        // a notBefore already past gives a negative difference that the max with zero drops.
        if (it != entries_.end() && now - it->second.last <= settings_.forgetAfter) {
            wait = std::max(wait, it->second.notBefore - now);
        }
    }
    return std::min<Clock::duration>(wait, settings_.maxWait);
}

void AttemptThrottle::Charge(const std::vector<std::string>& keys, Clock::time_point now) {
    // A firstWait of zero or less turns counting off altogether.
    if (settings_.firstWait.count() <= 0) {
        return;
    }
    for (const auto& key : keys) {
        Entry& entry = entries_[key];
        if (entry.attempts > 0 && now - entry.last > settings_.forgetAfter) {
            entry = Entry{};
        }
        ++entry.attempts;
        entry.last = now;
        // The allowance used up, each further attempt waits.
        int over = entry.attempts - settings_.freeAttempts + 1;
        if (over <= 0) {
            continue;
        }
        Clock::duration step = settings_.maxWait;
        // Past 30 doublings the shift could overflow, so maxWait is used directly.
        if (over <= 30) {
            step = std::min<Clock::duration>(settings_.firstWait * (int64_t{1} << (over - 1)),
                                             settings_.maxWait);
        }
        // Steps add onto a notBefore still in the future, so quick attempts queue, but never
        // beyond now plus maxWait.
        entry.notBefore = std::min(std::max(now, entry.notBefore) + step, now + settings_.maxWait);
    }
    if (entries_.size() > settings_.maxKeys) {
        Prune(now);
    }
}

void AttemptThrottle::Prune(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = now - it->second.last > settings_.forgetAfter ? entries_.erase(it) : std::next(it);
    }
    if (entries_.size() <= settings_.maxKeys) {
        return;
    }
    // Still full of recent keys: keep the newer half.
    std::vector<Clock::time_point> lasts;
    lasts.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) {
        lasts.push_back(entry.last);
    }
    auto middle = lasts.begin() + static_cast<std::ptrdiff_t>(lasts.size() / 2);
    std::nth_element(lasts.begin(), middle, lasts.end());
    // The median last time: entries older than it go, about halving the map.
    Clock::time_point cut = *middle;
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = it->second.last < cut ? entries_.erase(it) : std::next(it);
    }
}

} // namespace corvidserver
