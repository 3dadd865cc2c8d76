// The main window with all three services signed in at once, against corvid-server and our
// TOC and MSN test servers: one list, a conversation with a contact of each, MSN's typing
// notices, the Hotmail inbox, the MSN name, and the loss of MSN alone.
#include "MainWindowFixture.h"

#include "msn/CMsnClient.h"
#include "support/AimTocServer.h"
#include "support/MsnTestServer.h"
#include "ui/CAddContactDlg.h"
#include "ui/CNoticeBar.h"
#include "ui/COptionsDlg.h"
#include "ui/CTaskbarNotifier.h"

#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>

#include <algorithm>

#include <sys/stat.h>

namespace corvid {
namespace {

using test::AimTocServer;
using test::MsnTestServer;
using test::WaitFor;

constexpr char kFriend[] = "friend@msn.test";

class MainWindowMsnTest : public test::MainWindowFixture {
  protected:
    // Alice on all three services; bob (home), Buddy (AIM) and A Friend (MSN) on her list.
    void SignInAll() {
        StartServer();
        Register("alice");
        Register("bob");
        bob_ = std::make_unique<test::TestClient>(server_->Port(), home_ / "bob");
        ASSERT_TRUE(bob_->SignIn("bob", "pw"));
        bob_->Run([](CMessenger& m) { m.Operations().AddContact("alice", ServiceKind::Home); });
        ASSERT_TRUE(toc_.Ok(R"({"cmd":"bot_signon","name":"Buddy","buddies":["aimalice"]})"));
        ASSERT_TRUE(
            toc_.Ok(R"({"cmd":"set_config","user":"AimAlice","text":"g Online\nb Buddy\n"})"));
        ASSERT_TRUE(msn_.Ok(
            R"({"cmd":"account","email":"alice@msn.test","password":"msnpw","FL":["friend@msn.test"]})"));
        ASSERT_TRUE(msn_.Ok(
            R"({"cmd":"bot_signin","email":"friend@msn.test","name":"A Friend","FL":["alice@msn.test"]})"));

        Settings settings = settings_->LoadSettings(CTextTable());
        settings.msnNexus = msn_.Nexus();
        settings.msnCaFile = msn_.CaFile().string();
        settings_->SaveSettings(settings);
        CTextTable texts;
        texts.SetText(1, "127.0.0.1");
        texts.SetText(2, server_->Port());
        texts.SetText(3, "127.0.0.1");
        texts.SetText(4, toc_.Port());
        texts.SetText(5, "127.0.0.1");
        texts.SetText(6, msn_.DispatchPort());
        app_ = std::make_unique<AppContext>(AppContext{dispatcher_, *settings_, paths_, texts, ""});
        window_ = std::make_unique<CBuddyListDlg>(*app_);
        window_->show();
        window_->Messenger().SetCredentials(
            {"alice", "pw", "AimAlice", "s3cret", "alice@msn.test", "msnpw"});
        window_->RunCommand(kCmdSignIn);
        ASSERT_TRUE(WaitFor([&] { return window_->Messenger().State() == UiState::SignedIn; }));
        window_->Messenger().Operations().AddContact("bob", ServiceKind::Home);
        ASSERT_TRUE(WaitFor([&] {
            return Status("bob") == StatusCode::Online &&
                   StatusOf(ServiceKind::Aim, "Buddy") == StatusCode::Online &&
                   StatusOf(ServiceKind::Msn, kFriend) == StatusCode::Online;
        }));
    }
    StatusCode StatusOf(ServiceKind service, const std::string& name) {
        const ContactRecord* record = Store().Find(MakeItemKey(service, name));
        return record && record->listed ? record->status : StatusCode::Group;
    }
    // Opens the contact's conversation by a double click on its row and returns the window.
    CImWindow* Converse(ServiceKind service, const std::string& name) {
        const std::string key = MakeItemKey(service, name);
        DoubleClick(window_->Tree().Item(Store().Find(key)->treeItem));
        CImWindow* found = nullptr;
        WaitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* im = qobject_cast<CImWindow*>(widget); im && im->Key() == key)
                    found = im;
            return found != nullptr;
        });
        return found;
    }
    static void Type(CImWindow* window, const QString& text) {
        QTest::keyClicks(window->findChild<QTextEdit*>("input"), text);
        QTest::keyClick(window->findChild<QTextEdit*>("input"), Qt::Key_Return);
    }

    AimTocServer toc_{{"--account", "AimAlice:s3cret"}};
    MsnTestServer msn_{{"alice@msn.test:msnpw"}};
};

