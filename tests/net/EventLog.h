// What fake protocol clients saw, recorded from any thread, with the thread each ran on.
#pragma once

#include "core/Dispatcher.h"
#include "support/WaitUntil.h"

#include <mutex>
#include <string>
#include <vector>

namespace corvid::test {

class EventLog {
  public:
    explicit EventLog(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

    void Add(const std::string& entry) {
        bool onUi = dispatcher_.isUiThread();
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        onUi_.push_back(onUi);
    }
    std::vector<std::string> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<bool> OnUiThread() const {
        std::lock_guard lock(mutex_);
        return onUi_;
    }
    std::size_t Size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    bool WaitForSize(std::size_t size) const {
        return WaitUntil([&] { return Size() >= size; });
    }

  private:
    Dispatcher& dispatcher_;
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    std::vector<bool> onUi_;
};

} // namespace corvid::test
