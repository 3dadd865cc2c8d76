#include "contacts/CContactOperations.h"

#include "core/ItemKey.h"
#include "core/Text.h"
#include "format/UrlCoding.h"

#include <algorithm>
#include <vector>

namespace corvid {

namespace {
const char kAimInfo[] = "AOL";
constexpr std::string_view kInvalidGroupName =
    "A group name cannot contain \"~\", \"*|\", \"::\" or control characters.";

// The home server splits its lines at these; removal repeats until none is left, so that
// removing one cannot join two halves into another.
std::string CleanHomeName(std::string_view name) {
    std::string out = WithoutControls(name);
    for (;;) {
        std::string next = RemoveAll(RemoveAll(RemoveAll(out, "~"), "*|"), "::");
        if (next == out)
            return out;
        out = std::move(next);
    }
}

// A passport address is one word: a blank or line end would add arguments or commands.
std::string MsnAddress(std::string_view text) {
    std::string out;
    for (char c : ToLower(text))
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F)
            out += c;
    return out;
}

std::string Words(std::initializer_list<std::string_view> words) {
    std::string out;
    for (std::string_view word : words) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}
} // namespace

void CContactOperations::ShowError(const std::string& text) {
    store_.Host().ShowMessage(text, store_.Texts().title, MessageKind::Error);
}

std::string CContactOperations::MovedToText(const ContactRecord& contact,
                                            const ContactRecord& group) const {
    return contact.displayName.str() + " " + store_.Texts().movedTo + " " + group.displayName.str();
}

void CContactOperations::SaveGroupLayout() {
    store_.MakeDataFolder();
    store_.SaveContactFile(store_.BuildContactConfig());
}

const ContactRecord* CContactOperations::GroupRecord(const std::string& groupKey) const {
    const ContactRecord* group = store_.Find(groupKey);
    if (!group || group->service != ServiceKind::Group || group->placeholder)
        return nullptr;
    return group;
}

AddContactResult CContactOperations::AddContact(std::string_view typed, ServiceKind service) {
    const std::string name = Trim(typed);
    if (name.empty()) {
        ShowError(store_.Texts().emptyText);
        return AddContactResult::EmptyName;
    }
    const ServiceLinks& links = store_.Links();
    switch (service) {
    case ServiceKind::Home: {
        if (!links.home)
            return AddContactResult::NotSignedIn;
        const std::string clean = CleanHomeName(name);
        if (clean.empty())
            break;
        links.home->SendLine("ADD:" + clean);
        return AddContactResult::Sent;
    }
    case ServiceKind::Msn: {
        if (!links.msn)
            return AddContactResult::NotSignedIn;
        const std::string address = MsnAddress(name);
        if (address.empty())
            break;
        // The address doubles as the friendly name; group 0.
        links.msn->SendNow(
            Words({"ADD", links.msn->NextTransactionId(), "FL", address, address, "0"}));
        return AddContactResult::Sent;
    }
    case ServiceKind::Aim: {
        if (!links.aim)
            return AddContactResult::NotSignedIn;
        const std::string clean = WithoutControls(name);
        // A buddy listed already keeps the presence the server told: it is not told again.
        const ContactRecord* listed = store_.Find(MakeItemKey(ServiceKind::Aim, clean));
        const StatusCode status =
            listed && listed->listed ? listed->status : StatusCode::Offline;
        store_.PlaceItem(ServiceKind::Aim, status, false, clean, kAimInfo);
        links.aim->SendConfig();
        return AddContactResult::Sent;
    }
    case ServiceKind::Group:
        return AddContactResult::NotSignedIn;
    }
    // Nothing but separators was typed.
    ShowError(store_.Texts().emptyText);
    return AddContactResult::EmptyName;
}

