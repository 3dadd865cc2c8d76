// Conversation windows that record what they are told: messages, typing notices, participants,
// send results, the end of a switchboard, state changes. Thread-safe to inspect.
#pragma once

#include "core/CConversations.h"
#include "core/Dispatcher.h"
#include "core/SendOutcome.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvid::test {

struct ShownLine {
    std::string key; // the conversation's contact when the message came
    std::string senderLabel;
    std::string text;
    CharFormat format;
    ConversationId conversation = 0;
    bool html = false;
    bool autoResponse = false;
};

class FakeConversations : public ConversationWindows {
  public:
    using Line = ShownLine;
    struct Typing {
        std::string key;
        std::string name;
    };
    struct Participants {
        ConversationId conversation = 0;
        std::string key; // the conversation's contact after the change
        std::vector<std::string> people;
        std::string text;
    };

    explicit FakeConversations(Dispatcher& dispatcher);
    ~FakeConversations() override;

    // The conversations whose windows these are (made after this fake, as it takes the fake).
    void Attach(CConversations& conversations) { conversations_ = &conversations; }
    // The user closes the window: `closed` runs with its conversation (the messenger's
    // ConversationWindowClosed or, without one, the client's leave and the book's WindowClosed).
    void SetOnUserClose(std::function<void(ConversationId)> closed) {
        onUserClose_ = std::move(closed);
    }

    void Open(Conversation& conversation) override;
    void Close(ConversationId id) override;
    // User-interface thread: the user closes the window of the conversation with that contact.
    void UserCloses(const std::string& key);

    // New windows fail to come up.
    void NeverReady(bool never);
    std::vector<Line> Lines() const;
    std::vector<Typing> TypingNotices() const;
    std::vector<Participants> ParticipantEvents() const;
    std::vector<SendOutcome> SendResults() const;
    // The contact of the conversation each send result went to, in the same order.
    std::vector<std::string> SendResultKeys() const;
    std::vector<std::string> Opened() const; // contact keys, in the order the windows opened
    std::vector<std::string> Closed() const; // contact keys of windows closed by the program
    // The contacts whose windows are open now.
    std::vector<std::string> OpenKeys() const;
    std::size_t OpenCount() const;
    int SwitchboardClosed(const std::string& key) const;
    int StateChanges(const std::string& key) const;

  private:
    class Window;
    std::string KeyOf(ConversationId id) const;

    Dispatcher& dispatcher_;
    CConversations* conversations_ = nullptr;
    std::function<void(ConversationId)> onUserClose_;
    mutable std::mutex mutex_;
    bool neverReady_ = false;
    std::map<ConversationId, std::unique_ptr<Window>> windows_;
    std::map<ConversationId, std::string> keys_; // each window's contact as last heard
    std::vector<Line> lines_;
    std::vector<Typing> typing_;
    std::vector<Participants> participants_;
    std::vector<SendOutcome> sendResults_;
    std::vector<std::string> sendResultKeys_;
    std::vector<std::string> opened_;
    std::vector<std::string> closed_;
    std::map<std::string, int> closedEvents_;
    std::map<std::string, int> stateChanges_;
};

using FakeMsnConversations = FakeConversations;

} // namespace corvid::test
