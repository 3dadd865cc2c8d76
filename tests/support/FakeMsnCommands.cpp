#include "support/FakeMsnCommands.h"

namespace corvid {

std::string FakeMsnCommands::NextTransactionId() {
    return std::to_string(nextId++);
}

void FakeMsnCommands::QueueWaitingAdd(const std::string& groupLowerName, const std::string& line) {
    groupBeingCreated = groupLowerName;
    waiting.push_back(line);
}

void FakeMsnCommands::Flush() {
    ++flushes;
    if (!pending.empty()) {
        sent.push_back(pending.front());
        pending.pop_front();
    } else if (!waiting.empty()) {
        std::string id = GroupId(groupBeingCreated);
        sent.push_back(waiting.front() + (id.empty() ? "0" : id));
        waiting.pop_front();
    } else if (!finalCommand.empty()) {
        sent.push_back(finalCommand);
        finalCommand.clear();
    }
}

std::string FakeMsnCommands::GroupId(const std::string& groupLowerName) const {
    auto it = groupIds.find(groupLowerName);
    return it == groupIds.end() ? std::string() : it->second;
}

} // namespace corvid
