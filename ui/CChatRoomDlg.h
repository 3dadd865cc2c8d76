// The window of one AIM chat room: the room's lines, its members, the input and the menus.
#pragma once

#include "aim/AimChatWindows.h"
#include "ui/HistoryPrintJob.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QListWidget;
class QMenu;
class QTextBrowser;
class QTextEdit;
class QToolButton;

namespace corvid {

class CAimClient;
class CEmoticonPicker;
struct UiContext;

class CChatRoomDlg : public QMainWindow {
    Q_OBJECT

  public:
    // Longest input the user can type, in characters.
    static constexpr int kMaxInput = 225;

    // The window of a room just joined: title, "You are now chatting in" line. It deletes
    // itself once closed; the creator shows it.
    CChatRoomDlg(UiContext& ui, ChatRoomKey room, std::string roomName, QWidget* parent = nullptr);
    ~CChatRoomDlg() override;

    const ChatRoomKey& Room() const { return room_; }
    // The room's session was lost: the window keeps its history, says `line`, and waits.
    void Suspend(const std::string& line);
    // The room was joined again in a new session: the window serves it from now on.
    void Resume(const ChatRoomKey& room);
    bool Suspended() const { return suspended_; }
    const std::string& RoomName() const { return roomName_; }

    // A line of the room in TOC HTML; dropped when the sender is not a member.
    void ShowLine(const std::string& sender, const std::string& html, bool whisper);
    // announce: says "has entered the room".
    void AddMember(const std::string& name, bool announce);
    // Says "has left the room"; a name that is not a member is ignored.
    void RemoveMember(const std::string& name);
    // The members' names in the order the list shows them.
    std::vector<std::string> Members() const;

    // Closes the window, or, while one of its modal dialogs is up, closes it once that
    // returns and answers false.
    bool RequestClose();

    // The user's send: the trimmed input goes to the room. The input is emptied only when
    // the line went out; otherwise it stays and the user is told. False when nothing went out.
    bool SendInput();
    // Opens the invite dialog for this room (modal).
    void InviteBuddy();
    // Writes the history's plain text to the file; no file is left behind on failure.
    bool SaveHistory(const QString& path) const;
    // Proposed name of a saved history: the room name, "_", a pseudo-random number, ".txt".
    QString ProposedFileName() const;
    // Every page carries "Aim Chat Room - <room>" on top and "Page <n>" at the bottom.
    HistoryPrintJob PrintJob() const;
    QString PageHeader() const;
    QString PageFooter(int page) const;

  signals:
    // The window has closed (user, Exit, or RequestClose), however it came to close.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Member {
        QColor color;
        std::string name;
    };

    void BuildMenus();
    QWidget* BuildCentral();
    // The AIM client of this room's session, null when that session has ended.
    CAimClient* Session() const;
    void AppendSystemLine(const std::string& text);
    void AppendLabelled(const std::string& label, const QColor& color, const std::string& html);
    void KeepInputShort();
    void UpdateSendButton();
    void OpenEmoticonPicker();
    // The picker's choice: its AIM code at the end of the input, or a notice when it has none.
    void InsertEmoticon(int picture);
    void ApplyChatFont();
    void ChangeFont();
    void SaveAs();
    void Print();
    void ShowAbout();
    void BringToFront();
    void Copy(QTextEdit* pane) const;
    QTextEdit* EditTarget() const;
    // Runs a modal dialog; a close that comes meanwhile waits until it returns.
    void RunModal(const std::function<void()>& dialog);

    UiContext& ui_;
    ChatRoomKey room_;
    bool suspended_ = false;
    const std::string roomName_;
    const std::string ownName_;             // folded: the user's own name at opening
    std::map<std::string, Member> members_; // by folded screen name
    int nextColor_ = 0;
    int modalDepth_ = 0;
    bool closePending_ = false;
    bool closing_ = false;

    QTextBrowser* history_ = nullptr;
    QListWidget* memberList_ = nullptr;
    QTextEdit* input_ = nullptr;
    QToolButton* sendButton_ = nullptr;
    QToolButton* emoticonButton_ = nullptr;
    QPointer<CEmoticonPicker> picker_; // at most one, open while it shows
    QTextEdit* editPane_ = nullptr; // the pane the Edit commands work on
    QAction* onTopAction_ = nullptr;
    QMenu* editMenu_ = nullptr;
};

} // namespace corvid
