#include "support/FakeConversations.h"

namespace corvid::test {

class FakeConversations::Window : public EventTarget {
  public:
    Window(FakeConversations& owner, ConversationId conversation)
        : owner_(owner), conversation_(conversation) {}

    void handleEvent(Event event, WParam wParam, LParam) override {
        // The conversation is read on the user-interface thread, before the lock.
        const std::string key = owner_.KeyOf(conversation_);
        const Conversation* conversation =
            owner_.conversations_ ? owner_.conversations_->Find(conversation_) : nullptr;
        std::lock_guard lock(owner_.mutex_);
        if (!key.empty())
            owner_.keys_[conversation_] = key;
        switch (event) {
        case UM_IM_ARRIVED: {
            const auto& message = *reinterpret_cast<const IncomingMessage*>(wParam);
            owner_.lines_.push_back({key, message.senderLabel, message.text, message.format,
                                     conversation_, message.html, message.autoResponse});
            break;
        }
        case UM_TYPING:
            owner_.typing_.push_back({key, *reinterpret_cast<const std::string*>(wParam)});
            break;
        case UM_PARTICIPANTS:
            if (conversation)
                owner_.participants_.push_back({conversation_, key, conversation->participants,
                                                conversation->participantsText});
            break;
        case UM_SEND_RESULT:
            owner_.sendResults_.push_back(*reinterpret_cast<const SendOutcome*>(wParam));
            owner_.sendResultKeys_.push_back(key);
            break;
        case UM_SWITCHBOARD_CLOSED:
            ++owner_.closedEvents_[key];
            break;
        case UM_CONTACT_STATE:
            ++owner_.stateChanges_[key];
            break;
        default:
            break;
        }
    }

    TargetId id = 0;

  private:
    FakeConversations& owner_;
    const ConversationId conversation_;
};

FakeConversations::FakeConversations(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

FakeConversations::~FakeConversations() {
    std::lock_guard lock(mutex_);
    for (auto& [id, window] : windows_)
        dispatcher_.removeTarget(window->id);
}

std::string FakeConversations::KeyOf(ConversationId id) const {
    const Conversation* conversation = conversations_ ? conversations_->Find(id) : nullptr;
    return conversation ? conversation->contactKey : std::string();
}

void FakeConversations::Open(Conversation& conversation) {
    std::lock_guard lock(mutex_);
    if (neverReady_)
        return;
    if (auto old = windows_.find(conversation.id); old != windows_.end())
        dispatcher_.removeTarget(old->second->id);
    auto window = std::make_unique<Window>(*this, conversation.id);
    window->id = dispatcher_.addTarget(*window);
    conversation.window = window->id;
    opened_.push_back(conversation.contactKey);
    keys_[conversation.id] = conversation.contactKey;
    windows_[conversation.id] = std::move(window);
}

void FakeConversations::Close(ConversationId id) {
    const std::string key = KeyOf(id);
    std::lock_guard lock(mutex_);
    auto it = windows_.find(id);
    if (it == windows_.end())
        return;
    dispatcher_.removeTarget(it->second->id);
    windows_.erase(it);
    closed_.push_back(key.empty() ? keys_[id] : key);
}

void FakeConversations::UserCloses(const std::string& key) {
    if (!conversations_)
        return;
    for (Conversation* conversation : conversations_->WithContact(key)) {
        if (conversation->contactKey != key || conversation->window == 0)
            continue;
        const ConversationId id = conversation->id;
        {
            std::lock_guard lock(mutex_);
            auto it = windows_.find(id);
            if (it != windows_.end()) {
                dispatcher_.removeTarget(it->second->id);
                windows_.erase(it);
            }
        }
        if (onUserClose_)
            onUserClose_(id);
        else
            conversations_->WindowClosed(id);
        return;
    }
}

void FakeConversations::NeverReady(bool never) {
    std::lock_guard lock(mutex_);
    neverReady_ = never;
}

std::vector<FakeConversations::Line> FakeConversations::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<FakeConversations::Typing> FakeConversations::TypingNotices() const {
    std::lock_guard lock(mutex_);
    return typing_;
}

std::vector<FakeConversations::Participants> FakeConversations::ParticipantEvents() const {
    std::lock_guard lock(mutex_);
    return participants_;
}

std::vector<std::string> FakeConversations::SendResultKeys() const {
    std::lock_guard lock(mutex_);
    return sendResultKeys_;
}

std::vector<SendOutcome> FakeConversations::SendResults() const {
    std::lock_guard lock(mutex_);
    return sendResults_;
}

std::vector<std::string> FakeConversations::Opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> FakeConversations::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::vector<std::string> FakeConversations::OpenKeys() const {
    // As the windows last heard it: callers may be on another thread than the conversations.
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& [id, window] : windows_)
        keys.push_back(keys_.at(id));
    return keys;
}

std::size_t FakeConversations::OpenCount() const {
    std::lock_guard lock(mutex_);
    return windows_.size();
}

int FakeConversations::SwitchboardClosed(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = closedEvents_.find(key);
    return it == closedEvents_.end() ? 0 : it->second;
}

int FakeConversations::StateChanges(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = stateChanges_.find(key);
    return it == stateChanges_.end() ? 0 : it->second;
}

} // namespace corvid::test
