#pragma once
// Slows down guessing: counts attempts against keys (an account name, an address) and says how
// long the next attempt on those keys must wait before it is answered. The wait grows with every
// counted attempt past a free allowance and is forgotten after a quiet spell; keys nobody counts
// against never wait, so other users are not slowed.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvidserver {

struct ThrottleSettings {
    int freeAttempts = 3; // attempts per key answered without waiting
    std::chrono::milliseconds firstWait{1000};
    std::chrono::milliseconds maxWait{20000};
    std::chrono::seconds forgetAfter{900};
    size_t maxKeys = 100000; // memory bound; the oldest quiet keys go first
};

class AttemptThrottle {
  public:
    using Clock = std::chrono::steady_clock;

    explicit AttemptThrottle(ThrottleSettings settings) : settings_(settings) {}

    // How long an attempt on these keys waits before it is answered, at most maxWait.
    Clock::duration Wait(const std::vector<std::string>& keys, Clock::time_point now) const;
    // Counts one attempt against each key: past the allowance, each one pushes the next
    // answer further out (doubling, up to maxWait), so parallel attempts queue behind it.
    void Charge(const std::vector<std::string>& keys, Clock::time_point now);
    // A key proved itself (a right password): it starts afresh.
    void Clear(const std::string& key) { entries_.erase(key); }

    size_t KeyCount() const { return entries_.size(); }

  private:
    struct Entry {
        int attempts = 0;
        Clock::time_point last{};
        Clock::time_point notBefore{};
    };
    void Prune(Clock::time_point now);

    ThrottleSettings settings_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace corvidserver
