// The AIM chat rooms of one session: the table of rooms, the five chat texts the server
// sends and the five chat commands the client sends.
#pragma once

#include "aim/AimClientContext.h"
#include "aim/TocSession.h"
#include "core/ChatRecord.h"
#include "core/LifeToken.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

class CAimChatRooms {
  public:
    using Fields = std::vector<std::string>;

    CAimChatRooms(const AimClientContext& context, TocSession& session);

    // Received texts: the fields split at ":" and the text itself (messages keep their colons).
    void OnChatJoin(const Fields& fields, std::string_view text);
    void OnChatIn(const Fields& fields, std::string_view text);
    void OnChatUpdateBuddy(const Fields& fields);
    void OnChatInvite(const Fields& fields, std::string_view text);
    void OnChatLeft(const Fields& fields);

    // Sent commands; each returns whether it went out. A room is acted on only while its
    // window is open and it belongs to this session.
    bool Join(const std::string& roomName);
    bool SendLine(const ChatRoomKey& room, const std::string& typedText);
    bool Leave(const ChatRoomKey& room);
    bool Invite(const ChatRoomKey& room, const std::string& message, const std::string& names);

    // The session ends: every open room's window closes; nothing is sent.
    void CloseAll();
    // The session was lost and is tried again: every open room's window stays, saying `line`,
    // to be joined again (see AimChatWindows::Suspend); nothing is sent.
    void SuspendAll(const std::string& line);

    // The room's record, null when the room was never joined.
    const ChatRecord* Find(const std::string& roomId) const;

  private:
    struct Room {
        ChatRecord record; // window and windowReady (open) follow the window
        bool membersListed = false;
    };
    ChatRoomKey KeyOf(const std::string& roomId) const;
    // The room of the key while its window is open, else null.
    Room* OpenRoom(const ChatRoomKey& room);
    Room* OpenRoom(const std::string& roomId);

    AimClientContext context_;
    TocSession& session_;
    LifeToken life_; // answers to invitations check it
    std::map<std::string, Room> rooms_; // by room id as received
};

} // namespace corvid
