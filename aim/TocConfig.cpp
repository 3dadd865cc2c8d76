#include "aim/TocConfig.h"

#include "core/ItemKey.h"
#include "core/Text.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

namespace corvid {

namespace {

constexpr char kAimInfo[] = "AOL";

std::string Fit(std::string_view text) {
    return CutToWidth(text, CContactStore::kNameWidth);
}

// Words 2 onwards joined by single blanks: runs of blanks collapse, leading ones vanish.
std::string Argument(const std::vector<std::string>& words) {
    std::string argument;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].empty())
            continue;
        if (!argument.empty())
            argument += ' ';
        argument += words[i];
    }
    return argument;
}

// A permitted or denied name. An existing record is kept (a buddy line may have made it)
// and takes the mark and the blocked flag.
void EnterListedName(CContactStore& store, const std::string& name, bool deny) {
    const std::string key = MakeItemKey(ServiceKind::Aim, name);
    const bool existed = store.Find(key) != nullptr;
    ContactRecord& record =
        store.AddUnlisted(ServiceKind::Aim, StatusCode::Online, deny, name, kAimInfo);
    if (existed)
        store.SetBlocked(key, deny);
    record.listMark = deny ? 'd' : 'p';
}

// One configuration line; a name with a line end in it would forge further lines.
std::string Line(char tag, std::string_view name) {
    return std::string{tag, ' '} + WithoutControls(name) + "\n";
}

} // namespace

void TocConfigState::AddBuddyName(const std::string& name) {
    const std::string folded = AimKeyName(name);
    const bool known = std::any_of(buddyNames.begin(), buddyNames.end(),
                                   [&](const std::string& n) { return AimKeyName(n) == folded; });
    if (!known)
        buddyNames.push_back(name);
}

void ApplyTocConfig(CContactStore& store, std::string_view text, TocConfigState& state) {
    std::string currentGroup;
    std::set<std::string> denied; // names of this text's "d" lines, as AIM compares them
    for (const std::string& line : SplitFields(text, "\n")) {
        // Names are read as they will be written back, so that none turns into another one
        // (the offline group's) on the way out.
        const std::vector<std::string> words = SplitFields(WithoutControls(line), " ");
        if (words.empty())
            continue;
        const std::string& tag = words[0];
        const std::string name = Fit(Argument(words));
        if (tag == "m") {
            if (words.size() > 1)
                state.permitDenyMode = static_cast<int>(
                    std::clamp<long long>(DecimalValue(words[1]), INT_MIN, INT_MAX));
        } else if (tag == "g") {
            // A nameless group, or members parked in the offline group, mean no membership.
            if (KeyName(name).empty() || store.IsOfflineGroup(name)) {
                currentGroup.clear();
                continue;
            }
            if (!store.IsDefaultGroup(name) && !store.IsKnownGroup(name))
                store.AddKnownGroup(name);
            store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, name, "");
            currentGroup = name;
        } else if (tag == "d" || tag == "p") {
            if (AimKeyName(name).empty())
                continue;
            EnterListedName(store, name, tag == "d");
            if (tag == "d")
                denied.insert(AimKeyName(name));
        } else if (tag == "b") {
            if (AimKeyName(name).empty())
                continue;
            const std::string key = MakeItemKey(ServiceKind::Aim, name);
            state.AddBuddyName(name);
            if (!currentGroup.empty())
                store.SetGroupOf(key, currentGroup);
            // A contact already shown keeps its presence; a new one waits offline for it.
            const ContactRecord* existing = store.Find(key);
            const StatusCode status =
                existing && existing->listed ? existing->status : StatusCode::Offline;
            store.PlaceItem(ServiceKind::Aim, status, denied.count(AimKeyName(name)) != 0, name,
                            kAimInfo);
        }
    }
}

std::string BuildTocConfig(const CContactStore& store, int permitDenyMode) {
    std::map<std::string, const ContactRecord*> contacts; // AIM records, by key
    std::map<std::string, const ContactRecord*> groups;
    for (const auto& [key, record] : store.items()) {
        if (record->service == ServiceKind::Aim)
            contacts.emplace(key, record.get());
        else if (record->service == ServiceKind::Group && !record->placeholder && record->listed)
            groups.emplace(key, record.get());
    }

    std::string text;
    for (char mark : {'p', 'd'})
        for (const auto& [key, record] : contacts)
            if (record->listMark == mark)
                text += Line(mark, record->displayName.str());
    if (permitDenyMode != -1)
        text += "m " + std::to_string(permitDenyMode) + "\n";

    std::set<std::string> written;
    const auto writeGroup = [&](const std::string& group, bool withBuddies) {
        written.insert(KeyName(group));
        text += Line('g', group);
        if (!withBuddies)
            return;
        for (const auto& [key, record] : contacts)
            if (record->listed && KeyName(store.GroupOfContact(key)) == KeyName(group))
                text += Line('b', record->displayName.str());
    };
    writeGroup(store.Texts().defaultGroup, true);
    for (const auto& [key, record] : contacts) {
        const std::string group = store.GroupOfContact(key);
        if (record->listed && !written.count(KeyName(group)))
            writeGroup(group, true);
    }
    for (const auto& [key, group] : groups) {
        const std::string folded = KeyName(group->displayName.str());
        if (store.IsOfflineGroup(folded) || written.count(folded))
            continue;
        writeGroup(group->loginName.str(), false);
    }
    return text;
}

} // namespace corvid
