#include "ui/ChatRoomWindows.h"

#include "aim/CAimClient.h"
#include "ui/CChatRoomDlg.h"
#include "ui/UiContext.h"

#include <utility>
#include <vector>

namespace corvid {

ChatRoomWindows::~ChatRoomWindows() {
    Detach();
}

void ChatRoomWindows::Detach() {
    std::map<Key, QPointer<CChatRoomDlg>> windows;
    windows.swap(windows_);
    for (auto& [key, window] : windows)
        delete window.data();
    for (auto& [name, window] : std::exchange(suspended_, {}))
        delete window.data();
    ui_ = nullptr;
}

bool ChatRoomWindows::Open(const ChatRoomKey& room, const std::string& roomName) {
    if (!ui_)
        return false;
    const Key key = KeyOf(room);
    auto it = windows_.find(key);
    if (it != windows_.end()) {
        // The room's last window still waits for its dialog before it closes: it is no longer
        // the room's, so that its closing does not leave the room joined again now.
        QPointer<CChatRoomDlg> old = it->second;
        windows_.erase(it);
        if (old)
            old->RequestClose();
    }
    // A window that waited for this room to be joined again serves it again.
    if (auto waiting = suspended_.find(roomName); waiting != suspended_.end()) {
        QPointer<CChatRoomDlg> window = waiting->second;
        suspended_.erase(waiting);
        if (window) {
            window->Resume(room);
            Watch(window, room);
            windows_[key] = window;
            return true;
        }
    }
    auto* window = new CChatRoomDlg(*ui_, room, roomName);
    Watch(window, room);
    windows_[key] = window;
    window->show();
    return true;
}

void ChatRoomWindows::Watch(CChatRoomDlg* window, const ChatRoomKey& room) {
    QObject::disconnect(window, &CChatRoomDlg::closed, window, nullptr);
    QObject::connect(window, &CChatRoomDlg::closed, window,
                     [this, room, window] { OnClosed(room, window); });
}

void ChatRoomWindows::Suspend(const ChatRoomKey& room, const std::string& line) {
    auto it = windows_.find(KeyOf(room));
    if (it == windows_.end() || !it->second)
        return;
    QPointer<CChatRoomDlg> window = it->second;
    windows_.erase(it);
    window->Suspend(line);
    suspended_[window->RoomName()] = window;
}

std::vector<std::string> ChatRoomWindows::SuspendedRooms() const {
    std::vector<std::string> names;
    for (const auto& [name, window] : suspended_)
        if (window)
            names.push_back(name);
    return names;
}

void ChatRoomWindows::CloseSuspended() {
    std::vector<QPointer<CChatRoomDlg>> windows;
    for (auto& [name, window] : std::exchange(suspended_, {}))
        windows.push_back(window);
    for (QPointer<CChatRoomDlg>& window : windows)
        if (window)
            window->RequestClose();
}

void ChatRoomWindows::ShowLine(const ChatRoomKey& room, const std::string& sender,
                               const std::string& html, bool whisper) {
    if (CChatRoomDlg* window = Window(room))
        window->ShowLine(sender, html, whisper);
}

void ChatRoomWindows::AddMember(const ChatRoomKey& room, const std::string& name, bool announce) {
    if (CChatRoomDlg* window = Window(room))
        window->AddMember(name, announce);
}

void ChatRoomWindows::RemoveMember(const ChatRoomKey& room, const std::string& name) {
    if (CChatRoomDlg* window = Window(room))
        window->RemoveMember(name);
}

bool ChatRoomWindows::Close(const ChatRoomKey& room) {
    CChatRoomDlg* window = Window(room);
    return !window || window->RequestClose();
}

void ChatRoomWindows::CloseAll() {
    std::vector<QPointer<CChatRoomDlg>> windows;
    for (auto& [key, window] : windows_)
        windows.push_back(window);
    for (auto& [name, window] : std::exchange(suspended_, {}))
        windows.push_back(window);
    for (QPointer<CChatRoomDlg>& window : windows)
        if (window)
            window->RequestClose();
}

CChatRoomDlg* ChatRoomWindows::Window(const ChatRoomKey& room) const {
    auto it = windows_.find(KeyOf(room));
    return it == windows_.end() ? nullptr : it->second.data();
}

int ChatRoomWindows::Count() const {
    int count = 0;
    for (const auto& [key, window] : windows_)
        count += window ? 1 : 0;
    return count;
}

void ChatRoomWindows::OnClosed(const ChatRoomKey& room, CChatRoomDlg* window) {
    auto it = windows_.find(KeyOf(room));
    if (it == windows_.end() || it->second.data() != window)
        return; // replaced by a newer window of the room, which keeps it
    windows_.erase(it);
    if (!ui_)
        return;
    // Only the session that joined the room may leave it: a window left over from an ended
    // session sends nothing to a later one.
    CAimClient* client = ui_->messenger.AimClient();
    if (client && client->Identity() == room.session)
        client->LeaveChatRoom(room);
}

} // namespace corvid