bool CContactOperations::DeleteContact(const std::string& key) {
    const ContactRecord* contact = store_.Find(key);
    if (!contact || contact->service == ServiceKind::Group)
        return false;
    const ServiceLinks& links = store_.Links();
    switch (contact->service) {
    case ServiceKind::Home:
        // The row goes when the server confirms.
        return links.home &&
               links.home->SendLine("REM:" + WithoutControls(contact->loginName.str()));
    case ServiceKind::Msn: {
        if (!links.msn)
            return false;
        std::string groupId;
        auto group = store_.groupOf().find(key);
        if (group != store_.groupOf().end())
            groupId = links.msn->GroupId(KeyName(group->second));
        links.msn->SendNow(
            Words({"REM", links.msn->NextTransactionId(), "FL", MsnAddress(contact->info.str()),
                   groupId.empty() ? "0" : groupId}));
        return true;
    }
    case ServiceKind::Aim:
        if (!links.aim)
            return false;
        store_.RemoveItem(key);
        links.aim->SendConfig();
        return true;
    case ServiceKind::Group:
        break;
    }
    return false;
}

bool CContactOperations::ToggleBlock(const std::string& key) {
    ContactRecord* contact = store_.Find(key);
    if (!contact || contact->service == ServiceKind::Group)
        return false;
    const ServiceLinks& links = store_.Links();
    switch (contact->service) {
    case ServiceKind::Home:
        if (!links.home)
            return false;
        if (contact->blocked)
            links.home->SendLine("REMB:" + WithoutControls(contact->loginName.str()));
        else
            links.home->SendLine("ADDB:" + CleanHomeName(contact->loginName.str()));
        return store_.SetBlocked(key, !contact->blocked);
    case ServiceKind::Msn: {
        if (!links.msn)
            return false;
        MsnCommands& msn = *links.msn;
        const std::string address = MsnAddress(contact->info.str());
        // Off one list and onto the other; the picture changes when the server confirms.
        const std::string from = contact->blocked ? "BL" : "AL";
        const std::string to = contact->blocked ? "AL" : "BL";
        const char fromMark = contact->blocked ? 'd' : 'p';
        const bool onOtherList = contact->listMark == fromMark;
        contact->blocked = !contact->blocked;
        contact->listMark = contact->blocked ? 'd' : 'p';
        if (onOtherList) {
            msn.SendNow(Words({"REM", msn.NextTransactionId(), from, address}));
            msn.QueuePending(Words({"ADD", msn.NextTransactionId(), to, address, address}));
        } else {
            msn.SendNow(Words({"ADD", msn.NextTransactionId(), to, address, address}));
        }
        store_.Host().BlockChanged(*contact);
        return true;
    }
    case ServiceKind::Aim:
        if (!links.aim)
            return false;
        contact->listMark = contact->blocked ? ' ' : 'd';
        store_.SetBlocked(key, !contact->blocked);
        links.aim->SendConfig();
        return true;
    case ServiceKind::Group:
        break;
    }
    return false;
}

CreateGroupResult CContactOperations::CreateGroup(std::string_view typed) {
    const std::string name = CutToWidth(Trim(typed), CContactStore::kNameWidth);
    if (name.empty()) {
        ShowError(store_.Texts().emptyText);
        return CreateGroupResult::EmptyName;
    }
    if (store_.Find(MakeItemKey(ServiceKind::Group, name))) {
        ShowError(store_.Texts().groupExists);
        return CreateGroupResult::Duplicate;
    }
    // The home server's layout lines would change such a name behind the user's back.
    if (CleanHomeName(name) != name) {
        ShowError(std::string(kInvalidGroupName));
        return CreateGroupResult::InvalidName;
    }
    store_.AddKnownGroup(name);
    store_.PlaceItem(ServiceKind::Group, StatusCode::Group, false, name, "");
    SaveGroupLayout();
    const ServiceLinks& links = store_.Links();
    if (links.aim)
        links.aim->SendConfig();
    if (links.msn && links.msn->GroupId(KeyName(name)).empty())
        links.msn->SendNow(Words({"ADG", links.msn->NextTransactionId(), UrlEncode(name), "0"}));
    return CreateGroupResult::Created;
}

