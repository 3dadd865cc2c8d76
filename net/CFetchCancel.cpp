#include "net/CFetchCancel.h"

namespace corvid {

void CFetchCancel::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Waking is safe from any thread; the lock keeps each handle alive.
    for (const auto& [handle, wake] : waiting_)
        wake(handle);
}

bool CFetchCancel::IsCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool CFetchCancel::Attach(void* handle, Wake wake) {
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return false;
    waiting_.emplace_back(handle, wake);
    return true;
}

void CFetchCancel::Detach(void* handle) {
    std::lock_guard lock(mutex_);
    std::erase_if(waiting_, [handle](const auto& entry) { return entry.first == handle; });
}

} // namespace corvid
