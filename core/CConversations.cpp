#include "core/CConversations.h"

#include <algorithm>
#include <utility>

namespace corvid {

CConversations::CConversations(Dispatcher& dispatcher, ConversationWindows& windows)
    : dispatcher_(dispatcher), windows_(windows) {}

Conversation& CConversations::Start(ServiceKind service, const std::string& key,
                                    const std::string& name, const std::string& shownName) {
    const ConversationId id = nextId_++;
    Conversation& conversation = conversations_[id];
    conversation.id = id;
    conversation.service = service;
    conversation.contactKey = key;
    conversation.contactName = name;
    conversation.shownName = shownName.empty() ? name : shownName;
    return conversation;
}

Conversation& CConversations::With(ServiceKind service, const std::string& key,
                                   const std::string& name, const std::string& shownName,
                                   const std::function<bool(const Conversation&)>& fits) {
    for (auto& [id, conversation] : conversations_) {
        if (conversation.service != service || conversation.contactKey != key)
            continue;
        if (fits && !fits(conversation))
            continue;
        conversation.serviceLost = false;
        conversation.contactName = name;
        if (!shownName.empty())
            conversation.shownName = shownName;
        return conversation;
    }
    return Start(service, key, name, shownName);
}

Conversation* CConversations::Find(ConversationId id) {
    auto it = conversations_.find(id);
    return it == conversations_.end() ? nullptr : &it->second;
}

const Conversation* CConversations::Find(ConversationId id) const {
    auto it = conversations_.find(id);
    return it == conversations_.end() ? nullptr : &it->second;
}

Conversation* CConversations::FindBySwitchboard(std::uint64_t switchboard) {
    if (switchboard == 0)
        return nullptr;
    for (auto& [id, conversation] : conversations_)
        if (conversation.switchboard == switchboard)
            return &conversation;
    return nullptr;
}

std::vector<Conversation*> CConversations::WithContact(const std::string& key) {
    std::vector<Conversation*> out;
    for (auto& [id, conversation] : conversations_) {
        const auto& people = conversation.participants;
        if (conversation.contactKey == key ||
            std::find(people.begin(), people.end(), key) != people.end())
            out.push_back(&conversation);
    }
    return out;
}

std::vector<Conversation*> CConversations::OfService(ServiceKind service) {
    std::vector<Conversation*> out;
    for (auto& [id, conversation] : conversations_)
        if (conversation.service == service)
            out.push_back(&conversation);
    return out;
}

bool CConversations::ShowWindow(Conversation& conversation) {
    if (conversation.window != 0 && dispatcher_.alive(conversation.window))
        return true;
    conversation.window = 0;
    const ConversationId id = conversation.id;
    windows_.Open(conversation);
    // Making a window may run the event loop: look the conversation up again.
    Conversation* again = Find(id);
    return again && again->window != 0 && dispatcher_.alive(again->window);
}

bool CConversations::Deliver(Conversation& conversation, const IncomingMessage& message) {
    const ConversationId id = conversation.id;
    // Twice at most: a window that closes just as the message comes gives way to a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Conversation* current = Find(id);
        if (!current || !ShowWindow(*current))
            return false;
        current = Find(id);
        if (current &&
            dispatcher_.send(current->window, UM_IM_ARRIVED, reinterpret_cast<WParam>(&message)))
            return true;
    }
    return false;
}

bool CConversations::Tell(const Conversation& conversation, Event event, WParam wParam) {
    return conversation.window != 0 && dispatcher_.send(conversation.window, event, wParam);
}

void CConversations::GiveBackWaiting(ConversationId id, SendFailure failure,
                                     const std::string& reason) {
    Conversation* conversation = Find(id);
    if (!conversation || conversation->outgoing.empty())
        return;
    SendOutcome outcome;
    outcome.failure = failure;
    for (const std::string& piece : std::exchange(conversation->outgoing, {}))
        outcome.unsent += piece;
    outcome.reason = reason;
    Tell(*conversation, UM_SEND_RESULT, reinterpret_cast<WParam>(&outcome));
}

void CConversations::WindowClosed(ConversationId id) {
    conversations_.erase(id);
}

void CConversations::Remove(ConversationId id) {
    auto it = conversations_.find(id);
    if (it == conversations_.end())
        return;
    // The window goes first; it may still look at its conversation while it closes.
    if (it->second.window != 0)
        windows_.Close(id);
    conversations_.erase(id);
}

void CConversations::RemoveAll() {
    std::vector<ConversationId> ids;
    for (const auto& [id, conversation] : conversations_)
        ids.push_back(id);
    for (ConversationId id : ids)
        Remove(id);
}

} // namespace corvid
