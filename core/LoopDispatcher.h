// A dispatcher with timers that runs its own "user-interface" thread: for headless use and tests.
#pragma once

#include "core/Dispatcher.h"
#include "core/Timers.h"

#include <chrono>
#include <deque>
#include <map>
#include <thread>

namespace corvid {

class LoopDispatcher : public Dispatcher, public Timers {
  public:
    LoopDispatcher();
    ~LoopDispatcher() override;

    // Stops the loop after the task running now; waiters are released.
    void stop();

    bool isUiThread() const override;
    void startTimer(int id, std::chrono::milliseconds period, std::function<void()> tick) override;
    void stopTimer(int id) override;

  protected:
    void post(std::function<void()> task) override;

  private:
    struct Timer {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
        std::function<void()> tick;
    };
    void run();

    std::mutex loopMutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::map<int, Timer> timers_;
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace corvid
