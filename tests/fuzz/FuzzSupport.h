// What the fuzz targets that drive a protocol client share: the check that names itself, the
// store check, and quiet stand-ins for message boxes and conversation windows.
#pragma once

#include "contacts/CContactStore.h"
#include "core/CConversations.h"
#include "core/Dispatcher.h"
#include "core/Events.h"
#include "core/ItemKey.h"
#include "core/UserFeedback.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace corvid {

// Aborts naming the failed check, so that a reproducer's report says which one it was.
inline void Require(bool condition, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s:%d\n", file, line);
    std::abort();
}

// The record table, the node tables and the tree agree; every contact's key is the one its
// service derives from the record (AIM: the name, MSN: the passport address).
inline void CheckStore(const CContactStore& store) {
    std::size_t listed = 0;
    for (const auto& [key, record] : store.items()) {
        Require(record->key == key);
        if (record->service == ServiceKind::Aim)
            Require(key == MakeItemKey(ServiceKind::Aim, record->loginName.str()));
        if (record->service == ServiceKind::Msn)
            Require(key == MakeItemKey(ServiceKind::Msn, record->info.str()));
        if (!record->listed)
            continue;
        ++listed;
        auto node = store.treeItems().find(key);
        Require(node != store.treeItems().end() && node->second == record->treeItem);
        Require(store.Tree().Exists(record->treeItem));
        Require(store.KeyOfNode(record->treeItem) == key);
    }
    Require(listed == store.treeItems().size());
    Require(store.Tree().Size() == listed);
    for (TreeNodeId root : store.Tree().Roots())
        Require(!store.Tree().Children(root).empty()); // a contact or the placeholder
}

// Boxes are closed at once; questions are answered yes and no in turn.
struct QuietFeedback : UserFeedback {
    bool answer = false;
    void ShowMessage(const std::string&, const std::string&, MessageKind) override {}
    bool AskYesNo(const std::string&, const std::string&, DefaultAnswer) override {
        return answer = !answer;
    }
    void PlaySound(Sound) override {}
};

// A target for what the clients tell the main window: nothing is done with it.
struct DeafTarget : EventTarget {
    Dispatcher& dispatcher;
    const TargetId id;
    explicit DeafTarget(Dispatcher& owner) : dispatcher(owner), id(owner.addTarget(*this)) {}
    ~DeafTarget() override { dispatcher.removeTarget(id); }
    DeafTarget(const DeafTarget&) = delete;
    DeafTarget& operator=(const DeafTarget&) = delete;
    void handleEvent(Event, WParam, LParam) override {}
};

// Conversation windows that come up at once, one event target each. Every window checks that
// what it is told is about a conversation that is there and is its own; `onEvent` sees the rest.
class FuzzWindows : public ConversationWindows {
  public:
    using Handler = std::function<void(const Conversation&, Event, WParam)>;

    explicit FuzzWindows(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
    ~FuzzWindows() override {
        for (auto& [id, window] : windows_)
            dispatcher_.removeTarget(window->target);
    }
    FuzzWindows(const FuzzWindows&) = delete;
    FuzzWindows& operator=(const FuzzWindows&) = delete;

    // The conversations these windows belong to (made after the windows, as they take them).
    void Attach(const CConversations& conversations) { conversations_ = &conversations; }

    void Open(Conversation& conversation) override {
        // Never a second window for one conversation.
        Require(conversation.window == 0 && conversation.id != 0 &&
                windows_.count(conversation.id) == 0);
        auto window = std::make_unique<Window>(*this, conversation.id);
        window->target = dispatcher_.addTarget(*window);
        conversation.window = window->target;
        windows_[conversation.id] = std::move(window);
    }
    void Close(ConversationId id) override {
        auto it = windows_.find(id);
        if (it == windows_.end())
            return;
        dispatcher_.removeTarget(it->second->target);
        windows_.erase(it);
    }
    // The user closes the window; the caller ends the conversation as the program does.
    bool UserCloses(ConversationId id) {
        const bool open = windows_.count(id) != 0;
        Close(id);
        return open;
    }
    std::size_t OpenCount() const { return windows_.size(); }

    Handler onEvent;

  private:
    struct Window : EventTarget {
        FuzzWindows& owner;
        const ConversationId conversation;
        TargetId target = 0;
        Window(FuzzWindows& windows, ConversationId id) : owner(windows), conversation(id) {}
        void handleEvent(Event event, WParam wParam, LParam) override {
            Require(owner.conversations_ != nullptr);
            const Conversation* mine = owner.conversations_->Find(conversation);
            Require(mine && mine->window == target);
            if (event == UM_IM_ARRIVED)
                Require(wParam != 0);
            if (owner.onEvent)
                owner.onEvent(*mine, event, wParam);
        }
    };

    Dispatcher& dispatcher_;
    const CConversations* conversations_ = nullptr;
    std::map<ConversationId, std::unique_ptr<Window>> windows_;
};

} // namespace corvid
