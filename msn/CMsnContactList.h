// The notification server's contact list, group and presence replies, applied to the contact
// store; keeps the MSN group ids.
#pragma once

#include "contacts/CContactStore.h"
#include "contacts/MsnCommands.h"
#include "core/UserFeedback.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvid {

class CMsnContactList {
  public:
    using Fields = std::vector<std::string>;

    // commands: transaction ids, the pending list and flush of the client.
    CMsnContactList(CContactStore& store, UserFeedback& feedback, MsnCommands& commands);

    void OnLsg(const Fields& fields); // "LSG", id, name
    void OnAdg(const Fields& fields); // "ADG", id, version, name, group id
    void OnLst(const Fields& fields); // "LST", address, name, bits, group ids
    void OnAdd(const Fields& fields); // "ADD", id, list, version, address, name[, groups]
    void OnRem(const Fields& fields); // "REM", id, list, version, address[, group]
    // "ILN", id, status, address, name (initial: no sound) and "NLN", status, address, name.
    void OnPresence(const std::string& word, const std::string& address, const std::string& name,
                    bool initial);
    void OnFln(const Fields& fields); // "FLN", address
    // A contact's new friendly name ("REA" for another address than the user's).
    void OnRenamed(const std::string& address, const std::string& rawName);

    // The MSN group id of a lower-case group name; empty when the server gave none.
    std::string GroupId(const std::string& groupLowerName) const;
    std::string GroupName(const std::string& id) const;

    // A move to another group is under way for that address.
    void ExpectMove(const std::string& address) { moving_.insert(address); }

  private:
    void OnGroup(const std::string& id, const std::string& rawName);
    void ForwardList(const std::string& address, const std::string& rawName,
                     const std::string& groupIds);
    void AllowList(const std::string& address, const std::string& rawName);
    void BlockList(const std::string& address, const std::string& rawName);
    // The group's name as shown: "~" and the offline group's name stand for the default group.
    std::string ShownGroupName(const std::string& rawName) const;

    CContactStore& store_;
    UserFeedback& feedback_;
    MsnCommands& commands_;
    std::map<std::string, std::string> idByName_; // lower-case name -> id
    std::map<std::string, std::string> nameById_; // id -> name as shown
    std::set<std::string> moving_;                // addresses between the two halves of a move
};

} // namespace corvid
