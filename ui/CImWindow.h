// The conversation window: one conversation of one service, with one contact or (MSN) several.
#pragma once

#include "core/Conversation.h"
#include "core/IncomingMessage.h"
#include "core/ContactRecord.h"
#include "core/SendOutcome.h"
#include "core/Dispatcher.h"
#include "ui/HistoryPrintJob.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QTextBrowser;
class QTextEdit;
class QToolButton;
class QUrl;

namespace corvid {

class CEmoticonPicker;
class CNoticeBar;

struct UiContext;

class CImWindow : public QMainWindow, public EventTarget {
    Q_OBJECT

  public:
    // Builds the window of the conversation, registers it for events and links it from the
    // conversation (its window). The creator shows it.
    CImWindow(UiContext& ui, Conversation& conversation);
    ~CImWindow() override;

    // The contact goes away: the window unlinks itself at once and closes (the record is
    // deleted right after this returns).
    void CloseForRemoval();

    static constexpr int kTypingNoticeMs = 5000;

    TargetId Target() const { return target_; }
    ConversationId Id() const { return id_; }
    // The record key of the conversation's contact now (empty once the window is unlinked).
    std::string Key() const;
    // Text waits in the input, read-only, for the other side to join.
    bool Waiting() const { return waiting_; }

    // The user's send: the trimmed input goes to the contact's service and into the history.
    // False (and the input left as it is) when the input holds only blanks.
    bool SendInput();
    // Writes the history's plain text to the file; no file is left behind on failure.
    bool SaveHistory(const QString& path) const;
    // Proposed name of a saved history: the contact name and a pseudo-random number.
    QString ProposedFileName() const;
    HistoryPrintJob PrintJob() const;

    // EventTarget
    void handleEvent(Event event, WParam wParam, LParam lParam) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenus();
    QWidget* BuildCentral();
    const Conversation* Served() const;
    ContactRecord* Record() const;
    void Unlink();
    void ShowIncoming(const IncomingMessage& message);
    void ShowSent(const std::vector<std::string>& pieces);
    void ShowSendResult(const SendOutcome& outcome);
    void SetWaiting(bool waiting, const std::string& text);
    void AppendLine(const std::string& label, bool own, const std::string& text,
                    const CharFormat& format, bool html);
    void ShowContactState();
    void ShowTyping(const std::string& label);
    void ShowParticipants();
    void InputChanged();
    void ShowBlocked(bool blocked);
    void ApplyChatFont();
    void UpdateSendButton();
    void ChangeFont();
    void SaveAs();
    void Print();
    void ShowAbout();
    void OpenLink(const QUrl& url);
    void OpenEmoticonPicker();
    // The picker's choice: its code at the end of the input (AIM: a notice when it has none).
    void InsertEmoticon(int picture);
    QTextEdit* EditTarget() const;
    // Runs a modal dialog; a close that comes meanwhile waits until it returns.
    void RunModal(const std::function<void()>& dialog);

    UiContext& ui_;
    const ConversationId id_;
    std::string name_;
    bool waiting_ = false;
    ServiceKind service_ = ServiceKind::Home;
    TargetId target_ = 0;
    int modalDepth_ = 0;
    bool closePending_ = false;
    bool linked_ = false;

    QLabel* header_ = nullptr;
    QTextBrowser* history_ = nullptr;
    QTextEdit* input_ = nullptr;
    QToolButton* sendButton_ = nullptr;
    QToolButton* blockButton_ = nullptr;
    QToolButton* fontButton_ = nullptr;
    QToolButton* emoticonButton_ = nullptr;
    QWidget* awayNotice_ = nullptr;
    QLabel* awayText_ = nullptr;
    CNoticeBar* notices_ = nullptr;
    QLabel* stampPane_ = nullptr;
    QLabel* typingPane_ = nullptr; // "name is typing a message", for a while
    QTimer typingShown_;           // how long that shows
    QTimer typingNoticeSent_;      // at most one notice of ours in this time
    std::string participantsText_; // MSN: "To: name <address>,..."
    QAction* onTopAction_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QPointer<CEmoticonPicker> picker_; // at most one, open while it shows
};

} // namespace corvid
