#include "core/CSendQueue.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvid {

CSendQueue::CSendQueue(CConversations& conversations, Timers& timers, int timerId, SendPacer& pacer,
                       SendPiece send, std::function<void()> tick)
    : conversations_(conversations), timers_(timers), timerId_(timerId), pacer_(pacer),
      send_(std::move(send)), tick_(std::move(tick)) {
    if (!tick_)
        tick_ = [this] { Drain(); };
}

CSendQueue::~CSendQueue() {
    StopTimer();
}

ServiceClient::SendResult CSendQueue::Send(Conversation& conversation, const std::string& piece,
                                           const CharFormat& font) {
    // Nothing overtakes what waits, in this conversation or another.
    if (!Waiting() && pacer_.TryTake())
        return send_(conversation, piece, font) ? ServiceClient::SendResult::Sent
                                                : ServiceClient::SendResult::Failed;
    const bool inLine = std::any_of(line_.begin(), line_.end(), [&](const Turn& turn) {
        return turn.conversation == conversation.id;
    });
    conversation.outgoing.push_back(piece);
    conversation.outgoingFont = font;
    if (!inLine)
        Enqueue({conversation.id, {}});
    return ServiceClient::SendResult::Queued;
}

bool CSendQueue::Run(std::function<bool()> send) {
    if (!Waiting() && pacer_.TryTake())
        return send();
    Enqueue({0, std::move(send)});
    return true;
}

void CSendQueue::Enqueue(Turn turn) {
    line_.push_back(std::move(turn));
    if (timerRunning_)
        return;
    timerRunning_ = true;
    const auto tick = std::clamp(pacer_.Interval(), std::chrono::milliseconds(1), kLongestTick);
    timers_.startTimer(timerId_, tick, [this] { tick_(); });
}

void CSendQueue::StopTimer() {
    if (std::exchange(timerRunning_, false))
        timers_.stopTimer(timerId_);
}

void CSendQueue::Drain() {
    if (draining_)
        return;
    draining_ = true;
    std::vector<std::pair<ConversationId, std::vector<std::string>>> went;
    bool lost = false;
    while (!line_.empty()) {
        Turn& turn = line_.front();
        if (turn.other) {
            if (!pacer_.TryTake())
                break;
            std::function<bool()> send = std::move(turn.other);
            line_.pop_front();
            send();
            continue;
        }
        Conversation* conversation = conversations_.Find(turn.conversation);
        if (!conversation || conversation->outgoing.empty()) {
            line_.pop_front(); // the window closed, or its text went back
            continue;
        }
        if (!pacer_.TryTake())
            break;
        const std::string piece = conversation->outgoing.front();
        if (!send_(*conversation, piece, conversation->outgoingFont)) {
            lost = true;
            break;
        }
        conversation->outgoing.erase(conversation->outgoing.begin());
        if (went.empty() || went.back().first != conversation->id)
            went.push_back({conversation->id, {}});
        went.back().second.push_back(piece);
        if (conversation->outgoing.empty())
            line_.pop_front();
    }
    if (line_.empty())
        StopTimer();
    draining_ = false;
    // Each window hears what went, and what still waits stays read-only there.
    for (auto& [id, pieces] : went) {
        Conversation* conversation = conversations_.Find(id);
        if (!conversation)
            continue;
        SendOutcome outcome;
        outcome.sent = std::move(pieces);
        outcome.queued = conversation->outgoing;
        conversations_.Tell(*conversation, UM_SEND_RESULT, reinterpret_cast<WParam>(&outcome));
    }
    if (lost)
        Stop(); // the connection's loss follows, and the messenger decides
}

void CSendQueue::Stop() {
    StopTimer();
    line_.clear();
}

} // namespace corvid
