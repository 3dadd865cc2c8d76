// What the fuzz targets that drive a protocol client share: the check that names itself, the
// store check, and quiet stand-ins for message boxes and conversation windows.
#pragma once

#include "contacts/CContactStore.h"
#include "core/ConversationOpener.h"
#include "core/Dispatcher.h"
#include "core/ItemKey.h"
#include "core/UserFeedback.h"

#include <cstdio>
#include <cstdlib>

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

// One window stands for every conversation: it is ready as soon as it is asked for.
struct OneWindow : EventTarget, ConversationOpener {
    TargetId id = 0;
    explicit OneWindow(Dispatcher& dispatcher) : id(dispatcher.addTarget(*this)) {}
    void handleEvent(Event, WParam, LParam) override {}
    void OpenConversation(ContactRecord& record) override {
        record.conversation = id;
        record.conversationReady = true;
    }
};

} // namespace corvid
