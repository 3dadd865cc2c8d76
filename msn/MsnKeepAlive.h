// Whether the notification connection is still there: once the server has said nothing for
// the ping interval the client sends "PNG", and a "QNG" must come within the answer wait, or
// the connection counts as lost. Bookkeeping only; the client drives it with a timer.
#pragma once

#include <chrono>

namespace corvid {

class MsnKeepAlive {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Due { Nothing, Ping, Lost };

    MsnKeepAlive(std::chrono::milliseconds interval, std::chrono::milliseconds answerWait);

    // Signed in: the clock starts.
    void Start(Clock::time_point now);
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    // Anything came from the server.
    void Heard(Clock::time_point now);
    // "QNG" came: the ping is answered.
    void Answered(Clock::time_point now);
    // What is due at `now`. After Ping the answer is awaited from `now` on.
    Due Check(Clock::time_point now);
    // How long from `now` until the next check is due (at least a millisecond).
    std::chrono::milliseconds UntilNextCheck(Clock::time_point now) const;
    bool AwaitingAnswer() const { return awaiting_; }

  private:
    std::chrono::milliseconds interval_;
    std::chrono::milliseconds answerWait_;
    bool running_ = false;
    bool awaiting_ = false;
    Clock::time_point lastHeard_{};
    Clock::time_point pingSent_{};
};

} // namespace corvid
