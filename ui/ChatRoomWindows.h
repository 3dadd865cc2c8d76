// The AIM chat room windows of the program, one per room of a session, as the AIM client
// drives them. User-interface thread only.
#pragma once

#include "aim/AimChatWindows.h"

#include <QPointer>

#include <map>
#include <string>
#include <utility>

namespace corvid {

class CChatRoomDlg;
struct UiContext;

class ChatRoomWindows : public AimChatWindows {
  public:
    // The messenger takes this object before the windows' context exists: Attach hands it in.
    ChatRoomWindows() = default;
    ~ChatRoomWindows() override;
    ChatRoomWindows(const ChatRoomWindows&) = delete;
    ChatRoomWindows& operator=(const ChatRoomWindows&) = delete;

    // Until attached, no window can be opened.
    void Attach(UiContext& ui) { ui_ = &ui; }
    // The context goes away: every window is deleted at once, without leaving its room, and
    // no new one opens.
    void Detach();

    // AimChatWindows
    bool Open(const ChatRoomKey& room, const std::string& roomName) override;
    void ShowLine(const ChatRoomKey& room, const std::string& sender, const std::string& html,
                  bool whisper) override;
    void AddMember(const ChatRoomKey& room, const std::string& name, bool announce) override;
    void RemoveMember(const ChatRoomKey& room, const std::string& name) override;
    bool Close(const ChatRoomKey& room) override;
    void Suspend(const ChatRoomKey& room, const std::string& line) override;
    std::vector<std::string> SuspendedRooms() const override;
    void CloseSuspended() override;

    // "Exit": every window closes (one under a modal dialog of its own once that returns).
    void CloseAll();

    // The open window of the room, null when there is none.
    CChatRoomDlg* Window(const ChatRoomKey& room) const;
    int Count() const;

  private:
    using Key = std::pair<LParam, std::string>;
    static Key KeyOf(const ChatRoomKey& room) { return {room.session, room.roomId}; }
    // A window has closed: the room is left, unless its session has ended meanwhile.
    void OnClosed(const ChatRoomKey& room, CChatRoomDlg* window);

    // Connects the window's closing to OnClosed for the room it serves now.
    void Watch(CChatRoomDlg* window, const ChatRoomKey& room);

    UiContext* ui_ = nullptr;
    std::map<Key, QPointer<CChatRoomDlg>> windows_;
    // Windows that wait for their room to be joined again, by room name.
    std::map<std::string, QPointer<CChatRoomDlg>> suspended_;
};

} // namespace corvid
