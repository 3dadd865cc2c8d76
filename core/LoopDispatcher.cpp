#include "core/LoopDispatcher.h"

namespace corvid {

LoopDispatcher::LoopDispatcher() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(loopMutex_);
    wake_.wait(lock, [&] { return threadId_ != std::thread::id(); });
}

LoopDispatcher::~LoopDispatcher() { stop(); }

void LoopDispatcher::stop() {
    {
        std::lock_guard lock(loopMutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    releaseAll();
    if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id())
        thread_.join();
}

bool LoopDispatcher::isUiThread() const { return std::this_thread::get_id() == threadId_; }

void LoopDispatcher::post(std::function<void()> task) {
    std::lock_guard lock(loopMutex_);
    if (stopping_)
        return;
    tasks_.push_back(std::move(task));
    wake_.notify_all();
}

void LoopDispatcher::startTimer(int id, std::chrono::milliseconds period,
                                std::function<void()> tick) {
    std::lock_guard lock(loopMutex_);
    timers_[id] = Timer{period, std::chrono::steady_clock::now() + period, std::move(tick)};
    wake_.notify_all();
}

void LoopDispatcher::stopTimer(int id) {
    std::lock_guard lock(loopMutex_);
    timers_.erase(id);
}

void LoopDispatcher::run() {
    std::unique_lock lock(loopMutex_);
    threadId_ = std::this_thread::get_id();
    wake_.notify_all();
    while (!stopping_) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        auto now = std::chrono::steady_clock::now();
        auto next = now + std::chrono::hours(1);
        for (auto& [id, timer] : timers_) {
            (void)id;
            if (timer.due <= now) {
                auto tick = timer.tick;
                timer.due = now + timer.period;
                lock.unlock();
                tick();
                lock.lock();
                next = now; // the map may have changed: look again
                break;
            }
            next = std::min(next, timer.due);
        }
        if (next > now)
            wake_.wait_until(lock, next);
    }
}

} // namespace corvid
