#include "aim/CAimChatRooms.h"

#include "aim/TocCommands.h"
#include "aim/TocText.h"
#include "core/ItemKey.h"
#include "core/Text.h"
#include "format/HtmlConversion.h"

namespace corvid {

namespace {
constexpr std::size_t kNameWidth = 254; // room id, room name, sender
constexpr int kInvitingYou = 129; // "is inviting you to chat in room"
constexpr int kInviteMessage = 130;
} // namespace

CAimChatRooms::CAimChatRooms(const AimClientContext& context, TocSession& session)
    : context_(context), session_(session) {}

ChatRoomKey CAimChatRooms::KeyOf(const std::string& roomId) const {
    return ChatRoomKey{session_.Identity(), roomId};
}

CAimChatRooms::Room* CAimChatRooms::OpenRoom(const std::string& roomId) {
    auto it = rooms_.find(roomId);
    if (it == rooms_.end() || !it->second.record.windowReady)
        return nullptr;
    return &it->second;
}

CAimChatRooms::Room* CAimChatRooms::OpenRoom(const ChatRoomKey& room) {
    if (room.session != session_.Identity())
        return nullptr;
    return OpenRoom(room.roomId);
}

const ChatRecord* CAimChatRooms::Find(const std::string& roomId) const {
    auto it = rooms_.find(roomId);
    return it == rooms_.end() ? nullptr : &it->second.record;
}

void CAimChatRooms::OnChatJoin(const Fields& fields, std::string_view text) {
    if (fields.size() < 3)
        return;
    const std::string roomId = fields[1];
    Room& room = rooms_[roomId];
    if (room.record.windowReady)
        return; // joined and shown already
    // New, or left before: the window comes (again) and lists the members silently.
    room.record.window = 0;
    room.membersListed = false;
    room.record.chatId = CutToWidth(roomId, kNameWidth);
    room.record.roomName = CutToWidth(TextAfterFields(text, 2), kNameWidth);
    room.record.windowReady = context_.chatWindows.Open(KeyOf(roomId), room.record.roomName);
}

void CAimChatRooms::OnChatUpdateBuddy(const Fields& fields) {
    if (fields.size() < 3)
        return;
    Room* room = OpenRoom(fields[1]);
    if (!room)
        return;
    const ChatRoomKey key = KeyOf(fields[1]);
    const bool inside = ToUpper(fields[2]) == "T";
    const bool announce = room->membersListed;
    room->membersListed = true;
    for (std::size_t i = 3; i < fields.size(); ++i) {
        if (fields[i].empty())
            continue;
        if (inside)
            context_.chatWindows.AddMember(key, fields[i], announce);
        else
            context_.chatWindows.RemoveMember(key, fields[i]);
    }
}

void CAimChatRooms::OnChatIn(const Fields& fields, std::string_view text) {
    if (fields.size() < 5 || !OpenRoom(fields[1]))
        return;
    const bool whisper = ToUpper(fields[3]) == "T";
    // The line goes whole: a frame bounds it, and the window takes any length. Older clients
    // send their 8-bit code page.
    context_.chatWindows.ShowLine(KeyOf(fields[1]), CutToWidth(fields[2], kNameWidth),
                                  TextFromWire(TextAfterFields(text, 4)), whisper);
}

void CAimChatRooms::OnChatInvite(const Fields& fields, std::string_view text) {
    if (fields.size() < 5)
        return;
    const std::string& roomName = fields[1];
    const std::string roomId = fields[2];
    const std::string& sender = fields[3];
    // A blocked contact cannot reach the user, not even with a question box.
    const ContactRecord* record = context_.store.Find(MakeItemKey(ServiceKind::Aim, sender));
    if (record && record->blocked)
        return;
    const CTextTable& texts = context_.texts;
    const std::string question = sender + " " + texts.Text(kInvitingYou) + ": " + roomName +
                                 "\r\n\r\n" + texts.Text(kInviteMessage) + ": " +
                                 TextAfterFields(text, 4);
    // Unasked: Enter, typed for another window, must not take the user into a stranger's room.
    // The answer may come after this session has ended.
    context_.feedback.Ask(question, "AIM", DefaultAnswer::No,
                          [this, life = life_.Observe(), roomId](bool accepted) {
                              if (accepted && life.Alive() && !session_.SessionEnded())
                                  session_.SendCommand(ChatAcceptCommand(roomId));
                          });
}

void CAimChatRooms::OnChatLeft(const Fields& fields) {
    Room* room = fields.size() < 2 ? nullptr : OpenRoom(fields[1]);
    if (!room)
        return;
    // The server has taken the user out already: the room is closed first, so that the
    // window's closing sends no "toc_chat_leave" (which would only earn an ERROR 950).
    room->record.windowReady = false;
    room->record.window = 0;
    context_.chatWindows.Close(KeyOf(fields[1]));
}

bool CAimChatRooms::Join(const std::string& roomName) {
    const std::string name = Trim(roomName);
    if (name.empty())
        return false;
    const std::string command = ChatJoinCommand(name);
    return command.size() <= kMaxTocCommand && session_.SendCommand(command);
}

bool CAimChatRooms::SendLine(const ChatRoomKey& room, const std::string& typedText) {
    if (Trim(typedText).empty() || !OpenRoom(room))
        return false;
    const std::string command =
        ChatSendCommand(room.roomId, WrapOutgoingHtml(typedText, context_.main.ChatFont()));
    // A line that does not fit one command is refused whole, never cut.
    return command.size() <= kMaxTocCommand && session_.SendCommand(command);
}

bool CAimChatRooms::Leave(const ChatRoomKey& room) {
    Room* open = OpenRoom(room);
    if (!open)
        return false;
    open->record.windowReady = false;
    open->record.window = 0;
    return session_.SendCommand(ChatLeaveCommand(room.roomId));
}

bool CAimChatRooms::Invite(const ChatRoomKey& room, const std::string& message,
                           const std::string& names) {
    const std::string text = Trim(message);
    const std::string list = InviteNameList(names);
    if (text.empty() || list.empty() || !OpenRoom(room))
        return false;
    const std::string command = ChatInviteCommand(room.roomId, text, list);
    return command.size() <= kMaxTocCommand && session_.SendCommand(command);
}

void CAimChatRooms::SuspendAll(const std::string& line) {
    for (auto& [roomId, room] : rooms_) {
        if (!room.record.windowReady)
            continue;
        context_.chatWindows.Suspend(KeyOf(roomId), line);
        room.record.windowReady = false;
        room.record.window = 0;
    }
}

void CAimChatRooms::CloseAll() {
    for (auto& [roomId, room] : rooms_) {
        if (!room.record.windowReady)
            continue;
        context_.chatWindows.Close(KeyOf(roomId));
        room.record.windowReady = false;
        room.record.window = 0;
    }
}

} // namespace corvid
