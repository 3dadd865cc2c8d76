// One AIM chat room as the main window keeps it; its window is opened through UM_OPEN_CHAT_ROOM.
#pragma once

#include "core/ContactRecord.h"

#include <string>

namespace corvid {

struct ChatRecord {
    TargetId window = 0;
    bool windowReady = false;
    std::string chatId;
    std::string roomName;
};

} // namespace corvid
