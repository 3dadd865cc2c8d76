// Conversation windows that record what they are shown. Thread-safe to inspect.
#pragma once

#include "core/Dispatcher.h"
#include "core/MainView.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvid::test {

struct ShownLine {
    std::string key; // the contact's item key
    std::string senderLabel;
    std::string text;
    CharFormat format;
};

class FakeConversations : public ConversationWindows {
  public:
    explicit FakeConversations(Dispatcher& dispatcher);
    ~FakeConversations() override;

    void Open(ContactRecord& record) override;
    void Close(const ContactRecord& record) override;

    // New windows never report ready (a window that fails to come up).
    void NeverReady(bool never);
    std::vector<ShownLine> Lines() const;
    std::vector<std::string> Opened() const; // keys, in the order the windows were opened
    std::vector<std::string> Closed() const;
    int StateChanges(const std::string& key) const;

  private:
    class Window;
    Dispatcher& dispatcher_;
    mutable std::mutex mutex_;
    bool neverReady_ = false;
    std::map<std::string, std::unique_ptr<Window>> windows_;
    std::vector<ShownLine> lines_;
    std::vector<std::string> opened_;
    std::vector<std::string> closed_;
    std::map<std::string, int> stateChanges_;
};

} // namespace corvid::test
