// The main window against the real corvid-server, with a second user on a
// headless client.
#include "MainWindowFixture.h"

#include "tools/artgen/ImageFiles.h"
#include "ui/CAddGroupDlg.h"
#include "ui/CNoticeBar.h"
#include "ui/CSystemTray.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QWindow>

#include <fstream>

namespace corvid {
namespace {

using test::ServerProcess;
using test::SilentListener;
using test::TestClient;
using test::WaitFor;

using CBuddyListDlgTest = test::MainWindowFixture;

TEST_F(CBuddyListDlgTest, StartsSignedOutWithSignInControlsAndMenus) {
    CBuddyListDlg& window = Window("1");
    EXPECT_EQ(window.windowTitle(), "Instant Messenger");
    EXPECT_TRUE(window.findChild<QLabel*>("signInLink")->isVisible());
    EXPECT_TRUE(window.findChild<QLabel*>("signInLink")->text().contains("click here to sign in"));
    EXPECT_TRUE(window.findChild<QLabel*>("signInAsLink")->isVisible());
    EXPECT_FALSE(window.Tree().isVisible());
    EXPECT_EQ(TreeText(), "Online[None] Offline[None]");

    EXPECT_TRUE(Enabled(kCmdSignIn));
    EXPECT_TRUE(Enabled(kCmdSignInAs));
    EXPECT_FALSE(Enabled(kCmdCancelSignIn));
    EXPECT_FALSE(Enabled(kCmdSignOut));
    EXPECT_FALSE(SubmenuOf(39)->menuAction()->isEnabled()); // My Status
    for (int slot : {47, 48, 53, 54})
        EXPECT_FALSE(SubmenuOf(slot)->menuAction()->isEnabled()) << slot;
    EXPECT_FALSE(Enabled(kCmdAddContact));
    EXPECT_FALSE(Enabled(kCmdJoinAimChat));
    EXPECT_FALSE(Enabled(kCmdHotmailInbox));
    EXPECT_TRUE(Enabled(kCmdAlwaysOnTop));
    EXPECT_TRUE(Enabled(kCmdOptions));
    EXPECT_TRUE(Enabled(kCmdOpen));
    EXPECT_TRUE(Enabled(kCmdExit));
    EXPECT_FALSE(window.Tray().Online());

    EXPECT_EQ(Entries(SubmenuOf(36)),
              QStringList({"Site Name Home", "Email Home", "My Status-", "Cancel SignIn-",
                           "Sign In As...", "Sign In", "Sign Out-", "Open", "Exit"}));
    EXPECT_EQ(Entries(SubmenuOf(47)), QStringList({"None-"})) << "empty submenu placeholder";
    EXPECT_EQ(window.Action(kCmdExit)->shortcut(), QKeySequence("Ctrl+X"));
}

TEST_F(CBuddyListDlgTest, SigningInAnimatesAndCancelReturnsToSignedOut) {
    SilentListener listener;
    settings_->SaveCredentials({"carol", "pw", "", "", "", ""}, true);
    CBuddyListDlg& window = Window(listener.Port());
    window.Messenger().SetHomeCredentials("alice", "pw"); // typed, not remembered
    EXPECT_EQ(window.findChild<QLabel*>("userNameLabel")->text(), "carol");

    window.RunCommand(kCmdSignIn);
    ASSERT_EQ(window.Messenger().State(), UiState::SigningIn);
    QLabel* label = window.findChild<QLabel*>("signingInLabel");
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "signing in");
    EXPECT_TRUE(WaitFor([&] { return label->text() == "signing in..."; }));
    EXPECT_TRUE(WaitFor([&] { return label->text() == "signing in"; })) << "the dots cycle";
    EXPECT_TRUE(Enabled(kCmdCancelSignIn));
    EXPECT_FALSE(Enabled(kCmdSignIn));
    EXPECT_FALSE(Enabled(kCmdSignInAs));
    EXPECT_FALSE(Enabled(kCmdSignOut));
    EXPECT_FALSE(SubmenuOf(39)->menuAction()->isEnabled());
    EXPECT_FALSE(Enabled(kCmdAddContact));

