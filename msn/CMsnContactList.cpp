#include "msn/CMsnContactList.h"

#include "core/ItemKey.h"
#include "core/Text.h"
#include "msn/MsnWire.h"

namespace corvid {

namespace {
std::string Key(const std::string& address) {
    return MakeItemKey(ServiceKind::Msn, address);
}
} // namespace

CMsnContactList::CMsnContactList(CContactStore& store, UserFeedback& feedback,
                                 MsnCommands& commands)
    : store_(store), feedback_(feedback), commands_(commands) {}

std::string CMsnContactList::GroupId(const std::string& groupLowerName) const {
    auto it = idByName_.find(groupLowerName);
    return it == idByName_.end() ? std::string() : it->second;
}

std::string CMsnContactList::GroupName(const std::string& id) const {
    auto it = nameById_.find(id);
    return it == nameById_.end() ? std::string() : it->second;
}

std::string CMsnContactList::ShownGroupName(const std::string& rawName) const {
    std::string name = CutToWidth(Trim(DecodeMsnName(rawName)), CContactStore::kNameWidth);
    // Contacts of a group named like the offline group would show there while online.
    if (name == "~" || store_.IsOfflineGroup(name))
        return store_.Texts().defaultGroup;
    return name;
}

void CMsnContactList::OnGroup(const std::string& id, const std::string& rawName) {
    const std::string name = ShownGroupName(rawName);
    if (!name.empty()) {
        if (!store_.IsDefaultGroup(name) && !store_.IsKnownGroup(name)) {
            store_.AddKnownGroup(name);
            store_.PlaceItem(ServiceKind::Group, StatusCode::Group, false, name, "");
        }
        idByName_[KeyName(name)] = id;
        nameById_[id] = name;
    }
    commands_.Flush();
}

void CMsnContactList::OnLsg(const Fields& fields) {
    if (fields.size() < 3)
        return;
    OnGroup(fields[1], fields[2]);
}

void CMsnContactList::OnAdg(const Fields& fields) {
    if (fields.size() < 5)
        return;
    OnGroup(fields[4], fields[3]);
}

void CMsnContactList::OnLst(const Fields& fields) {
    if (fields.size() < 4)
        return;
    const std::string address = NormalizeMsnAddress(fields[1]);
    if (address.empty())
        return;
    const long long bits = DecimalValue(fields[3]);
    if (bits & kMsnForwardList)
        ForwardList(address, fields[2], fields.size() >= 5 ? fields[4] : "0");
    if (bits & kMsnAllowList)
        AllowList(address, fields[2]);
    if (bits & kMsnBlockList)
        BlockList(address, fields[2]);
}

void CMsnContactList::ForwardList(const std::string& address, const std::string& rawName,
                                  const std::string& groupIds) {
    std::vector<std::string> ids = SplitFields(groupIds, ",");
    if (ids.empty())
        ids.push_back("0");
    // One group per contact: the first stays, the server forgets the others.
    for (std::size_t i = 1; i < ids.size(); ++i)
        commands_.QueuePending("REM " + commands_.NextTransactionId() + " FL " + address + " " +
                               ids[i]);
    const std::string key = Key(address);
    const std::string group = GroupName(ids[0]);
    const ContactRecord* record = store_.Find(key);
    // The second half of a move: the row goes to its new group, the record stays as it is.
    if (moving_.erase(address) && record && record->listed && !group.empty()) {
        if (record->status > StatusCode::Offline)
            store_.MoveContactToGroup(group, key);
        else
            store_.SetGroupOf(key, group);
        commands_.Flush();
        return;
    }
    if (!group.empty())
        store_.SetGroupOf(key, group);
    if (record && record->listed)
        return;
    const StatusCode status = record ? record->status : StatusCode::Offline;
    store_.PlaceItem(ServiceKind::Msn, status, false, MsnShownName(rawName, address), address);
    commands_.Flush();
}

void CMsnContactList::AllowList(const std::string& address, const std::string& rawName) {
    const std::string key = Key(address);
    if (ContactRecord* record = store_.Find(key)) {
        record->listMark = 'p';
        if (record->listed)
            store_.UpdateContact(key, StatusCode::Keep, record->blocked);
        return;
    }
    store_.PlaceItem(ServiceKind::Msn, StatusCode::Offline, false, MsnShownName(rawName, address),
                     address);
    if (ContactRecord* placed = store_.Find(key))
        placed->listMark = 'p';
}

void CMsnContactList::BlockList(const std::string& address, const std::string& rawName) {
    const std::string key = Key(address);
    if (ContactRecord* record = store_.Find(key)) {
        record->listMark = 'd';
        if (record->listed)
            store_.SetBlocked(key, true);
        else
            record->blocked = true;
        return;
    }
    store_.PlaceItem(ServiceKind::Msn, StatusCode::Offline, true, MsnShownName(rawName, address),
                     address);
    if (ContactRecord* placed = store_.Find(key))
        placed->listMark = 'd';
}

void CMsnContactList::OnAdd(const Fields& fields) {
    if (fields.size() < 6)
        return;
    const std::string& list = fields[2];
    const std::string address = NormalizeMsnAddress(fields[4]);
    if (list != "AL" && list != "BL" && list != "FL")
        return;
    if (!address.empty()) {
        if (list == "AL")
            AllowList(address, fields[5]);
        else if (list == "BL")
            BlockList(address, fields[5]);
        else if (fields.size() >= 7)
            ForwardList(address, fields[5], fields[6]);
    }
    commands_.Flush();
}

void CMsnContactList::OnRem(const Fields& fields) {
    if (fields.size() < 5)
        return;
    const std::string& list = fields[2];
    if (list != "AL" && list != "BL" && list != "FL")
        return;
    const std::string key = Key(NormalizeMsnAddress(fields[4]));
    if (ContactRecord* record = store_.Find(key)) {
        if (list == "AL") {
            record->listMark = ' ';
        } else if (list == "BL") {
            record->listMark = ' ';
            if (record->listed)
                store_.UpdateContact(key, StatusCode::Keep, record->blocked);
        } else if (record->listed) {
            // Leaving a group the contact is not shown in (a second group the server had
            // kept) leaves the row where it is.
            const std::string shownId = GroupId(KeyName(store_.GroupOfContact(key)));
            const bool otherGroup = fields.size() >= 6 && !shownId.empty() && fields[5] != shownId;
            // A contact on its way to another group stays, with its conversation.
            if (!otherGroup && !moving_.count(NormalizeMsnAddress(fields[4])))
                store_.RemoveItem(key);
        }
    }
    commands_.Flush();
}

void CMsnContactList::OnPresence(const std::string& word, const std::string& address,
                                 const std::string& name, bool initial) {
    const std::string contact = NormalizeMsnAddress(address);
    if (contact.empty())
        return;
    const std::string key = Key(contact);
    const StatusCode status = DecodeMsnStatus(word);
    const std::string shown = MsnShownName(name, contact);
    ContactRecord* record = store_.Find(key);
    if (!record) {
        store_.PlaceItem(ServiceKind::Msn, status, false, shown, contact);
        return;
    }
    const StatusCode previous = record->status;
    const bool listed = record->listed;
    store_.UpdateContact(key, status, record->blocked);
    if (!listed)
        return;
    store_.RenameContact(key, shown);
    if (initial)
        return;
    if (status > StatusCode::Offline && previous == StatusCode::Offline)
        feedback_.PlaySound(Sound::BuddyIn);
    else if (status == StatusCode::Offline && previous > StatusCode::Offline)
        feedback_.PlaySound(Sound::BuddyOut);
}

void CMsnContactList::OnFln(const Fields& fields) {
    if (fields.size() < 2)
        return;
    const std::string key = Key(NormalizeMsnAddress(fields[1]));
    ContactRecord* record = store_.Find(key);
    if (!record)
        return;
    const StatusCode previous = record->status;
    const bool listed = record->listed;
    store_.UpdateContact(key, StatusCode::Offline, record->blocked);
    if (listed && previous > StatusCode::Offline)
        feedback_.PlaySound(Sound::BuddyOut);
}

void CMsnContactList::OnRenamed(const std::string& address, const std::string& rawName) {
    const std::string contact = NormalizeMsnAddress(address);
    const std::string key = Key(contact);
    const std::string shown = MsnShownName(rawName, contact);
    if (store_.Find(key))
        store_.RenameContact(key, shown);
}

} // namespace corvid
