#include "core/BuddyListRules.h"

#include "contacts/CContactStore.h"
#include "core/SchemeUrl.h"
#include "core/Text.h"

#include <algorithm>

namespace corvid {

int StatusMenuSlot(MyStatus status) {
    // Slots 29 to 35 hold the status texts in their own order, not the menu's.
    static constexpr int kSlots[kMyStatusCount] = {29, 33, 32, 31, 34, 35, 30};
    const int index = std::clamp(static_cast<int>(status), 0, kMyStatusCount - 1);
    return kSlots[index];
}

MenuEnabling MenusFor(UiState state, bool aimSignedIn, bool msnSignedIn, bool serviceDown) {
    MenuEnabling menus;
    switch (state) {
    case UiState::SignedOut:
        menus.signInAs = true;
        menus.signIn = true;
        break;
    case UiState::SigningIn:
        menus.cancelSignIn = true;
        break;
    case UiState::SignedIn:
        menus.myStatus = true;
        menus.signOut = true;
        menus.signIn = serviceDown;
        menus.contactEntries = true;
        menus.joinAimChat = aimSignedIn;
        menus.hotmailInbox = msnSignedIn;
        break;
    }
    return menus;
}

ContactMenu ContactMenuFor(const ContactRecord& record, const CTextTable& texts) {
    ContactMenu menu;
    const bool online = record.status > StatusCode::Offline;
    menu.sendEnabled = online;
    menu.emailEnabled = record.service != ServiceKind::Aim;
    menu.emailCaption = texts.Text(61);
    if (menu.emailEnabled)
        menu.emailCaption += " (" + record.info.str() + ")";
    menu.meetingEnabled = record.service == ServiceKind::Home && online;
    menu.blockChecked = record.blocked;
    return menu;
}

bool CanDeleteGroup(const CContactStore& store, const ContactRecord& group) {
    return group.service == ServiceKind::Group && !group.placeholder &&
           !store.IsDefaultGroup(group.displayName.str()) &&
           !store.IsOfflineGroup(group.displayName.str());
}

bool CanOpenConversation(const ContactRecord& record) {
    return record.service != ServiceKind::Group && !record.placeholder && record.listed &&
           record.status > StatusCode::Offline;
}

ContactRecord* DoubleClickTarget(CContactStore& store, TreeNodeId node) {
    const TreeModel& tree = store.Tree();
    if (!tree.Exists(node))
        return nullptr;
    const std::string text = tree.Text(node);
    if (tree.Parent(node) == 0 && (store.IsDefaultGroup(text) || store.IsOfflineGroup(text)))
        return nullptr;
    const TreeNodeId parent = tree.Parent(node);
    if (parent != 0 && store.IsOfflineGroup(tree.Text(parent)))
        return nullptr;
    const std::string key = store.KeyOfNode(node);
    if (key.empty())
        return nullptr;
    ContactRecord* record = store.Find(key);
    if (!record || record->placeholder || record->displayName == store.Texts().placeholder)
        return nullptr;
    return CanOpenConversation(*record) ? record : nullptr;
}

int ContactMenuIds::FirstId(ContactSubmenu menu) {
    static constexpr int kFirst[kContactSubmenuCount] = {20000, 22500, 25000, 27500};
    return kFirst[static_cast<int>(menu)];
}

int ContactMenuIds::LastId(ContactSubmenu menu) {
    static constexpr int kLast[kContactSubmenuCount] = {22449, 24999, 27499, 29999};
    return kLast[static_cast<int>(menu)];
}

std::optional<ContactSubmenu> ContactMenuIds::MenuOf(int id) {
    for (int i = 0; i < kContactSubmenuCount; ++i) {
        const auto menu = static_cast<ContactSubmenu>(i);
        if (id >= FirstId(menu) && id <= LastId(menu))
            return menu;
    }
    return std::nullopt;
}

int ContactMenuIds::Assign(ContactSubmenu menu, const std::string& key) {
    Table& table = TableOf(menu);
    if (auto it = table.ids.find(key); it != table.ids.end())
        return it->second;
    int id = 0;
    if (!table.freed.empty()) {
        id = table.freed.back();
        table.freed.pop_back();
    } else if (FirstId(menu) + table.next <= LastId(menu)) {
        id = FirstId(menu) + table.next++;
    } else {
        return 0; // more contacts than the range holds: this one gets no entry
    }
    const auto placed = table.ids.emplace(key, id).first;
    const auto slot = static_cast<std::size_t>(id - FirstId(menu));
    if (table.keys.size() <= slot)
        table.keys.resize(slot + 1, nullptr);
    table.keys[slot] = &placed->first;
    return id;
}

int ContactMenuIds::Release(ContactSubmenu menu, const std::string& key) {
    Table& table = TableOf(menu);
    auto it = table.ids.find(key);
    if (it == table.ids.end())
        return 0;
    const int id = it->second;
    table.keys[static_cast<std::size_t>(id - FirstId(menu))] = nullptr;
    table.ids.erase(it);
    table.freed.push_back(id);
    return id;
}

int ContactMenuIds::IdOf(ContactSubmenu menu, const std::string& key) const {
    const Table& table = TableOf(menu);
    auto it = table.ids.find(key);
    return it == table.ids.end() ? 0 : it->second;
}

std::string ContactMenuIds::KeyOf(int id) const {
    const std::optional<ContactSubmenu> menu = MenuOf(id);
    if (!menu)
        return {};
    const Table& table = TableOf(*menu);
    const auto slot = static_cast<std::size_t>(id - FirstId(*menu));
    return slot < table.keys.size() && table.keys[slot] ? *table.keys[slot] : std::string();
}

void ContactMenuIds::Clear() {
    for (Table& table : tables_)
        table = Table{};
}

StatusPicture StatusPictureFor(MyStatus status) {
    if (status == MyStatus::Online)
        return StatusPicture::Online;
    if (status == MyStatus::AppearOffline)
        return StatusPicture::Offline;
    return StatusPicture::Busy;
}

std::string_view StatusPictureFile(StatusPicture picture) {
    switch (picture) {
    case StatusPicture::Online:
        return "online.bmp";
    case StatusPicture::Offline:
        return "offline.bmp";
    case StatusPicture::Busy:
        return "busy.bmp";
    }
    return "offline.bmp";
}

std::string SigningInText(std::string_view text, unsigned tick) {
    return std::string(text) + std::string(tick % 6, '.');
}

bool IsSafeContactName(std::string_view name) {
    if (name.empty() || name.size() > 254 || Trim(name) != name)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == ':' || c == '~' || c == '|' || c == '*')
            return false;
    return true;
}

std::optional<std::string> HandedOverName(std::string_view argument, std::string_view word) {
    std::optional<std::string> name = SchemeUrlName(argument, word);
    if (!name || !IsSafeContactName(*name))
        return std::nullopt;
    return name;
}

} // namespace corvid
