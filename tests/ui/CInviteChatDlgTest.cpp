// "Invite Buddy To Chat" for a room of our TOC test server.
#include "ui/CInviteChatDlg.h"

#include "AimChatFixture.h"
#include "ui/CPictureButton.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <optional>

namespace corvid {
namespace {

// InLobby must come first: Open keys the dialog by Lobby, and the expected wire lines use id_,
// which InLobby sets.
class CInviteChatDlgTest : public test::AimChatFixture {
  protected:
    // Signed in and in "Lobby"; the bots Bob and Carol are online.
    void InLobby() {
        SignIn();
        ASSERT_TRUE(Bot("Bob"));
        ASSERT_TRUE(Bot("Carol"));
        ASSERT_NE(Join("Lobby"), nullptr);
        // The server's id for Lobby; every expected toc_chat_invite and CHAT_INVITE line below
        // embeds it.
        id_ = RoomId("Lobby");
    }
    std::unique_ptr<CInviteChatDlg> Open() {
        // A null parent makes it a top-level window, owned only by the returned pointer.
        auto dialog = std::make_unique<CInviteChatDlg>(*ui_, KeyOf("Lobby"), "Lobby", nullptr);
        dialog->show();
        return dialog;
    }
    // Leaving message unset keeps whatever text the dialog preset, which is how the first test
    // sees its default message go out.
    static void Send(CInviteChatDlg& dialog, const QString& names,
                     const std::optional<QString>& message = std::nullopt) {
        Part<QPlainTextEdit>(&dialog, "names")->setPlainText(names);
        if (message)
            Part<QLineEdit>(&dialog, "message")->setText(*message);
        QTest::mouseClick(Part<CPictureButton>(&dialog, "send"), Qt::LeftButton);
    }

    std::string id_;
};

TEST_F(CInviteChatDlgTest, InvitesTheNamedBuddiesWithTheMessage) {
    InLobby();
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Invite Buddy To Chat"));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(Part<QLineEdit>(dialog.get(), "roomName")->text(), QStringLiteral("Lobby"));
    EXPECT_TRUE(Part<QLineEdit>(dialog.get(), "roomName")->isReadOnly());
    EXPECT_EQ(Part<QLineEdit>(dialog.get(), "message")->text(),
              QStringLiteral("Join me in this Buddy Chat."));

    // Names on lines, between commas and blanks in any mix: one list.
    Send(*dialog, QStringLiteral(" bob,\n , Carol  nobody\n"));
    // The names " bob,\n , Carol  nobody\n" split on commas, line breaks and blanks into bob,
    // Carol and nobody; the empty piece between the two commas drops out, and case stays as typed.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    // One command carries the room id, the quoted message, then each name quoted in typed order;
    // nobody is sent as well, though no bot of that name is online.
    EXPECT_TRUE(WaitReceived("toc_chat_invite " + id_ +
                             " \"Join me in this Buddy Chat.\" \"bob\" \"Carol\" \"nobody\""));
    // The test expects Bob to receive the invite addressed as bob, and each relayed line names the
    // room, its id, the inviting user and the message.
    for (const char* bot : {"Bob", "Carol"})
        EXPECT_TRUE(
            WaitSent(bot, "CHAT_INVITE:Lobby:" + id_ + ":Al Ice:Join me in this Buddy Chat."))
            << bot;
    EXPECT_TRUE(feedback_.Messages().empty());
}

TEST_F(CInviteChatDlgTest, MissingNamesOrMessageAreToldAndTheDialogStays) {
    struct Case {
        QString names;
        QString message;
        const char* told;
    };
    const Case cases[] = {
        {QStringLiteral(""), QStringLiteral("come"), "Must Enter Buddy Name(s)"},
        {QStringLiteral(" \n "), QStringLiteral("come"), "Must Enter Buddy Name(s)"},
        {QStringLiteral("bob"), QStringLiteral("   "), "Must Enter An Invite Message"},
        {QStringLiteral("  ,\n, ,"), QStringLiteral("come"), "Must Enter Buddy Name(s)"},
    };
    InLobby();
    auto dialog = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.toStdString());
        // Feedback accumulates across cases, so each case counts from its own starting size and
        // expects exactly one new box.
        const std::size_t before = feedback_.Messages().size();
        Send(*dialog, c.names, c.message);
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(feedback_.Messages().size(), before + 1);
        EXPECT_EQ(feedback_.Messages().back().text, c.told);
        EXPECT_EQ(feedback_.Messages().back().caption, "Instant Messenger");
    }
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(Holds(Received(), "toc_chat_invite"));
}

// An invitation too long for one message is refused whole, and the user is told so.
TEST_F(CInviteChatDlgTest, ATooLongInvitationIsToldAndNothingGoesOut) {
    InLobby();
    auto dialog = Open();
    QString names;
    // Names buddy0 to buddy199 each take ", " after them: 10 of 8 characters, 90 of 9 and 100 of
    // 10, for 1890 in all.
    for (int i = 0; i < 200; ++i)
        names += QStringLiteral("buddy%1, ").arg(i);
    Send(*dialog, names);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(feedback_.Messages().size(), 1u);
    EXPECT_EQ(feedback_.Messages()[0].text,
              "The invitation was not sent: it is too long for one message. Invite fewer buddies "
              "at a time.");
    ASSERT_TRUE(RoundTrip()) << "the session goes on";
    EXPECT_FALSE(Holds(Received(), "toc_chat_invite"));
}

TEST_F(CInviteChatDlgTest, WithoutTheRoomsSessionItJustCloses) {
    InLobby();
    auto dialog = Open();
    messenger_->SignOut();
    Send(*dialog, QStringLiteral("bob"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(feedback_.Messages().empty());

    // Signed in again: the old room's dialog still sends nothing to the new session.
    SignIn();
    ASSERT_NE(Join("Lobby"), nullptr);
    // The room id matches the re-joined Lobby, but the key's first field, 424242, differs from the
    // current session's, and that alone makes the dialog close without sending.
    auto stale = std::make_unique<CInviteChatDlg>(*ui_, ChatRoomKey{424242, RoomId("Lobby")},
                                                  "Lobby", nullptr);
    stale->show();
    Send(*stale, QStringLiteral("bob"));
    EXPECT_FALSE(stale->isVisible());
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(Holds(Received(), "toc_chat_invite"));
}

// The refusal's box runs a loop of its own; when the room is left meanwhile, the dialog
// closes instead of staying for a room that is gone.
TEST_F(CInviteChatDlgTest, TheRoomLeftUnderTheRefusalClosesTheDialog) {
    InLobby();
    auto dialog = Open();
    // WhileShowing runs the callback inside the refusal box's own loop; there the server reports
    // alice leaving the room, and the test waits for the chat window to close.
    feedback_.WhileShowing([&] {
        ASSERT_TRUE(Control(R"({"cmd":"chat_left","user":"alice","room_id":)" +
                            test::AimJsonQuote(id_) + "}"));
        ASSERT_TRUE(PumpUntil([&] { return chatWindows_.Count() == 0; }));
    });
    // An empty names string brings up the refusal; once the box returns the room is gone, so the
    // dialog closes instead of waiting for another try.
    Send(*dialog, QString());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(feedback_.Messages().size(), 1u);
}

} // namespace
} // namespace corvid
