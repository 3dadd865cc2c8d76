// Delivers events and work to the user-interface thread: sent (wait) or notified (queue).
#pragma once

#include "core/ContactRecord.h"
#include "core/Events.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace corvid {

// A window (main, conversation, chat room) that takes events while it is registered.
class EventTarget {
  public:
    virtual ~EventTarget() = default;
    virtual void handleEvent(Event event, WParam wParam, LParam lParam) = 0;
};

// The toolkit supplies post() and isUiThread(); everything else is shared. A channel
// belongs to one connection: closing it releases a reader that waits in call(), so that
// the user-interface thread can close a connection whose reader waits for it.
class Dispatcher {
  public:
    using ChannelId = std::uint64_t;

    Dispatcher() = default;
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    virtual ~Dispatcher() = default;

    // User-interface thread only. A removed target gets no further events.
    TargetId addTarget(EventTarget& target);
    void removeTarget(TargetId id);
    bool alive(TargetId id) const;

    // Runs the target's handler on the user-interface thread and waits for it.
    // Returns false when the target does not exist (or went away before it ran).
    bool send(TargetId id, Event event, WParam wParam = 0, LParam lParam = 0);
    // Queues the event and returns at once.
    void notify(TargetId id, Event event, WParam wParam = 0, LParam lParam = 0);

    ChannelId openChannel();
    // Pending and running calls of the channel release their callers; later calls are refused.
    void closeChannel(ChannelId channel);
    // Runs work on the user-interface thread and waits; false if the channel is or gets closed.
    bool call(ChannelId channel, std::function<void()> work);
    // Runs work on the user-interface thread and waits (channel that never closes).
    bool invoke(std::function<void()> work) { return call(0, std::move(work)); }

    virtual bool isUiThread() const = 0;

  protected:
    // Queue a task to run on the user-interface thread.
    virtual void post(std::function<void()> task) = 0;
    // Called by the toolkit when it stops running tasks: every waiter is released.
    void releaseAll();

  private:
    struct Call {
        ChannelId channel = 0;
        bool finished = false;
    };
    bool waitFor(const std::shared_ptr<Call>& call, std::unique_lock<std::mutex>& lock);
    void deliver(TargetId id, Event event, WParam wParam, LParam lParam);

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::unordered_map<TargetId, EventTarget*> targets_;
    std::unordered_set<ChannelId> closedChannels_;
    TargetId nextTarget_ = 1;
    ChannelId nextChannel_ = 1;
    bool released_ = false;
};

} // namespace corvid