TEST_F(MainWindowMsnTest, AllThreeServicesOneListAndAConversationWithEach) {
    SignInAll();
    EXPECT_EQ(TreeText(), "Online[bob,Buddy] Other Contacts[A Friend] Offline[None]")
        << "the MSN server's group 0";
    EXPECT_TRUE(Enabled(kCmdHotmailInbox));
    EXPECT_TRUE(Enabled(kCmdJoinAimChat));
    CAddContactDlg add(window_->Ui(), window_.get());
    EXPECT_FALSE(add.findChild<QRadioButton*>("msn")->isHidden());
    EXPECT_FALSE(add.findChild<QRadioButton*>("aim")->isHidden());

    CImWindow* home = Converse(ServiceKind::Home, "bob");
    ASSERT_NE(home, nullptr);
    Type(home, "hello bob");
    ASSERT_TRUE(bob_->WaitForLines(1));
    EXPECT_EQ(bob_->conversations->Lines()[0].text, "hello bob");

    CImWindow* aim = Converse(ServiceKind::Aim, "Buddy");
    ASSERT_NE(aim, nullptr);
    Type(aim, "hello buddy");
    EXPECT_TRUE(toc_.WaitSent("Buddy", "hello buddy</FONT>"));

    // MSN: the window opens at once; what is typed waits, read-only, for the friend to join.
    CImWindow* msn = Converse(ServiceKind::Msn, kFriend);
    ASSERT_NE(msn, nullptr);
    Type(msn, "hello friend");
    ASSERT_TRUE(WaitFor([&] { return !msn->Waiting(); }));
    EXPECT_TRUE(msn->findChild<QTextEdit*>("input")->toPlainText().isEmpty()) << "it went out";
    ASSERT_TRUE(msn_.WaitBotReceived(kFriend, "text", 1));
    EXPECT_EQ(msn_.BotReceived(kFriend, "text")[0]["text"].text, "hello friend");
    EXPECT_TRUE(msn->findChild<QTextBrowser*>("history")->toPlainText().startsWith(
        "alice@msn.test: hello friend"));

    // The friend types, then answers.
    ASSERT_TRUE(msn_.Ok(R"({"cmd":"bot_typing","email":"friend@msn.test"})"));
    auto* typing = msn->findChild<QLabel*>("typing");
    ASSERT_TRUE(WaitFor([&] { return typing->isVisible(); }));
    EXPECT_EQ(typing->text(), "A Friend is typing a message");
    ASSERT_TRUE(msn_.Ok(R"({"cmd":"bot_say","email":"friend@msn.test","text":"hi alice"})"));
    ASSERT_TRUE(WaitFor([&] {
        return msn->findChild<QTextBrowser*>("history")->toPlainText().contains(
            "A Friend: hi alice");
    }));

    // Typing here sends one notice, not one per key.
    const std::size_t before = msn_.BotReceived(kFriend, "typing").size();
    QTest::keyClicks(msn->findChild<QTextEdit*>("input"), "abc");
    ASSERT_TRUE(msn_.WaitBotReceived(kFriend, "typing", before + 1));
    QTest::qWait(200);
    EXPECT_EQ(msn_.BotReceived(kFriend, "typing").size(), before + 1);
}

TEST_F(MainWindowMsnTest, HotmailInboxPageIsPrivateAndTheNameChangeGoesToTheServer) {
    SignInAll();
    window_->RunCommand(kCmdHotmailInbox);
    const std::filesystem::path page = paths_.DataFolder() / "temp.htm";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(page); }));
    struct stat info {};
    ASSERT_EQ(::stat(page.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    COptionsDlg options(window_->Ui(), window_.get());
    auto* name = options.findChild<QLineEdit*>("msnName");
    ASSERT_TRUE(name->isEnabled());
    name->setText("Alice in Chains");
    QTest::mouseClick(options.findChild<QPushButton*>("ok"), Qt::LeftButton);
    EXPECT_TRUE(msn_.WaitLine("alice@msn.test", "ns", "REA"));
    ASSERT_TRUE(
        WaitFor([&] { return window_->Messenger().MsnFriendlyName() == "Alice in Chains"; }));

    window_->RunCommand(kCmdExit);
    EXPECT_FALSE(std::filesystem::exists(page)) << "the page holds a credential";
}

TEST_F(MainWindowMsnTest, NewMailSlidesOutAndItsClickOpensTheMailPage) {
    SignInAll();
    ASSERT_TRUE(msn_.Ok(
        R"({"cmd":"mail","email":"alice@msn.test","from":"Ann Lee","from_addr":"ann@example.org","subject":"Lunch?"})"));
    CTaskbarNotifier& notifier = window_->Notifier();
    ASSERT_TRUE(WaitFor([&] { return notifier.State() != CTaskbarNotifier::AnimState::Idle; }));
    EXPECT_EQ(notifier.Text(), "You have a new email message from Ann Lee");
    const std::filesystem::path page = paths_.DataFolder() / "temp.htm";
    std::filesystem::remove(page);
    emit notifier.clicked();
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(page); }));
}

