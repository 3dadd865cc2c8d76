#include "contacts/CContactStore.h"

#include "core/ItemKey.h"
#include "core/Text.h"

#include <map>
#include <utility>
#include <vector>

namespace corvid {

namespace {
std::string Fit(std::string_view text) {
    return CutToWidth(text, CContactStore::kNameWidth);
}

bool IsContact(const ContactRecord& record) {
    return record.service != ServiceKind::Group;
}

std::string ContactKey(ServiceKind service, std::string_view name, std::string_view info) {
    return MakeItemKey(service, service == ServiceKind::Msn ? info : name);
}
} // namespace

CContactStore::CContactStore(StoreHost& host, const ServiceLinks& links,
                             std::filesystem::path dataFolder, StoreTexts texts)
    : host_(host), links_(links), texts_(std::move(texts)), file_(std::move(dataFolder)) {}

void CContactStore::ResetTree() {
    RemoveAll();
    const TreeNodeId anchor = PlaceGroup(Fit(texts_.defaultGroup));
    tree_.SetAnchor(anchor);
    PlaceGroup(Fit(texts_.offlineGroup));
}

TreeNodeId CContactStore::PlaceItem(ServiceKind service, StatusCode status, bool blocked,
                                    std::string_view name, std::string_view info) {
    if (service == ServiceKind::Group)
        return PlaceGroup(Fit(name));
    return PlaceContact(service, status, blocked, Fit(name), Fit(info));
}

ContactRecord& CContactStore::NewRecord(const std::string& key) {
    auto& slot = items_[key];
    slot = std::make_unique<ContactRecord>();
    slot->key = key;
    return *slot;
}

TreeNodeId CContactStore::PlaceGroup(const std::string& name) {
    if (KeyName(name).empty())
        return 0;
    const std::string key = MakeItemKey(ServiceKind::Group, name);
    if (items_.count(key))
        return 0;
    const TreeNodeId node = tree_.InsertRoot(name, TreeModel::kNoImage);
    ContactRecord& group = NewRecord(key);
    group.service = ServiceKind::Group;
    group.status = StatusCode::Group;
    group.displayName = KeyName(name);
    group.loginName = name;
    group.listed = true;
    group.treeItem = node;
    treeItems_[key] = node;
    keyOfNode_[node] = key;
    AddPlaceholder(node);
    tree_.SetExpanded(node, true);
    return node;
}

TreeNodeId CContactStore::PlaceContact(ServiceKind service, StatusCode status, bool blocked,
                                       const std::string& name, const std::string& info) {
    if (status < StatusCode::Offline)
        status = StatusCode::Offline;
    const std::string key = ContactKey(service, name, info);
    const TreeNodeId parent =
        TargetGroupNode(status == StatusCode::Offline ? texts_.offlineGroup : GroupOfContact(key));
    if (parent == 0)
        return 0;
    ContactRecord* record = Find(key);
    const bool wasListed = record && record->listed;
    const StatusCode oldStatus = record ? record->status : StatusCode::Offline;
    // A second placement replaces the row instead of adding another one.
    if (record && record->treeItem != 0)
        DropNode(*record);
    RemovePlaceholder(parent);

    std::string shown = name;
    if (record) {
        if (service == ServiceKind::Msn)
            shown = record->displayName;
        record->status = status;
        record->service = service;
        if (service == ServiceKind::Home)
            record->info = info;
    } else {
        record = &NewRecord(key);
        record->status = status;
        record->service = service;
        record->displayName = name;
        record->loginName = name;
        record->info = info;
        record->blocked = blocked;
    }
    record->listed = true;
    // An existing record keeps its own blocked flag, and the picture follows it.
    const int image = TreeModel::ContactImage(service, status, record->blocked);
    record->treeItem = InsertNode(key, parent, shown, image);

    if (!wasListed)
        host_.ContactListed(*record);
    else if (oldStatus == StatusCode::Offline && status > StatusCode::Offline)
        host_.ContactOnline(*record);
    else if (oldStatus > StatusCode::Offline && status == StatusCode::Offline)
        host_.ContactOffline(*record);
    return record->treeItem;
}

TreeNodeId CContactStore::InsertNode(const std::string& key, TreeNodeId parent,
                                     const std::string& text, int image) {
    const TreeNodeId node = tree_.InsertChild(parent, text, image);
    treeItems_[key] = node;
    keyOfNode_[node] = key;
    return node;
}

void CContactStore::DropNode(ContactRecord& record) {
    const TreeNodeId node = record.treeItem;
    if (node == 0)
        return;
    const TreeNodeId parent = tree_.Parent(node);
    tree_.Remove(node);
    treeItems_.erase(record.key);
    keyOfNode_.erase(node);
    record.treeItem = 0;
    if (parent != 0 && tree_.Children(parent).empty())
        AddPlaceholder(parent);
}

void CContactStore::Unlist(ContactRecord& record) {
    DropNode(record);
    if (!record.listed)
        return;
    record.listed = false;
    host_.ContactUnlisted(record);
}

std::string CContactStore::PlaceholderKey(TreeNodeId groupNode) const {
    const ContactRecord* group = Find(KeyOfNode(groupNode));
    if (!group)
        return {};
    return MakePlaceholderKey(texts_.placeholder, group->displayName.str());
}

void CContactStore::AddPlaceholder(TreeNodeId groupNode) {
    const std::string key = PlaceholderKey(groupNode);
    if (key.empty() || items_.count(key))
        return;
    ContactRecord& placeholder = NewRecord(key);
    placeholder.service = ServiceKind::Group;
    placeholder.placeholder = true;
    placeholder.displayName = Fit(texts_.placeholder);
    placeholder.loginName = Fit(texts_.placeholder);
    placeholder.listed = true;
    placeholder.treeItem =
        InsertNode(key, groupNode, placeholder.displayName, TreeModel::kPlaceholderImage);
}

void CContactStore::RemovePlaceholder(TreeNodeId groupNode) {
    const std::string key = PlaceholderKey(groupNode);
    if (!key.empty())
        RemoveItem(key);
}

void CContactStore::RemoveItem(const std::string& key) {
    auto it = items_.find(key);
    if (it == items_.end())
        return;
    ContactRecord& record = *it->second;
    if (record.placeholder) {
        // No refill: a placeholder leaves only to make room for a contact.
        tree_.Remove(record.treeItem);
        treeItems_.erase(key);
        keyOfNode_.erase(record.treeItem);
    } else if (IsContact(record)) {
        Unlist(record);
        // The record goes: a conversation window must not outlive it (it would hold on to
        // the contact and keep a re-added contact from getting a window of its own).
        host_.CloseConversation(record);
    } else {
        RemoveGroup(record);
    }
    items_.erase(key);
}

void CContactStore::RemoveGroup(ContactRecord& group) {
    const TreeNodeId node = group.treeItem;
    const TreeNodeId fallback = TargetGroupNode(texts_.defaultGroup);
    const std::vector<TreeNodeId> children = tree_.Children(node);
    for (TreeNodeId child : children) {
        ContactRecord* record = Find(KeyOfNode(child));
        if (!record)
            continue;
        if (record->placeholder) {
            RemoveItem(record->key);
        } else if (fallback != 0 && fallback != node) {
            MoveNode(*record, texts_.defaultGroup);
        } else {
            Unlist(*record);
        }
    }
    // Emptying the group gave it a placeholder again.
    RemovePlaceholder(node);
    tree_.Remove(node);
    treeItems_.erase(group.key);
    keyOfNode_.erase(node);
    knownGroups_.erase(group.displayName);
}

void CContactStore::MoveNode(ContactRecord& record, const std::string& groupName) {
    const TreeNodeId target = TargetGroupNode(groupName);
    if (target == 0 || record.treeItem == 0 || tree_.Parent(record.treeItem) == target)
        return;
    const std::string text = tree_.Text(record.treeItem);
    const int image = tree_.Image(record.treeItem);
    DropNode(record);
    RemovePlaceholder(target);
    record.treeItem = InsertNode(record.key, target, text, image);
}

bool CContactStore::IsOfflineGroup(std::string_view groupName) const {
    return KeyName(groupName) == KeyName(texts_.offlineGroup);
}

bool CContactStore::IsDefaultGroup(std::string_view groupName) const {
    return KeyName(groupName) == KeyName(texts_.defaultGroup);
}

void CContactStore::MoveContactToGroup(const std::string& groupName, const std::string& key) {
    // Parking a contact in the offline group keeps its membership.
    if (!IsOfflineGroup(groupName))
        groupOf_[key] = Fit(groupName);
    ContactRecord* record = Find(key);
    if (record && IsContact(*record) && record->listed)
        MoveNode(*record, groupName);
}

std::string CContactStore::GroupOfContact(const std::string& key) const {
    auto it = groupOf_.find(key);
    if (it == groupOf_.end() || it->second.empty())
        return texts_.defaultGroup;
    return it->second;
}

TreeNodeId CContactStore::GroupNode(std::string_view groupName) const {
    auto it = treeItems_.find(MakeItemKey(ServiceKind::Group, groupName));
    return it == treeItems_.end() ? 0 : it->second;
}

TreeNodeId CContactStore::TargetGroupNode(std::string_view groupName) const {
    const TreeNodeId node = GroupNode(groupName);
    return node != 0 ? node : GroupNode(texts_.defaultGroup);
}

std::string CContactStore::KeyOfNode(TreeNodeId node) const {
    auto it = keyOfNode_.find(node);
    return it == keyOfNode_.end() ? std::string() : it->second;
}

ContactRecord* CContactStore::Find(const std::string& key) {
    auto it = items_.find(key);
    return it == items_.end() ? nullptr : it->second.get();
}

const ContactRecord* CContactStore::Find(const std::string& key) const {
    auto it = items_.find(key);
    return it == items_.end() ? nullptr : it->second.get();
}

void CContactStore::TellConversation(const ContactRecord& record) {
    host_.TellConversation(record);
}

bool CContactStore::UpdateContact(const std::string& key, StatusCode status, bool blocked) {
    ContactRecord* record = Find(key);
    if (!record || !IsContact(*record))
        return false;
    if (status < StatusCode::Offline)
        status = StatusCode::Keep;
    const bool blockChanged = record->blocked != blocked;
    if (!record->listed) {
        if (status != StatusCode::Keep)
            record->status = status;
        record->blocked = blocked;
        TellConversation(*record);
        return true;
    }
    if (record->treeItem == 0)
        return false;
    const StatusCode old = record->status;
    const bool wentOffline = status == StatusCode::Offline && old > StatusCode::Offline;
    const bool cameOnline = status > StatusCode::Offline && old == StatusCode::Offline;
    if (wentOffline)
        MoveNode(*record, texts_.offlineGroup);
    if (cameOnline)
        MoveNode(*record, GroupOfContact(key));
    if (status != StatusCode::Keep)
        record->status = status;
    record->blocked = blocked;
    tree_.SetImage(record->treeItem,
                   TreeModel::ContactImage(record->service, record->status, blocked));
    if (wentOffline)
        host_.ContactOffline(*record);
    if (cameOnline)
        host_.ContactOnline(*record);
    TellConversation(*record);
    if (blockChanged)
        host_.BlockChanged(*record);
    return true;
}

ContactRecord* CContactStore::AddOrUpdateContact(ServiceKind service, StatusCode status,
                                                 bool blocked, std::string_view name,
                                                 std::string_view info) {
    if (service == ServiceKind::Group)
        return nullptr;
    const std::string key = ContactKey(service, Fit(name), Fit(info));
    ContactRecord* record = Find(key);
    if (record && record->listed) {
        if (service == ServiceKind::Home)
            record->info = Fit(info);
        UpdateContact(key, status, record->blocked || blocked);
        return record;
    }
    const bool wasBlocked = record && record->blocked;
    if (PlaceItem(service, status, blocked, name, info) == 0)
        return nullptr;
    record = Find(key);
    if (wasBlocked)
        TellConversation(*record);
    return record;
}

ContactRecord& CContactStore::AddUnlisted(ServiceKind service, StatusCode status, bool blocked,
                                          std::string_view name, std::string_view info) {
    const std::string key = ContactKey(service, Fit(name), Fit(info));
    if (ContactRecord* existing = Find(key))
        return *existing;
    ContactRecord& record = NewRecord(key);
    record.service = service;
    record.status = status < StatusCode::Offline ? StatusCode::Offline : status;
    record.blocked = blocked;
    record.displayName = Fit(name);
    record.loginName = Fit(name);
    record.info = Fit(info);
    return record;
}

bool CContactStore::SetBlocked(const std::string& key, bool blocked) {
    return UpdateContact(key, StatusCode::Keep, blocked);
}

bool CContactStore::RenameContact(const std::string& key, std::string_view displayName) {
    ContactRecord* record = Find(key);
    if (!record || !IsContact(*record))
        return false;
    record->displayName = Fit(displayName);
    if (record->treeItem == 0 || tree_.Text(record->treeItem) == record->displayName.str())
        return true;
    const TreeNodeId parent = tree_.Parent(record->treeItem);
    const int image = tree_.Image(record->treeItem);
    tree_.Remove(record->treeItem);
    keyOfNode_.erase(record->treeItem);
    record->treeItem = InsertNode(key, parent, record->displayName, image);
    return true;
}

void CContactStore::RemoveService(ServiceKind service) {
    if (service == ServiceKind::Group)
        return;
    std::vector<std::string> keys;
    for (const auto& [key, record] : items_)
        if (record->service == service)
            keys.push_back(key);
    for (const std::string& key : keys) {
        ContactRecord& record = *items_.at(key);
        Unlist(record);
        host_.CloseConversation(record);
        items_.erase(key);
    }
}

void CContactStore::RemoveAll() {
    for (auto& [key, record] : items_) {
        if (!IsContact(*record))
            continue;
        if (record->listed) {
            record->listed = false;
            host_.ContactUnlisted(*record);
        }
        host_.CloseConversation(*record);
    }
    items_.clear();
    treeItems_.clear();
    keyOfNode_.clear();
    groupOf_.clear();
    knownGroups_.clear();
    tree_.Clear();
}

void CContactStore::SetGroupOf(const std::string& key, std::string_view groupName) {
    groupOf_[key] = Fit(groupName);
}

bool CContactStore::IsKnownGroup(std::string_view groupName) const {
    return knownGroups_.count(KeyName(groupName)) != 0;
}

void CContactStore::AddKnownGroup(std::string_view groupName) {
    knownGroups_[KeyName(Fit(groupName))] = true;
}

void CContactStore::ParseContactConfig(std::string_view text) {
    std::string current;
    for (const std::string& line : SplitFields(text, "\r\n")) {
        const std::vector<std::string> words = SplitFields(line, " ");
        if (words.empty())
            continue;
        if (words[0] == "g") {
            const std::string name = Fit(JoinFields(words, 1, " "));
            // A nameless group, or members parked in the offline group, mean no membership.
            if (KeyName(name).empty() || IsOfflineGroup(name)) {
                current.clear();
                continue;
            }
            if (!IsDefaultGroup(name) && !IsKnownGroup(name))
                AddKnownGroup(name);
            current = name;
            PlaceGroup(name);
        } else if (words[0] == "b" && !current.empty()) {
            const std::string buddy = Fit(JoinFields(words, 1, " "));
            groupOf_[MakeItemKey(ServiceKind::Home, buddy)] = current;
        }
    }
}

std::string CContactStore::BuildContactConfig() {
    // Names go on lines of their own: a line end inside one would forge further lines.
    const auto line = [](std::string_view tag, std::string_view name) {
        return std::string(tag) + WithoutControls(name) + "\r\n";
    };
    // Home contacts with a row, in key order so that the text is the same on every run.
    std::map<std::string, const ContactRecord*> contacts;
    std::map<std::string, const ContactRecord*> groups;
    for (const auto& [key, record] : items_) {
        if (record->service == ServiceKind::Home && record->listed)
            contacts.emplace(key, record.get());
        else if (record->service == ServiceKind::Group && !record->placeholder)
            groups.emplace(key, record.get());
    }
    std::vector<std::string> order{KeyName(texts_.defaultGroup)};
    std::unordered_map<std::string, std::pair<std::string, std::string>> written{
        {order.front(), {texts_.defaultGroup, {}}}}; // folded name -> (name, "b" lines)
    for (const auto& [key, record] : contacts) {
        const std::string group = GroupOfContact(key);
        auto [it, added] = written.try_emplace(KeyName(group), group, std::string());
        if (added)
            order.push_back(it->first);
        it->second.second += line("b ", record->displayName.str());
    }
    std::string text;
    for (const std::string& folded : order) {
        const auto& [name, buddies] = written.at(folded);
        text += line("g ", name) + buddies;
    }
    for (const auto& [key, group] : groups) {
        const std::string folded = KeyName(group->displayName.str());
        if (IsOfflineGroup(folded) || written.count(folded))
            continue;
        written.try_emplace(folded);
        text += line("g ", group->loginName.str());
    }
    if (links_.home)
        links_.home->SendLongLine("SETCONFIG:" +
                                  ReplaceAll(corvid::RemoveAll(text, "*|"), "\r\n", "*|"));
    return text;
}

void CContactStore::ReceiveHomeConfig(std::string_view text) {
    const std::string config = ReplaceAll(text, "*|", "\r\n");
    SaveContactFile(config);
    ParseContactConfig(config);
}

} // namespace corvid