    window.RunCommand(kCmdCancelSignIn);
    EXPECT_EQ(window.Messenger().State(), UiState::SignedOut);
    EXPECT_TRUE(window.findChild<QLabel*>("signInLink")->isVisible());
    EXPECT_EQ(window.Messenger().Credentials().homeUser, "carol") << "remembered ones reloaded";
    EXPECT_TRUE(Enabled(kCmdSignIn));
}

TEST_F(CBuddyListDlgTest, SignedInTreeFollowsPresenceAndBlock) {
    Friends();
    CBuddyListDlg& window = *window_;
    EXPECT_TRUE(window.Tree().isVisible());
    EXPECT_EQ(window.findChild<QLabel*>("statusLabel")->text(), "alice (Online)");
    EXPECT_TRUE(window.Tray().Online());
    EXPECT_TRUE(Enabled(kCmdSignOut));
    EXPECT_TRUE(SubmenuOf(39)->menuAction()->isEnabled());
    EXPECT_TRUE(Enabled(kCmdAddContact));
    EXPECT_FALSE(Enabled(kCmdSignIn));
    EXPECT_FALSE(Enabled(kCmdCancelSignIn));
    EXPECT_FALSE(Enabled(kCmdJoinAimChat)) << "AIM is not signed in";
    EXPECT_FALSE(Enabled(kCmdHotmailInbox)) << "MSN is not signed in";

    EXPECT_EQ(TreeText(), "Online[bob] Offline[None]");
    EXPECT_EQ(BuddyTree::ImageOf(ItemOf("bob")), 11);
    EXPECT_EQ(Entries(SubmenuOf(47)), QStringList({"bob"}));
    EXPECT_EQ(Entries(SubmenuOf(48)), QStringList({"bob"}));
    EXPECT_EQ(Entries(SubmenuOf(53)), QStringList({"bob"}));
    EXPECT_EQ(Entries(SubmenuOf(54)), QStringList({"bob"}));

    bob_->Run([](CMessenger& m) { m.SignOut(); });
    ASSERT_TRUE(WaitFor([&] { return Status("bob") == StatusCode::Offline; }));
    EXPECT_EQ(TreeText(), "Online[None] Offline[bob]");
    EXPECT_EQ(BuddyTree::ImageOf(ItemOf("bob")), 10);
    EXPECT_EQ(Entries(SubmenuOf(47)), QStringList({"None-"})) << "offline: no send entry";
    EXPECT_EQ(Entries(SubmenuOf(48)), QStringList({"None-"}));
    EXPECT_EQ(Entries(SubmenuOf(53)), QStringList({"bob"}));

    ASSERT_TRUE(bob_->SignIn("bob", "pw"));
    ASSERT_TRUE(WaitFor([&] { return Status("bob") == StatusCode::Online; }));
    EXPECT_EQ(TreeText(), "Online[bob] Offline[None]");

    const int blockId = EntryId(SubmenuOf(54), "bob");
    ASSERT_GE(blockId, 27500);
    ASSERT_LE(blockId, 29999);
    EXPECT_FALSE(window.Action(blockId)->isChecked());
    window.RunCommand(blockId); // Tools > Block Contact... > bob
    EXPECT_TRUE(Store().Find(Key("bob"))->blocked);
    EXPECT_EQ(BuddyTree::ImageOf(ItemOf("bob")), 9);
    EXPECT_TRUE(window.Action(blockId)->isChecked());
    window.RunCommand(blockId);
    EXPECT_EQ(BuddyTree::ImageOf(ItemOf("bob")), 11);
    EXPECT_FALSE(window.Action(blockId)->isChecked());

    window.RunCommand(kCmdSignOut);
    EXPECT_EQ(window.Messenger().State(), UiState::SignedOut);
    EXPECT_EQ(TreeText(), "Online[None] Offline[None]");
    EXPECT_EQ(Entries(SubmenuOf(53)), QStringList({"None-"}));
    EXPECT_FALSE(window.Tray().Online());
}

TEST_F(CBuddyListDlgTest, ContactSubmenusAreMadeOnOpeningAndFollowTheList) {
    Friends();
    const auto menuTitled = [&](int slot) {
        const QString title = QString::fromStdString(window_->Ui().Texts().Text(slot));
        for (QMenu* menu : window_->findChildren<QMenu*>())
            if (menu->title() == title)
                return menu;
        return static_cast<QMenu*>(nullptr);
    };
    QMenu* send = menuTitled(47);
    QMenu* block = menuTitled(54);
    ASSERT_TRUE(send && block);
    EXPECT_TRUE(send->actions().isEmpty()) << "no entries before the submenu opens";
    EXPECT_TRUE(block->actions().isEmpty());

    send->popup(QPoint(0, 0)); // opened, and kept open while bob comes and goes
    ASSERT_TRUE(send->isVisible());
    EXPECT_EQ(Entries(send), QStringList({"bob"}));
    emit block->aboutToShow();
    EXPECT_EQ(Entries(block), QStringList({"bob"}));

    bob_->Run([](CMessenger& m) { m.SignOut(); });
    ASSERT_TRUE(WaitFor([&] { return Status("bob") == StatusCode::Offline; }));
    EXPECT_TRUE(WaitFor([&] { return Entries(send) == QStringList({"None-"}); }))
        << "an open submenu follows";
    EXPECT_EQ(Entries(block), QStringList({"bob"})) << "the other submenus keep theirs";
    send->hide();

    ASSERT_TRUE(bob_->SignIn("bob", "pw"));
    ASSERT_TRUE(WaitFor([&] { return Status("bob") == StatusCode::Online; }));
    EXPECT_TRUE(send->actions().isEmpty()) << "a closed submenu drops its entries";
    emit send->aboutToShow();
    EXPECT_EQ(Entries(send), QStringList({"bob"}));

    window_->RunCommand(EntryId(block, "bob"));
    ASSERT_TRUE(Store().Find(Key("bob"))->blocked);
    EXPECT_TRUE(block->actions().isEmpty()) << "the block mark changed: made again on opening";
    emit block->aboutToShow();
    ASSERT_EQ(block->actions().size(), 1);
    EXPECT_TRUE(block->actions()[0]->isChecked());
}

TEST_F(CBuddyListDlgTest, GroupsComeAndGoAndContactsMoveByDragAndDrop) {
    Friends();
    BuddyTree& tree = window_->Tree();
    ASSERT_EQ(window_->Messenger().Operations().CreateGroup("Friends"), CreateGroupResult::Created);
    EXPECT_EQ(TreeText(), "Online[bob] Friends[None] Offline[None]");

    QTreeWidgetItem* friends = GroupItem("Friends");
    EXPECT_EQ(BuddyTree::ImageOf(friends), BuddyTree::kExpandedImage);
    friends->setExpanded(false);
    EXPECT_EQ(BuddyTree::ImageOf(friends), BuddyTree::kCollapsedImage);
    friends->setExpanded(true);

    Drop(BuddyTree::NodeOf(ItemOf("bob")), friends);
    EXPECT_EQ(TreeText(), "Online[None] Friends[bob] Offline[None]");
    EXPECT_EQ(Store().GroupOfContact(Key("bob")), "Friends");
    // Dropping on the offline group or on nothing moves nothing.
    Drop(BuddyTree::NodeOf(ItemOf("bob")), GroupItem("Offline"));
    EXPECT_EQ(TreeText(), "Online[None] Friends[bob] Offline[None]");
    EXPECT_EQ(tree.MirroredCount(), Store().Tree().Size());

    // Delete Group: grayed on the special groups; bob goes back to the default
    // group.
    QMenu* menu = window_->PrepareContextMenu(Store().GroupNode("Online"));
    ASSERT_EQ(menu, window_->GroupMenu());
    EXPECT_FALSE(Enabled(kCmdDeleteGroup));
    EXPECT_TRUE(Enabled(kCmdCreateGroup));
    window_->PrepareContextMenu(Store().GroupNode("Offline"));
    EXPECT_FALSE(Enabled(kCmdDeleteGroup));
    window_->PrepareContextMenu(Store().GroupNode("Friends"));
    ASSERT_TRUE(Enabled(kCmdDeleteGroup));
    window_->RunCommand(kCmdDeleteGroup);
    EXPECT_EQ(TreeText(), "Online[bob] Offline[None]");
    EXPECT_EQ(tree.MirroredCount(), Store().Tree().Size());
}

TEST_F(CBuddyListDlgTest, ContactMenuShowsTheRulesOfTheContact) {
    Friends();
    QMenu* menu = window_->PrepareContextMenu(ItemOf("bob") ? BuddyTree::NodeOf(ItemOf("bob")) : 0);
    ASSERT_EQ(menu, window_->ContactMenu());
    EXPECT_EQ(Entries(menu), QStringList({"Send an Instant Message", "Send Email (bob@example.org)",
                                          "Start audio/video chat", "Block", "Delete Contact"}));
    EXPECT_FALSE(window_->Action(kCmdToggleBlock)->isChecked());
    EXPECT_EQ(window_->PrepareContextMenu(BuddyTree::NodeOf(GroupItem("Offline")->child(0))),
              nullptr)
        << "the placeholder has no menu";

    bob_->Run([](CMessenger& m) { m.SignOut(); });
    ASSERT_TRUE(WaitFor([&] { return Status("bob") == StatusCode::Offline; }));
    window_->Messenger().Operations().ToggleBlock(Key("bob"));
    window_->PrepareContextMenu(BuddyTree::NodeOf(ItemOf("bob")));
    EXPECT_EQ(Entries(window_->ContactMenu()),
              QStringList({"Send an Instant Message-", "Send Email (bob@example.org)",
                           "Start audio/video chat-", "Block", "Delete Contact"}));
    EXPECT_TRUE(window_->Action(kCmdToggleBlock)->isChecked());

    window_->RunCommand(kCmdDeleteContact);
    ASSERT_TRUE(WaitFor([&] { return Store().Find(Key("bob")) == nullptr; }));
    EXPECT_EQ(TreeText(), "Online[None] Offline[None]");
    EXPECT_EQ(Entries(SubmenuOf(53)), QStringList({"None-"}));
}

TEST_F(CBuddyListDlgTest, DoubleClickOpensOneConversationWithAnOnlineContact) {
    Friends();
    BuddyTree& tree = window_->Tree();
    ASSERT_EQ(window_->Messenger().Operations().CreateGroup("Work"), CreateGroupResult::Created);
    const int before = Conversations();
    DoubleClick(GroupItem("Online"));
    DoubleClick(GroupItem("Offline"));
    DoubleClick(GroupItem("Offline")->child(0)); // placeholder "None"
    DoubleClick(GroupItem("Work")->child(0));
    EXPECT_EQ(Conversations(), before);

    DoubleClick(ItemOf("bob"));
    EXPECT_EQ(Conversations(), before + 1);
    ASSERT_EQ(window_->Messenger().Conversations().WithContact(Key("bob")).size(), 1u);
    EXPECT_NE(window_->Messenger().Conversations().WithContact(Key("bob"))[0]->window, 0u);
    DoubleClick(ItemOf("bob"));
    window_->RunCommand(EntryId(SubmenuOf(47), "bob")); // Actions > Send An Instant Message
    EXPECT_EQ(Conversations(), before + 1) << "already open: no second window";

    // An offline contact cannot be messaged from the tree.
    bob_->Run([](CMessenger& m) { m.SignOut(); });
    ASSERT_TRUE(WaitFor([&] { return Status("bob") == StatusCode::Offline; }));
    EXPECT_EQ(tree.Item(Store().Find(Key("bob"))->treeItem)->parent(), GroupItem("Offline"));
}

TEST_F(CBuddyListDlgTest, OfflineContactOpensNothing) {
    Friends();
    bob_->Run([](CMessenger& m) { m.SignOut(); });
    ASSERT_TRUE(WaitFor([&] { return Status("bob") == StatusCode::Offline; }));
    const int before = Conversations();
    DoubleClick(ItemOf("bob"));
    EXPECT_EQ(Conversations(), before);
}

TEST_F(CBuddyListDlgTest, OwnStatusGoesToTheServerAndTheStrip) {
    Friends();
    window_->RunCommand(kCmdStatusFirst + static_cast<int>(MyStatus::Busy));
    EXPECT_EQ(window_->findChild<QLabel*>("statusLabel")->text(), "alice (Busy)");
    EXPECT_TRUE(window_->Action(kCmdStatusFirst + 1)->isChecked());
    EXPECT_FALSE(window_->Action(kCmdStatusFirst)->isChecked());
    EXPECT_TRUE(bob_->WaitForStatus("alice", StatusCode::Busy));

    window_->RunCommand(kCmdStatusFirst + static_cast<int>(MyStatus::AppearOffline));
    EXPECT_EQ(window_->findChild<QLabel*>("statusLabel")->text(), "alice (Appear Offline)");
    EXPECT_TRUE(bob_->WaitForStatus("alice", StatusCode::Offline));
}

TEST_F(CBuddyListDlgTest, ClickOnTheStatusLabelOpensTheStatusMenu) {
    Friends();
    QMenu* status = SubmenuOf(39);
    QTest::mouseClick(window_->findChild<QLabel*>("statusLabel"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return status->isVisible(); }));
    status->hide();
    window_->RunCommand(kCmdSignOut);
    QTest::mouseClick(window_->findChild<QLabel*>("statusLabel"), Qt::RightButton);
    EXPECT_FALSE(status->isVisible()) << "no status menu while signed out";
}