TEST_F(MainWindowMsnTest, LosingMsnKeepsItsRowsOfflineAndItsWindowUntilItIsBack) {
    SignInAll();
    // A conversation with the friend, with something said.
    CImWindow* msn = Converse(ServiceKind::Msn, kFriend);
    ASSERT_NE(msn, nullptr);
    Type(msn, "before the loss");
    ASSERT_TRUE(WaitFor([&] { return !msn->Waiting(); }));
    QPointer<CImWindow> conversation = msn;
    msn_.Kill();
    // Told on the notice line, not in a box; the other services go on.
    ASSERT_TRUE(WaitFor([&] {
        return window_->Notices() && window_->Notices()->Text(ServiceKind::Msn).startsWith(
                                         "Msn Server is down");
    }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window_->Messenger().StateOf(ServiceKind::Msn), ConnectionState::Reconnecting);
    // The window stays with its history.
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(conversation->findChild<QTextBrowser*>("history")->toPlainText().contains(
        "before the loss"));
    // Text sent now waits for the service, kept in the input.
    Type(conversation, "after the loss");
    EXPECT_TRUE(conversation->Waiting());
    EXPECT_EQ(conversation->findChild<QLabel*>("typing")->text(),
              "Waiting for the connection to come back...");
    EXPECT_EQ(conversation->findChild<QTextEdit*>("input")->toPlainText(), "after the loss");
    EXPECT_EQ(TreeText(), "Online[bob,Buddy] Other Contacts[None] Offline[A Friend]")
        << "the MSN rows stay, offline";
    EXPECT_FALSE(Enabled(kCmdHotmailInbox));
    EXPECT_EQ(window_->Messenger().State(), UiState::SignedIn);
    EXPECT_TRUE(Enabled(kCmdSignIn)) << "MSN can be signed in again by hand";
}

TEST_F(MainWindowMsnTest, HomeAndMsnLostTogetherWhileMsnTextWaitsNeitherBoxesNorSignsOut) {
    SignInAll();
    CImWindow* msn = Converse(ServiceKind::Msn, kFriend);
    ASSERT_NE(msn, nullptr);
    Type(msn, "hello");
    ASSERT_TRUE(WaitFor([&] { return !msn->Waiting(); }));
    // The friend leaves and the next switchboard never answers: the next text waits.
    ASSERT_TRUE(msn_.Ok(R"({"cmd":"bot_leave","email":"friend@msn.test"})"));
    ASSERT_TRUE(WaitFor([&] {
        return window_->Messenger().Conversations().OfService(ServiceKind::Msn).front()->switchboard ==
               0;
    }));
    ASSERT_TRUE(msn_.Ok(R"({"cmd":"silent","role":"sb","on":true})"));
    QPointer<CImWindow> conversation = msn;
    Type(conversation, "waiting text");
    ASSERT_TRUE(WaitFor([&] { return conversation && conversation->Waiting(); }));

    // A network change: both go in the same instant.
    msn_.Kill();
    server_->Kill();
    ASSERT_TRUE(WaitFor([&] {
        return window_->Notices() && !window_->Notices()->Text(ServiceKind::Msn).isEmpty() &&
               !window_->Notices()->Text(ServiceKind::Home).isEmpty();
    }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    CMessenger& messenger = window_->Messenger();
    EXPECT_EQ(messenger.State(), UiState::SignedIn);
    EXPECT_EQ(messenger.StateOf(ServiceKind::Home), ConnectionState::Reconnecting);
    EXPECT_EQ(messenger.StateOf(ServiceKind::Msn), ConnectionState::Reconnecting);
    EXPECT_EQ(messenger.StateOf(ServiceKind::Aim), ConnectionState::Online);
    // The window and its waiting text are still there.
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->findChild<QTextEdit*>("input")->toPlainText(), "waiting text");
    EXPECT_TRUE(conversation->findChild<QTextBrowser*>("history")->toPlainText().contains("hello"));
}

} // namespace
} // namespace corvid
