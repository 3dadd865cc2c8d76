// The chat room windows, as the AIM client drives them. User-interface thread only.
#pragma once

#include "core/Events.h"

#include <string>
#include <vector>

namespace corvid {

// A room of one AIM session: a window keeps it and hands it back with every request, so
// that a window left over from an ended session can never act on a later one.
struct ChatRoomKey {
    LParam session = 0; // CAimClient::Identity() of the session that joined the room
    std::string roomId;
    bool operator==(const ChatRoomKey&) const = default;
};

class AimChatWindows {
  public:
    virtual ~AimChatWindows() = default;
    // Creates and shows the room's window (title, "You are now chatting in" line). False when
    // no window could be made. The window's closing (user, Exit, or Close below) calls
    // CAimClient::LeaveChatRoom with the key.
    virtual bool Open(const ChatRoomKey& room, const std::string& roomName) = 0;
    // A line of the room in TOC HTML (the window converts it; nothing in it is fetched).
    // whisper: only the user got it (labelled "Whisper").
    virtual void ShowLine(const ChatRoomKey& room, const std::string& sender,
                          const std::string& html, bool whisper) = 0;
    // announce: the member came after the room's first member list.
    virtual void AddMember(const ChatRoomKey& room, const std::string& name, bool announce) = 0;
    virtual void RemoveMember(const ChatRoomKey& room, const std::string& name) = 0;
    // Closes the window (CHAT_LEFT, or the session ends). Its closing calls LeaveChatRoom as
    // always, which finds the room left already and sends nothing. False when the window
    // stays open (a modal dialog of it is up).
    virtual bool Close(const ChatRoomKey& room) = 0;

    // The room's session was lost and AIM is tried again: the window stays with its history,
    // says `line`, and waits for the room to be joined again. A later Open of a room of the
    // same name takes this window back instead of making a new one.
    virtual void Suspend(const ChatRoomKey& /*room*/, const std::string& /*line*/) {}
    // The names of the rooms whose windows wait to be joined again (the user may have closed
    // some meanwhile).
    virtual std::vector<std::string> SuspendedRooms() const { return {}; }
    // AIM is not coming back (signed out, refused): the waiting windows close.
    virtual void CloseSuspended() {}
};

} // namespace corvid