TEST_F(CBuddyListDlgTest, ExitSignsOutClosesConversationsAndCleansUp) {
    Friends();
    DoubleClick(ItemOf("bob"));
    ASSERT_EQ(window_->Messenger().Conversations().WithContact(Key("bob")).size(), 1u);
    QPointer<QWidget> conversation;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<CImWindow*>(widget))
            conversation = widget;
    ASSERT_TRUE(conversation);
    const std::filesystem::path page = paths_.DataFolder() / "temp.htm";
    std::filesystem::create_directories(page.parent_path());
    std::ofstream(page) << "<html></html>";

    window_->RunCommand(kCmdExit);
    EXPECT_EQ(window_->Messenger().State(), UiState::SignedOut);
    EXPECT_EQ(window_->Messenger().HomeClient(), nullptr);
    EXPECT_EQ(Store().Find(Key("bob")), nullptr);
    EXPECT_FALSE(std::filesystem::exists(page));
    EXPECT_FALSE(window_->isVisible()) << "Exit really closes";
    EXPECT_TRUE(WaitFor([&] { return conversation.isNull() || !conversation->isVisible(); }));
    EXPECT_TRUE(bob_->WaitForStatus("alice", StatusCode::Offline));
}

TEST_F(CBuddyListDlgTest, AlwaysOnTopTogglesTheFlagAndTheCheckMark) {
    CBuddyListDlg& window = Window("1");
    for (bool expected : {true, false, true}) {
        window.RunCommand(kCmdAlwaysOnTop);
        EXPECT_EQ(window.AlwaysOnTop(), expected);
        EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), expected);
        EXPECT_EQ(window.Action(kCmdAlwaysOnTop)->isChecked(), expected);
        EXPECT_TRUE(window.isVisible());
    }
}

