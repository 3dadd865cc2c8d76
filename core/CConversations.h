// The conversations of a session, each under an id that never changes, and the road from a
// protocol client to a conversation's window. User-interface thread only.
#pragma once

#include "core/Conversation.h"
#include "core/Dispatcher.h"
#include "core/IncomingMessage.h"
#include "core/SendOutcome.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvid {

// Creates and closes conversation windows (implemented by the main window).
class ConversationWindows {
  public:
    virtual ~ConversationWindows() = default;
    // Creates and shows the window, registers it as an event target and stores its target in
    // conversation.window; leaves it 0 when no window could be made.
    virtual void Open(Conversation& conversation) = 0;
    // Closes the conversation's window; the conversation may go right after this returns.
    virtual void Close(ConversationId id) = 0;
};

class CConversations {
  public:
    CConversations(Dispatcher& dispatcher, ConversationWindows& windows);
    CConversations(const CConversations&) = delete;
    CConversations& operator=(const CConversations&) = delete;

    // A new conversation with one person.
    Conversation& Start(ServiceKind service, const std::string& key, const std::string& name,
                        const std::string& shownName);
    // The conversation with that person that `fits` accepts (the oldest), else a new one. One
    // whose service was lost comes back to life.
    Conversation& With(ServiceKind service, const std::string& key, const std::string& name,
                       const std::string& shownName,
                       const std::function<bool(const Conversation&)>& fits = {});

    Conversation* Find(ConversationId id);
    const Conversation* Find(ConversationId id) const;
    Conversation* FindBySwitchboard(std::uint64_t switchboard);
    // The conversations with the person of that key, in the order they were started.
    std::vector<Conversation*> WithContact(const std::string& key);
    std::vector<Conversation*> OfService(ServiceKind service);
    std::size_t Count() const { return conversations_.size(); }

    // Opens the window when it is not open (or has gone); false when there is none.
    bool ShowWindow(Conversation& conversation);
    // Hands the message to the window, opening it first when needed; false when no window
    // could take it.
    bool Deliver(Conversation& conversation, const IncomingMessage& message);
    // Sends an event to the window when one is open; false when none took it.
    bool Tell(const Conversation& conversation, Event event, WParam wParam = 0);

    // The text that waited in the conversation will not go out: it goes back to the window with
    // the failure and what the user is told (empty: the failure's own text).
    void GiveBackWaiting(ConversationId id, SendFailure failure, const std::string& reason);

    // The window has gone: the conversation ends with it.
    void WindowClosed(ConversationId id);
    // Ends a conversation and closes its window.
    void Remove(ConversationId id);
    void RemoveAll();

  private:
    Dispatcher& dispatcher_;
    ConversationWindows& windows_;
    ConversationId nextId_ = 1;
    std::map<ConversationId, Conversation> conversations_; // ordered: oldest first
};

} // namespace corvid
