// One conversation: one service and a set of people. Held by CConversations under an id that
// never changes; its window, its participants and what waits to be sent live here, not in the
// contact records, whose keys may come and go while the conversation goes on.
#pragma once

#include "core/Dispatcher.h"
#include "core/Status.h"
#include "format/CharFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvid {

using ConversationId = std::uint64_t; // 0 = none

struct Conversation {
    ConversationId id = 0;
    ServiceKind service = ServiceKind::Home;
    // The person the conversation was opened with: the record key and the name the service
    // addresses them by (home and AIM: the user name; MSN: the passport address).
    std::string contactKey;
    std::string contactName;
    std::string shownName; // the window's name for them, kept when their record goes
    // MSN: the record keys of the people on the switchboard now (while it has none, of those
    // it was last with, whom the next switchboard calls), and the header text.
    std::vector<std::string> participants;
    std::string participantsText;
    TargetId window = 0;          // 0: no window open
    std::uint64_t switchboard = 0; // MSN: the switchboard that carries it, 0 = none
    // Pieces waiting to go: MSN, for the others to join; home and AIM, for the server's pace.
    std::vector<std::string> outgoing;
    CharFormat outgoingFont;           // ... and the font they go in
    bool serviceLost = false;      // the service went; the window stays with its history
};

} // namespace corvid