// The icon goes to the display once the window is up, for the window and every dialog after it.
TEST_F(CBuddyListDlgTest, WindowIconComesOnceTheWindowIsOnScreen) {
    std::filesystem::create_directories(home_ / "app/images/icons");
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(artgen::WriteIco(
        {picture.scaled(16, 16), picture, picture.scaled(48, 48)},
        QString::fromStdString((home_ / "app/images/icons/im_form.ico").string())));
    QApplication::setWindowIcon(QIcon());
    CBuddyListDlg& window = Window("1");
    EXPECT_TRUE(window.windowIcon().isNull()); // not yet: the window has not been painted
    ASSERT_TRUE(WaitFor([&] { return !window.windowIcon().isNull(); }));
    EXPECT_EQ(window.windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
    EXPECT_EQ(window.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_FALSE(window.windowHandle()->icon().isNull());
}

TEST_F(CBuddyListDlgTest, TrayMenuIsTheFileMenuWithOpenAsDefault) {
    CBuddyListDlg& window = Window("1");
    QMenu* tray = window.Tray().Menu();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(Entries(tray), Entries(SubmenuOf(36)));
    EXPECT_EQ(tray->defaultAction(), window.Action(kCmdOpen));

    window.close(); // hides to the tray, or minimises where there is none
    if (CSystemTray::Available())
        EXPECT_FALSE(window.isVisible());
    else
        EXPECT_TRUE(window.isMinimized());
    emit window.Tray().Icon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(CBuddyListDlgTest, CreateNewGroupOpensOneDialogOnly) {
    Friends();
    window_->PrepareContextMenu(Store().GroupNode("Online"));
    window_->RunCommand(kCmdCreateGroup);
    QPointer<CAddGroupDlg> first = window_->AddGroupDialog();
    ASSERT_TRUE(first);
    window_->RunCommand(kCmdCreateGroup);
    EXPECT_EQ(window_->AddGroupDialog(), first.data());
    EXPECT_EQ(window_->findChildren<CAddGroupDlg*>().size(), 1);
    first->close();
    EXPECT_TRUE(WaitFor([&] { return window_->AddGroupDialog() == nullptr; }));
    window_->RunCommand(kCmdCreateGroup);
    EXPECT_NE(window_->AddGroupDialog(), nullptr);
}

TEST_F(CBuddyListDlgTest, HandedOverNameOpensItsConversation) {
    Friends();
    const int before = Conversations();
    window_->HandOver("corvid:bob:F"); // not a name
    EXPECT_EQ(Conversations(), before);
    window_->HandOver("corvid:bob");
    EXPECT_TRUE(WaitFor([&] { return Conversations() == before + 1; }));
}

TEST_F(CBuddyListDlgTest, PendingNameAtStartSignsInAndOpensIt) {
    StartServer();
    Register("alice");
    Register("bob");
    settings_->SaveCredentials({"alice", "pw", "", "", "", ""}, true);
    Settings settings;
    settings.autoStartup = false; // the pending name alone starts the sign-in
    settings_->SaveSettings(settings);
    const int before = Conversations();
    CBuddyListDlg& window = Window(server_->Port(), "bob");
    ASSERT_TRUE(WaitFor([&] { return window.Messenger().State() == UiState::SignedIn; }));
    EXPECT_TRUE(WaitFor([&] { return Conversations() == before + 1; }));
}

TEST_F(CBuddyListDlgTest, LostServerIsToldOnTheNoticeLineAndTriedAgain) {
    Friends();
    server_->Kill();
    ASSERT_TRUE(WaitFor([&] {
        return window_->Notices() &&
               window_->Notices()->Text(ServiceKind::Home).startsWith(
                   "IM Server is down, Try again later\nTrying again in ");
    }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window_->Messenger().State(), UiState::SignedIn);
    EXPECT_EQ(TreeText(), "Online[None] Offline[bob]") << "bob stays, offline";
    // Dismissed, the line goes.
    window_->Notices()->findChild<QToolButton*>("dismiss")->click();
    EXPECT_TRUE(window_->Notices()->Text(ServiceKind::Home).isEmpty());
}

TEST_F(CBuddyListDlgTest, WithoutReconnectALostServerSignsOut) {
    Settings settings = settings_->LoadSettings(CTextTable());
    settings.autoReconnect = false;
    settings_->SaveSettings(settings);
    Friends();
    server_->Kill();
    ASSERT_TRUE(WaitFor([&] { return window_->Messenger().State() == UiState::SignedOut; }));
    ASSERT_TRUE(window_->Notices());
    EXPECT_EQ(window_->Notices()->Text(ServiceKind::Home), "IM Server is down, Try again later");
    EXPECT_EQ(TreeText(), "Online[None] Offline[None]");
    EXPECT_TRUE(window_->findChild<QLabel*>("signInLink")->isVisible());
}

} // namespace
} // namespace corvid