void CContactOperations::QueueMsnMove(MsnCommands& msn, const ContactRecord& contact,
                                      const std::string& groupName, bool& adgQueued) {
    const std::string address = MsnAddress(contact.info.str());
    const std::string target = KeyName(groupName);
    const std::string targetId = msn.GroupId(target);
    std::string oldId;
    auto old = store_.groupOf().find(contact.key);
    if (old != store_.groupOf().end())
        oldId = msn.GroupId(KeyName(old->second));
    if (targetId.empty() && !adgQueued) {
        msn.QueuePending(Words({"ADG", msn.NextTransactionId(), UrlEncode(groupName), "0"}));
        adgQueued = true;
    }
    msn.ExpectMove(address);
    msn.QueuePending(
        Words({"REM", msn.NextTransactionId(), "FL", address, oldId.empty() ? "0" : oldId}));
    if (targetId.empty())
        // The id of the new group is appended once the server has given it.
        msn.QueueWaitingAdd(target,
                            Words({"ADD", msn.NextTransactionId(), "FL", address, address}) + " ");
    else
        msn.QueuePending(Words({"ADD", msn.NextTransactionId(), "FL", address, address, targetId}));
}

bool CContactOperations::DropContact(const std::string& contactKey, const std::string& groupKey) {
    const ContactRecord* contact = store_.Find(contactKey);
    const ContactRecord* group = GroupRecord(groupKey);
    // The offline group holds contacts by their status, never by choice.
    if (!contact || contact->service == ServiceKind::Group || !group ||
        store_.IsOfflineGroup(group->displayName.str()))
        return false;
    const ServiceLinks& links = store_.Links();
    const bool online = contact->status > StatusCode::Offline;
    // The notice comes last: its box runs a nested event loop in which the session may end
    // and these records go.
    const std::string movedTo = online ? std::string() : MovedToText(*contact, *group);
    switch (contact->service) {
    case ServiceKind::Home:
    case ServiceKind::Aim:
        if (contact->service == ServiceKind::Aim && !links.aim)
            return false;
        if (online)
            store_.MoveContactToGroup(group->loginName, contactKey);
        else // the row stays in the offline group until the contact comes online
            store_.SetGroupOf(contactKey, group->displayName.str());
        if (contact->service == ServiceKind::Home)
            SaveGroupLayout();
        else
            links.aim->SendConfig();
        break;
    case ServiceKind::Msn: {
        if (!links.msn)
            return false;
        bool adgQueued = false;
        QueueMsnMove(*links.msn, *contact, group->loginName, adgQueued);
        // One command now; the rest follow the server's replies.
        links.msn->Flush();
        break;
    }
    case ServiceKind::Group:
        return false;
    }
    if (!movedTo.empty())
        store_.Host().ShowMessage(movedTo, store_.Texts().title, MessageKind::Notice);
    return true;
}

bool CContactOperations::DeleteGroup(const std::string& groupKey) {
    const ContactRecord* group = GroupRecord(groupKey);
    if (!group || store_.IsDefaultGroup(group->displayName.str()) ||
        store_.IsOfflineGroup(group->displayName.str()))
        return false;
    const std::string deleted = group->displayName;
    const std::string& defaultGroup = store_.Texts().defaultGroup;
    MsnCommands* msn = store_.Links().msn;

    std::vector<std::string> members;
    for (const auto& [key, name] : store_.groupOf())
        if (KeyName(name) == deleted)
            members.push_back(key);
    std::sort(members.begin(), members.end());

    bool adgQueued = false;
    bool queued = false;
    for (const std::string& key : members) {
        const ContactRecord* contact = store_.Find(key);
        if (contact && contact->service != ServiceKind::Group) {
            // Before the membership changes: the MSN move starts from the old group's id.
            if (contact->service == ServiceKind::Msn && msn) {
                QueueMsnMove(*msn, *contact, defaultGroup, adgQueued);
                queued = true;
            }
            if (contact->status > StatusCode::Offline)
                store_.MoveContactToGroup(defaultGroup, key);
        }
        // Also members without a record, so that the group does not come back with them.
        store_.SetGroupOf(key, defaultGroup);
    }
    if (msn) {
        const std::string id = msn->GroupId(deleted);
        if (!id.empty()) {
            msn->SetFinalCommand(Words({"RMG", msn->NextTransactionId(), id}));
            queued = true;
        }
        if (queued)
            msn->Flush();
    }
    store_.RemoveItem(groupKey);
    SaveGroupLayout();
    if (AimCommands* aim = store_.Links().aim)
        aim->SendConfig();
    return true;
}

} // namespace corvid
