// The main window with AIM signed in beside the home service, against our TOC test server:
// the AIM rows, their menus and dialogs, a conversation, and the loss of AIM alone.
#include "MainWindowFixture.h"

#include "aim/CAimClient.h"
#include "support/AimTocServer.h"
#include "ui/CAddContactDlg.h"
#include "ui/CNoticeBar.h"
#include "ui/CPictureButton.h"
#include "ui/ChatRoomWindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>

namespace corvid {
namespace {

using test::AimTocServer;
using test::WaitFor;

class MainWindowAimTest : public test::MainWindowFixture {
  protected:
    // Alice on both services; bob (home) and the AIM bot Buddy on her list.
    void SignInBoth() {
        StartServer();
        Register("alice");
        ASSERT_TRUE(toc_.Running());
        ASSERT_TRUE(toc_.Ok(R"({"cmd":"bot_signon","name":"Buddy","buddies":["aimalice"]})"));
        ASSERT_TRUE(
            toc_.Ok(R"({"cmd":"set_config","user":"AimAlice","text":"g Online\nb Buddy\n"})"));
        CTextTable texts;
        texts.SetText(1, "127.0.0.1");
        texts.SetText(2, server_->Port());
        texts.SetText(3, "127.0.0.1");
        texts.SetText(4, toc_.Port());
        app_ = std::make_unique<AppContext>(AppContext{dispatcher_, *settings_, paths_, texts, ""});
        window_ = std::make_unique<CBuddyListDlg>(*app_);
        window_->show();
        window_->Messenger().SetCredentials({"alice", "pw", "AimAlice", "s3cret", "", ""});
        window_->RunCommand(kCmdSignIn);
        ASSERT_TRUE(WaitFor([&] { return window_->Messenger().State() == UiState::SignedIn; }));
        ASSERT_TRUE(WaitFor([&] { return window_->Messenger().AimChatAvailable(); }));
        ASSERT_TRUE(WaitFor([&] { return AimStatus("Buddy") == StatusCode::Online; }));
    }
    StatusCode AimStatus(const std::string& name) {
        const ContactRecord* record = Store().Find(MakeItemKey(ServiceKind::Aim, name));
        return record && record->listed ? record->status : StatusCode::Group;
    }

    AimTocServer toc_{{"--account", "AimAlice:s3cret"}};
};

TEST_F(MainWindowAimTest, AimRowsMenusAndTheAddContactChoiceFollowTheSignOn) {
    SignInBoth();
    EXPECT_EQ(TreeText(), "Online[Buddy] Offline[None]");
    EXPECT_TRUE(Enabled(kCmdJoinAimChat)) << "NICK came";

    // The contact menu of an AIM row: no e-mail, no audio/video chat.
    QMenu* menu =
        window_->PrepareContextMenu(Store().Find(MakeItemKey(ServiceKind::Aim, "Buddy"))->treeItem);
    ASSERT_EQ(menu, window_->ContactMenu());
    EXPECT_TRUE(Enabled(kCmdSendMessage));
    EXPECT_FALSE(Enabled(kCmdSendEmail));
    EXPECT_FALSE(Enabled(kCmdStartMeeting));

    CAddContactDlg add(window_->Ui(), window_.get());
    EXPECT_FALSE(add.findChild<QRadioButton*>("aim")->isHidden()) << "AOL is offered";
}

TEST_F(MainWindowAimTest, ConversationWithAnAimContactBothWays) {
    SignInBoth();
    DoubleClick(
        window_->Tree().Item(Store().Find(MakeItemKey(ServiceKind::Aim, "Buddy"))->treeItem));
    ASSERT_TRUE(WaitFor([&] { return Conversations() == 1; }));
    CImWindow* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* im = qobject_cast<CImWindow*>(widget))
            window = im;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->findChild<QLabel*>("header")->text(), "To: Buddy");

    QTest::keyClicks(window->findChild<QTextEdit*>("input"), "hi buddy");
    QTest::keyClick(window->findChild<QTextEdit*>("input"), Qt::Key_Return);
    EXPECT_TRUE(toc_.WaitSent("Buddy", "hi buddy</FONT>"));
    ASSERT_TRUE(
        toc_.Ok(R"({"cmd":"bot_im","from":"Buddy","to":"aimalice","text":"<B>bold</B> reply"})"));
    auto* history = window->findChild<QTextBrowser*>("history");
    ASSERT_TRUE(WaitFor([&] { return history->toPlainText().contains("bold reply"); }));
    EXPECT_TRUE(history->toPlainText().startsWith("AimAlice: hi buddy\nBuddy: bold reply"))
        << history->toPlainText().toStdString();
}

TEST_F(MainWindowAimTest, JoinAimChatroomOpensTheRoomWhichClosesWithTheSession) {
    SignInBoth();
    test::ModalWatcher join([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("name")->setText("Ravens");
        QTest::mouseClick(dialog.findChild<CPictureButton*>("join"), Qt::LeftButton);
    });
    window_->RunCommand(kCmdJoinAimChat);
    EXPECT_EQ(join.seen, std::vector<std::string>{"corvid::CJoinChatDlg"});
    ASSERT_TRUE(WaitFor([&] { return window_->ChatRooms().Count() == 1; }));
    ASSERT_TRUE(toc_.Ok(R"({"cmd":"bot_chat_join","name":"Buddy","room":"Ravens"})"));
    EXPECT_TRUE(toc_.WaitReceived("AimAlice", R"(toc_chat_join 4 "Ravens")"));

    window_->RunCommand(kCmdSignOut);
    EXPECT_TRUE(WaitFor([&] { return window_->ChatRooms().Count() == 0; }));
}

TEST_F(MainWindowAimTest, LosingAimKeepsItsRowsOfflineAndTakesOnlyItsEntries) {
    SignInBoth();
    toc_.Kill();
    ASSERT_TRUE(WaitFor([&] {
        return window_->Notices() &&
               window_->Notices()->Text(ServiceKind::Aim).startsWith("Aim Server is down");
    }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(window_->Messenger().State(), UiState::SignedIn);
    EXPECT_EQ(TreeText(), "Online[None] Offline[Buddy]");
    EXPECT_FALSE(Enabled(kCmdJoinAimChat));
    EXPECT_NE(window_->Messenger().HomeClient(), nullptr);
}

} // namespace
} // namespace corvid
