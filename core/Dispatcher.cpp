#include "core/Dispatcher.h"

namespace corvid {

TargetId Dispatcher::addTarget(EventTarget& target) {
    std::lock_guard lock(mutex_);
    TargetId id = nextTarget_++;
    targets_[id] = &target;
    return id;
}

void Dispatcher::removeTarget(TargetId id) {
    std::lock_guard lock(mutex_);
    targets_.erase(id);
}

bool Dispatcher::alive(TargetId id) const {
    std::lock_guard lock(mutex_);
    return targets_.count(id) != 0;
}

void Dispatcher::deliver(TargetId id, Event event, WParam wParam, LParam lParam) {
    EventTarget* target = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = targets_.find(id);
        if (it != targets_.end())
            target = it->second;
    }
    // Targets are added and removed on this thread only, so the pointer stays good here.
    if (target)
        target->handleEvent(event, wParam, lParam);
}

bool Dispatcher::send(TargetId id, Event event, WParam wParam, LParam lParam) {
    if (!alive(id))
        return false;
    bool delivered = false;
    bool ran = invoke([&] {
        if (alive(id)) {
            deliver(id, event, wParam, lParam);
            delivered = true;
        }
    });
    return ran && delivered;
}

void Dispatcher::notify(TargetId id, Event event, WParam wParam, LParam lParam) {
    post([this, id, event, wParam, lParam] { deliver(id, event, wParam, lParam); });
}

Dispatcher::ChannelId Dispatcher::openChannel() {
    std::lock_guard lock(mutex_);
    return nextChannel_++;
}

void Dispatcher::closeChannel(ChannelId channel) {
    std::lock_guard lock(mutex_);
    if (channel == 0)
        return;
    closedChannels_.insert(channel);
    finished_.notify_all();
}

void Dispatcher::releaseAll() {
    std::lock_guard lock(mutex_);
    released_ = true;
    finished_.notify_all();
}

bool Dispatcher::waitFor(const std::shared_ptr<Call>& call, std::unique_lock<std::mutex>& lock) {
    finished_.wait(lock, [&] {
        return call->finished || released_ || closedChannels_.count(call->channel) != 0;
    });
    return call->finished;
}

bool Dispatcher::call(ChannelId channel, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (released_ || closedChannels_.count(channel))
            return false;
    }
    if (isUiThread()) {
        work();
        return true;
    }
    auto state = std::make_shared<Call>();
    state->channel = channel;
    // The caller may have gone when the task runs (closed channel), so the task owns the work.
    post([this, state, work = std::move(work)] {
        {
            std::lock_guard lock(mutex_);
            if (closedChannels_.count(state->channel))
                return;
        }
        work();
        std::lock_guard lock(mutex_);
        state->finished = true;
        finished_.notify_all();
    });
    std::unique_lock lock(mutex_);
    return waitFor(state, lock);
}

} // namespace corvid
