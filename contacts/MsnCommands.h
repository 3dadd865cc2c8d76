// What the contact store asks of the MSN notification client. Command lines are passed
// without their line end.
#pragma once

#include <string>

namespace corvid {

class MsnCommands {
  public:
    virtual ~MsnCommands() = default;
    // A transaction id as decimal text to write into a command; the client puts the id of the
    // moment into each command as it sends it.
    virtual std::string NextTransactionId() = 0;
    virtual void SendNow(const std::string& line) = 0;
    // Appends to the first-in-first-out pending list.
    virtual void QueuePending(const std::string& line) = 0;
    // An "ADD" ending in a blank that still lacks the id of the group being created; that
    // group (lower-case name) becomes the group being created.
    virtual void QueueWaitingAdd(const std::string& groupLowerName, const std::string& line) = 0;
    // Sent once both lists are empty.
    virtual void SetFinalCommand(const std::string& line) = 0;
    // Sends exactly one pending command: the list first, then a waiting add completed with
    // the now known group id, then the final command.
    virtual void Flush() = 0;
    // The contact (passport address) moves to another group: its removal from the old group
    // keeps the record, its conversation and its status until it is added to the new one.
    virtual void ExpectMove(const std::string& /*address*/) {}
    // The MSN group id of a lower-case group name; empty when the server gave none.
    virtual std::string GroupId(const std::string& groupLowerName) const = 0;
};

} // namespace corvid
