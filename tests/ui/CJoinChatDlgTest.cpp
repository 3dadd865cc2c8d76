// "Join Aim Chatroom" against our TOC test server.
#include "ui/CJoinChatDlg.h"

#include "AimChatFixture.h"
#include "ui/CPictureButton.h"

#include <QLineEdit>
#include <QPointer>

namespace corvid {
namespace {

// Join clears the name field and types the new name key by key before clicking join, so the field
// takes the text the way it takes a user's typing.
class CJoinChatDlgTest : public test::AimChatFixture {
  protected:
    static void Join(CJoinChatDlg& dialog, const QString& name) {
        auto* field = Part<QLineEdit>(&dialog, "name");
        field->clear();
        QTest::keyClicks(field, name);
        QTest::mouseClick(Part<CPictureButton>(&dialog, "join"), Qt::LeftButton);
    }
};

TEST_F(CJoinChatDlgTest, JoinsTheRoomAsTypedAndCloses) {
    SignIn();
    CJoinChatDlg dialog(*ui_, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Join Aim Chatroom"));
    EXPECT_TRUE(dialog.isModal());
    dialog.show();

    // The name starts as the user's AIM name and a number.
    const QString preset = Part<QLineEdit>(&dialog, "name")->text();
    // mid(6) skips the six characters of "Al Ice", so the preset must be that name followed
    // directly by an unsigned number below 32768.
    ASSERT_TRUE(preset.startsWith(QStringLiteral("Al Ice"))) << preset.toStdString();
    bool number = false;
    EXPECT_LT(preset.mid(6).toUInt(&number), 32768u);
    EXPECT_TRUE(number) << preset.toStdString();

    // Blanks at both ends are dropped, but the two blanks inside are kept in the quoted join
    // command.
    Join(dialog, QStringLiteral("  Lobby  Room "));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(WaitReceived(R"(toc_chat_join 4 "Lobby  Room")")) << "as typed, quoted";
    // The window is looked up and titled with a single blank between the words, though the join
    // carried two.
    ASSERT_TRUE(PumpUntil([&] { return WindowOf("Lobby Room") != nullptr; }));
    EXPECT_EQ(WindowOf("Lobby Room")->windowTitle(), QStringLiteral("AIM ChatRoom Lobby Room"));
    EXPECT_TRUE(feedback_.Messages().empty());
}

TEST_F(CJoinChatDlgTest, AnEmptyNameIsToldAndTheDialogStays) {
    SignIn();
    CJoinChatDlg dialog(*ui_, nullptr);
    dialog.show();
    // Both a null string and a string of only blanks count as empty, and each is refused with its
    // own box.
    for (const QString& name : {QString(), QStringLiteral("   ")}) {
        Join(dialog, name);
        EXPECT_TRUE(dialog.isVisible());
    }
    ASSERT_EQ(feedback_.Messages().size(), 2u);
    EXPECT_EQ(feedback_.Messages()[0].text, "Must Enter A ChatRoom Name");
    EXPECT_EQ(feedback_.Messages()[0].caption, "Instant Messenger");
    EXPECT_EQ(feedback_.Messages()[0].kind, MessageKind::Error);
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(Holds(Received(), "toc_chat_join"));
}

TEST_F(CJoinChatDlgTest, AJoinThatCannotGoOutIsToldAndTheDialogStays) {
    // AIM is still signing on: the server has not answered toc_signon.
    ASSERT_TRUE(Control(R"({"cmd":"hold_signon","on":true})"));
    MakeMessenger();
    SavedCredentials credentials;
    credentials.aimUser = "Al Ice";
    credentials.aimPassword = "s3cret";
    messenger_->SetCredentials(credentials);
    messenger_->StartSignIn();
    ASSERT_TRUE(WaitReceived("toc_signon"));
    CJoinChatDlg dialog(*ui_, nullptr);
    dialog.show();
    Join(dialog, QStringLiteral("Lobby"));
    EXPECT_TRUE(dialog.isVisible());
    // The typed name stays in the field for another try.
    EXPECT_EQ(Part<QLineEdit>(&dialog, "name")->text(), QStringLiteral("Lobby"));
    ASSERT_EQ(feedback_.Messages().size(), 1u);
    EXPECT_EQ(feedback_.Messages()[0].text,
              "The room was not joined: AIM is still signing on. Try again in a moment.");
    EXPECT_FALSE(Holds(Received(), "toc_chat_join"));
}

TEST_F(CJoinChatDlgTest, WithoutAimItJustCloses) {
    // A messenger that never signs in: the field is still preset with at least a number, and join
    // just closes as Rejected, with no box and no chat window.
    MakeMessenger();
    CJoinChatDlg dialog(*ui_, nullptr);
    dialog.show();
    EXPECT_FALSE(Part<QLineEdit>(&dialog, "name")->text().isEmpty()) << "a number at least";
    Join(dialog, QStringLiteral("Lobby"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(feedback_.Messages().empty());
    EXPECT_EQ(chatWindows_.Count(), 0);
}

// The refusal's box runs a loop of its own: when AIM signs out meanwhile, the dialog closes.
TEST_F(CJoinChatDlgTest, SigningOutUnderTheRefusalClosesTheDialog) {
    SignIn();
    CJoinChatDlg dialog(*ui_, nullptr);
    dialog.show();
    // The sign-out happens while the refusal for the empty name is up; afterwards the dialog
    // closes instead of staying.
    feedback_.WhileShowing([&] { messenger_->SignOut(); });
    Join(dialog, QString());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(feedback_.Messages().size(), 1u);
}

TEST_F(CJoinChatDlgTest, LongNamesAreCutToWhatARoomKeeps) {
    SignIn();
    CJoinChatDlg dialog(*ui_, nullptr);
    dialog.show();
    // Twenty characters over the limit: the join carries exactly kMaxName of them, and no run of
    // kMaxName + 1 reaches the server.
    const QString longName(CJoinChatDlg::kMaxName + 20, QLatin1Char('r'));
    Join(dialog, longName);
    EXPECT_TRUE(WaitReceived("toc_chat_join 4 \"" + std::string(CJoinChatDlg::kMaxName, 'r') + "\""));
    EXPECT_FALSE(Holds(Received(), std::string(CJoinChatDlg::kMaxName + 1, 'r')));
}

} // namespace
} // namespace corvid
