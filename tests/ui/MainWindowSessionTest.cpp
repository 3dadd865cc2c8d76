// The main window's session as a user meets it: signing in through the login dialog, what
// ends with a session, what the window shows of names, and sounds.
#include "MainWindowFixture.h"

#include "support/StuckListener.h"
#include "ui/CAddGroupDlg.h"
#include "ui/CLoginDlg.h"
#include "ui/CNoticeBar.h"
#include "ui/CPictureButton.h"
#include "ui/CTextLink.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <fstream>

#include <sys/stat.h>

namespace corvid {
namespace {

using test::ModalWatcher;
using test::WaitFor;

using MainWindowSessionTest = test::MainWindowFixture;

// A left click in the middle of a centred link, where its text is.
void ClickLink(CTextLink* link) {
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
}

void SaveAutoStartup(CSettingsStore& store, bool on) {
    Settings settings = store.LoadSettings(CTextTable());
    settings.autoStartup = on;
    store.SaveSettings(settings);
}

// Types the home name and password into the login dialog and presses its sign-in button.
std::function<void(QDialog&)> SignInAs(const QString& user, const QString& password) {
    return [user, password](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("homeUser")->setText(user);
        dialog.findChild<QLineEdit*>("homePassword")->setText(password);
        QTest::mouseClick(dialog.findChild<CPictureButton*>("signIn"), Qt::LeftButton);
    };
}

TEST_F(MainWindowSessionTest, SignInOpensTheLoginDialogWhichSignsIn) {
    StartServer();
    Register("alice");
    CBuddyListDlg& window = Window(server_->Port());
    ModalWatcher login(SignInAs("alice", "pw"));
    ClickLink(window.findChild<CTextLink*>("signInLink"));
    EXPECT_EQ(login.seen, std::vector<std::string>{"corvid::CLoginDlg"});
    ASSERT_TRUE(WaitFor([&] { return window.Messenger().State() == UiState::SignedIn; }));
    EXPECT_EQ(window.findChild<QLabel*>("statusLabel")->text(), "alice (Online)");
}

TEST_F(MainWindowSessionTest, AutomaticSignInWithoutCredentialsAndTheOtherNameLinkOpenTheDialog) {
    SaveAutoStartup(*settings_, true);
    ModalWatcher dialogs([](QDialog& dialog) { dialog.reject(); });
    CBuddyListDlg& window = Window("1");
    ASSERT_TRUE(WaitFor([&] { return dialogs.seen.size() == 1; }));
    ClickLink(window.findChild<CTextLink*>("otherNameLabel"));
    ClickLink(window.findChild<CTextLink*>("signInAsLink"));
    EXPECT_EQ(dialogs.seen, std::vector<std::string>(3, "corvid::CLoginDlg"));
    EXPECT_EQ(window.Messenger().State(), UiState::SignedOut);
}

// A password typed without "Remember" is not kept once the server refused it: the next
// "click here to sign in" asks again instead of retrying the wrong one.
TEST_F(MainWindowSessionTest, RefusedPasswordThatWasNotToBeRememberedIsForgotten) {
    StartServer();
    Register("alice");
    CBuddyListDlg& window = Window(server_->Port());
    window.Messenger().SetHomeCredentials("alice", "wrong"); // typed, not remembered
    window.RunCommand(kCmdSignIn);
    ASSERT_TRUE(WaitFor([&] {
        return window.Messenger().StateOf(ServiceKind::Home) == ConnectionState::Refused;
    }));
    ASSERT_NE(window.Notices(), nullptr);
    EXPECT_EQ(window.Notices()->Text(ServiceKind::Home), "WRONG USER/PASS COMBINATION");
    ASSERT_TRUE(WaitFor([&] { return window.Messenger().State() == UiState::SignedOut; }));
    EXPECT_TRUE(window.Messenger().Credentials().homePassword.empty());

    ModalWatcher login([](QDialog& dialog) { dialog.reject(); });
    ClickLink(window.findChild<CTextLink*>("signInLink"));
    EXPECT_EQ(login.seen, std::vector<std::string>{"corvid::CLoginDlg"});
}

TEST_F(MainWindowSessionTest, CancelSignOutAndExitReturnWhileTheServerDoesNotAnswer) {
    test::StuckListener stuck;
    ASSERT_TRUE(stuck.Stuck());
    CBuddyListDlg& window = Window(stuck.PortText());
    for (int command : {kCmdCancelSignIn, kCmdSignOut}) {
        window.Messenger().SetHomeCredentials("alice", "pw"); // signing out forgets them
        window.RunCommand(kCmdSignIn);
        ASSERT_EQ(window.Messenger().State(), UiState::SigningIn);
        QTest::qWait(100); // the sign-in thread is inside its connect now
        window.RunCommand(command);
        EXPECT_EQ(window.Messenger().State(), UiState::SignedOut);
    }
    window.Messenger().SetHomeCredentials("alice", "pw");
    window.RunCommand(kCmdSignIn);
    QTest::qWait(100);
    window.RunCommand(kCmdExit);
    EXPECT_EQ(window.Messenger().HomeClient(), nullptr);
}

TEST_F(MainWindowSessionTest, TheAddGroupDialogEndsWithItsSessionAndWritesNothingAfter) {
    // The lost server ends the session: it is not tried again.
    Settings settings = settings_->LoadSettings(CTextTable());
    settings.autoReconnect = false;
    settings_->SaveSettings(settings);
    Friends();
    window_->Messenger().Operations().CreateGroup("Work"); // the layout is on disk now
    const std::filesystem::path file = Store().ContactFilePath();
    window_->PrepareContextMenu(Store().GroupNode("Online"));
    window_->RunCommand(kCmdCreateGroup);
    ASSERT_NE(window_->AddGroupDialog(), nullptr);
    server_->Kill();
    ASSERT_TRUE(WaitFor([&] { return window_->Messenger().State() == UiState::SignedOut; }));
    EXPECT_TRUE(WaitFor([&] { return window_->AddGroupDialog() == nullptr; }));

    // Even an operation that reaches the signed-out store writes no contact file.
    const std::string before = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_NE(before.find("b bob"), std::string::npos);
    window_->Messenger().Operations().CreateGroup("Late");
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST_F(MainWindowSessionTest, ContactFilesAndTheirFolderArePrivate) {
    Friends();
    window_->Messenger().Operations().CreateGroup("Work");
    struct stat info {};
    ASSERT_EQ(::stat(Store().ContactFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Store().ContactFilePath().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(MainWindowSessionTest, NamesShowAsTheyAreInMenusAndLabels) {
    CBuddyListDlg& window = Window("1");
    window.Messenger().SetHomeCredentials("<b>eve</b>", "pw");
    window.ShowState(UiState::SignedOut);
    auto* name = window.findChild<QLabel*>("userNameLabel");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), "<b>eve</b>");

    Store().AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "tom&jerry", "t@x");
    QMenu* send = nullptr;
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->title() == "Send An Instant Message")
            send = menu;
    ASSERT_NE(send, nullptr);
    emit send->aboutToShow(); // as opening it does: its entries are made then
    QStringList shown;
    for (QAction* action : send->actions())
        shown << action->text();
    // "&&" is how a menu shows one "&" instead of underlining the letter after it.
    EXPECT_EQ(shown, QStringList{"tom&&jerry"});
}

} // namespace
} // namespace corvid
