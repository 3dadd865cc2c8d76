// The main window: sign-in views, the status strip, the buddy tree, every menu and the
// tray. The decisions live in CMessenger and BuddyListRules; this class shows and forwards.
#pragma once

#include "app/CMessenger.h"
#include "contacts/TreeObserver.h"
#include "core/BuddyListRules.h"
#include "core/Dispatcher.h"
#include "core/MainView.h"
#include "core/ProcessLauncher.h"
#include "ui/AppContext.h"
#include "ui/CSoundPlayer.h"
#include "ui/ChatRoomWindows.h"
#include "ui/QtFeedback.h"
#include "ui/UiContext.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class QAction;
class QLabel;
class QVBoxLayout;
class QMenu;
class QStackedWidget;

namespace corvid {

class BuddyTree;
class CAddGroupDlg;
class CBanner;
class CImWindow;
class CNoticeBar;
class NetworkWatch;
class CSystemTray;
class CTextLink;
class CTaskbarNotifier;
class ContactSubmenus;

class CBuddyListDlg : public QMainWindow,
                      public MainView,
                      public ConversationWindows,
                      public EventTarget,
                      public TreeObserver {
    Q_OBJECT

  public:
    // Loads settings and credentials, builds the window signed out and, when automatic
    // sign-in applies, signs in once the event loop runs.
    explicit CBuddyListDlg(AppContext& app);
    ~CBuddyListDlg() override;

    UiContext& Ui() { return *ui_; }
    CMessenger& Messenger() { return *messenger_; }
    CSystemTray& Tray() { return *tray_; }
    // Made with the signed-in view (see Banner()), mirroring the store's tree.
    BuddyTree& Tree();
    // Made with the signed-in view, when it first shows (or on this call).
    CBanner& Banner();

    // A second start's argument: "corvid:name" opens a conversation with name.
    void HandOver(const QString& argument);

    // Runs a menu command (the ids of BuddyListRules, 20000 to 29999 for contacts).
    void RunCommand(int id);
    // The menu entry of a command, nullptr when there is none (tests, tray).
    QAction* Action(int id) const;
    QMenu* ContactMenu() const { return contactMenu_; }
    QMenu* GroupMenu() const { return groupMenu_; }
    // Prepares the context menu for a node (contact or group); nullptr for anything else.
    QMenu* PrepareContextMenu(TreeNodeId node);
    // A double click on a node.
    void ActivateNode(TreeNodeId node);
    CAddGroupDlg* AddGroupDialog() const;
    bool AlwaysOnTop() const { return alwaysOnTop_; }

    // MainView
    void ShowState(UiState state) override;
    void ShowOwnStatus(const std::string& label, MyStatus status) override;
    void ContactListed(const ContactRecord& record) override;
    void ContactUnlisted(const ContactRecord& record) override;
    void ContactOnline(const ContactRecord& record) override;
    void ContactOffline(const ContactRecord& record) override;
    void BlockChanged(const ContactRecord& record) override;
    void SessionEnded() override;
    void ServicesChanged() override;
    void OpenOwnPage(const std::string& path) override;
    void ShowNewMail(const std::string& sender, const std::string& subject) override;
    // The new-mail popup, made with its skin on first use.
    CTaskbarNotifier& Notifier();
    // What the services have to say, above the views; made with the first notice.
    void ShowNotice(const Notice& notice);
    // nullptr until the first notice.
    CNoticeBar* Notices() const { return notices_; }
    ChatRoomWindows& ChatRooms() { return chatRooms_; }
    // ConversationWindows
    void Open(Conversation& conversation) override;
    void Close(ConversationId id) override;
    // EventTarget
    void handleEvent(Event event, WParam wParam, LParam lParam) override;
    // TreeObserver
    void inserted(TreeNodeId node, TreeNodeId parent, std::size_t index) override;
    void removed(TreeNodeId node) override;
    void changed(TreeNodeId node) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenus();
    QAction* AddCommand(QMenu* menu, int id, int slot);
    QWidget* BuildSignedOutPanel();
    void MakeSigningInPanel();
    QWidget* BuildSignedInPanel();
    // The signed-in view with its tree and banner, made when first needed.
    void MakeSignedInPanel();
    void MakeTree();
    void ShowStripStatus();
    CTextLink* MakeLink(const QString& text, const char* name);
    void ApplyMenus(UiState state);
    void AnimateSigningIn();

    void SignIn();
    void SignInAs();
    void SignOut();
    void Exit();
    void OpenAddress(const std::string& address);
    void ToggleAlwaysOnTop();
    void CreateGroup();
    void RunContactCommand(int id);
    void OpenConversationWith(const std::string& key);
    void SendEmail(const std::string& key);
    // Where the login dialog leads: sign in, or the terms and registration dialogs.
    void RunLogin(bool signInAs);
    void ShowContextMenu(TreeNodeId node, const QPoint& globalPos);
    void ShowStatusMenu(const QPoint& globalPos);

    AppContext& app_;
    CSoundPlayer sounds_;
    QtFeedback feedback_;
    PosixProcessLauncher launcher_;
    ChatRoomWindows chatRooms_; // before the messenger, which drives them
    std::unique_ptr<CMessenger> messenger_;
    std::unique_ptr<UiContext> ui_;
    TargetId target_ = 0;

    BuddyTree* tree_ = nullptr;
    QVBoxLayout* signedInLayout_ = nullptr; // the tree goes in at treeIndex_
    int treeIndex_ = 0;
    std::unique_ptr<CSystemTray> tray_;
    CTaskbarNotifier* notifier_ = nullptr; // the new-mail popup
    QStackedWidget* views_ = nullptr;
    CNoticeBar* notices_ = nullptr;
    // Made when a service first waits to try again (Qt Network stays off the start).
    std::unique_ptr<NetworkWatch> networkWatch_;
    bool networkWatchTried_ = false;
    QWidget* signedOutPanel_ = nullptr;
    QWidget* signingInPanel_ = nullptr;
    QWidget* signedInPanel_ = nullptr;
    QLabel* userNameLabel_ = nullptr;
    QLabel* signingInLabel_ = nullptr;
    QLabel* statusPicture_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    MyStatus ownStatus_ = MyStatus::Online;
    CBanner* banner_ = nullptr;
    unsigned signingInTick_ = 0;

    std::map<int, QAction*> actions_;
    QMenu* fileMenu_ = nullptr;
    QMenu* statusMenu_ = nullptr;
    QMenu* sendMenu_ = nullptr;
    QMenu* meetingMenu_ = nullptr;
    QMenu* deleteMenu_ = nullptr;
    QMenu* blockMenu_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QMenu* contactMenu_ = nullptr;
    QMenu* groupMenu_ = nullptr;

    ContactSubmenus* submenus_ = nullptr; // the contact submenus follow the rows
    std::unordered_map<ConversationId, QPointer<CImWindow>> conversations_;
    std::string menuKey_; // the right-clicked contact or group
    QPoint menuPos_;      // where the group menu opened
    QPointer<CAddGroupDlg> addGroupDlg_;
    bool alwaysOnTop_ = false;
    bool exiting_ = false;
};

} // namespace corvid
