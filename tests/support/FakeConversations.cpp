#include "support/FakeConversations.h"

namespace corvid::test {

class FakeConversations::Window : public EventTarget {
  public:
    Window(FakeConversations& owner, ContactRecord& record) : owner_(owner), record_(record) {}
    void handleEvent(Event event, WParam, LParam) override {
        std::lock_guard lock(owner_.mutex_);
        if (event == UM_IM_ARRIVED)
            owner_.lines_.push_back({record_.key, record_.senderLabel, record_.messageText,
                                     record_.messageFormat});
        else if (event == UM_CONTACT_STATE)
            ++owner_.stateChanges_[record_.key];
    }
    TargetId id = 0;

  private:
    FakeConversations& owner_;
    ContactRecord& record_;
};

FakeConversations::FakeConversations(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

FakeConversations::~FakeConversations() {
    for (auto& [key, window] : windows_)
        dispatcher_.removeTarget(window->id);
}

void FakeConversations::Open(ContactRecord& record) {
    auto window = std::make_unique<Window>(*this, record);
    window->id = dispatcher_.addTarget(*window);
    record.conversation = window->id;
    std::lock_guard lock(mutex_);
    record.conversationReady = !neverReady_;
    opened_.push_back(record.key);
    if (auto old = windows_.find(record.key); old != windows_.end())
        dispatcher_.removeTarget(old->second->id);
    windows_[record.key] = std::move(window);
}

void FakeConversations::Close(const ContactRecord& record) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(record.key);
    if (it == windows_.end())
        return;
    dispatcher_.removeTarget(it->second->id);
    windows_.erase(it);
    closed_.push_back(record.key);
}

void FakeConversations::NeverReady(bool never) {
    std::lock_guard lock(mutex_);
    neverReady_ = never;
}

std::vector<std::string> FakeConversations::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::vector<ShownLine> FakeConversations::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> FakeConversations::Opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

int FakeConversations::StateChanges(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = stateChanges_.find(key);
    return it == stateChanges_.end() ? 0 : it->second;
}

} // namespace corvid::test
