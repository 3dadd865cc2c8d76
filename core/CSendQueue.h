// What one connection sends at its pace: a piece the pacer holds back waits in its
// conversation's `outgoing`, in the order the user sent it, and goes out from a timer; the
// window hears of each piece as it goes (UM_SEND_RESULT). Other sends that share the pace (AIM
// chat lines) wait in the same line. User-interface thread only.
#pragma once

#include "core/CConversations.h"
#include "core/SendPacer.h"
#include "core/ServiceClient.h"
#include "core/Timers.h"

#include <deque>
#include <functional>
#include <string>

namespace corvid {

class CSendQueue {
  public:
    // Sends one piece now; false when it could not go (the connection is gone).
    using SendPiece =
        std::function<bool(const Conversation&, const std::string& piece, const CharFormat& font)>;

    // How often the timer looks while something waits, at most.
    static constexpr std::chrono::milliseconds kLongestTick{250};

    // tick: what the timer runs (the client's guard around Drain); empty: Drain.
    CSendQueue(CConversations& conversations, Timers& timers, int timerId, SendPacer& pacer,
               SendPiece send, std::function<void()> tick = {});
    ~CSendQueue();
    CSendQueue(const CSendQueue&) = delete;
    CSendQueue& operator=(const CSendQueue&) = delete;

    // One piece of a conversation's text. Sent: it went out now. Queued: it waits for the pace
    // (or behind what waits already). Failed: it could not go.
    ServiceClient::SendResult Send(Conversation& conversation, const std::string& piece,
                                   const CharFormat& font);
    // Another send that shares the pace: it runs now when nothing waits and the pace allows
    // (its answer is returned), else in its turn (true).
    bool Run(std::function<bool()> send);
    // The timer's tick: sends what the pace allows and tells the windows what went.
    void Drain();
    // Nothing more goes: the timer stops. What waited stays in its conversations, for the
    // messenger to send again once the service is back or to give back to the windows.
    void Stop();
    bool Waiting() const { return !line_.empty(); }

  private:
    // One turn: a conversation whose outgoing text waits, or another send.
    struct Turn {
        ConversationId conversation = 0;
        std::function<bool()> other;
    };
    void Enqueue(Turn turn);
    void StopTimer();

    CConversations& conversations_;
    Timers& timers_;
    const int timerId_;
    SendPacer& pacer_;
    SendPiece send_;
    std::function<void()> tick_;
    std::deque<Turn> line_;
    bool timerRunning_ = false;
    bool draining_ = false;
};

} // namespace corvid
