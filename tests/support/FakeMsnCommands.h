// The MSN client's command stores as the contact store sees them: transaction ids, lines
// sent at once, the pending list, waiting adds, the final command and flush.
#pragma once

#include "contacts/MsnCommands.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace corvid {

class FakeMsnCommands : public MsnCommands {
  public:
    std::string NextTransactionId() override;
    void SendNow(const std::string& line) override { sent.push_back(line); }
    void QueuePending(const std::string& line) override { pending.push_back(line); }
    void QueueWaitingAdd(const std::string& groupLowerName, const std::string& line) override;
    void SetFinalCommand(const std::string& line) override { finalCommand = line; }
    // As the real client: one command per call, the lists first, then the final command.
    void Flush() override;
    std::string GroupId(const std::string& groupLowerName) const override;

    int nextId = 1;
    std::vector<std::string> sent; // everything that went out, in order
    std::deque<std::string> pending;
    std::deque<std::string> waiting;
    std::string groupBeingCreated;
    std::string finalCommand;
    std::map<std::string, std::string> groupIds; // lower-case name -> id
    int flushes = 0;
};

} // namespace corvid
