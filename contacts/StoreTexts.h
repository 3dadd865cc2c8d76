// The texts the contact store names groups with and shows; the text table fills them in.
#pragma once

#include <string>

namespace corvid {

struct StoreTexts {
    std::string defaultGroup = "Online";
    std::string offlineGroup = "Offline";
    std::string placeholder = "None";
    std::string emptyText = "Empty Text";
    std::string title = "Instant Messenger";
    std::string groupExists = "Group name already exists, please choose another";
    std::string movedTo = "moved to";
};

} // namespace corvid
