// The chat room windows as the AIM client drives them, keyed by session and room.
#include "ui/ChatRoomWindows.h"

#include "AimChatFixture.h"

#include <QPointer>

namespace corvid {
namespace {

using test::AimJsonQuote;

class ChatRoomWindowsTest : public test::AimChatFixture {
  protected:
    bool ServerTakesUserOut(const std::string& roomId) {
        return Control(R"({"cmd":"chat_left","user":"alice","room_id":)" + AimJsonQuote(roomId) +
                       "}");
    }
};

TEST(ChatRoomWindowsAlone, NoWindowBeforeTheContextIsAttached) {
    ChatRoomWindows windows;
    EXPECT_FALSE(windows.Open(ChatRoomKey{1, "1001"}, "Lobby"));
    EXPECT_EQ(windows.Count(), 0);
    EXPECT_TRUE(windows.Close(ChatRoomKey{1, "1001"})) << "nothing stays open";
    windows.ShowLine(ChatRoomKey{1, "1001"}, "bob", "hi", false); // ignored
    EXPECT_EQ(windows.Window(ChatRoomKey{1, "1001"}), nullptr);
}

// The same room id may come back in a later session: the session is part of the key.
TEST_F(ChatRoomWindowsTest, WindowsAreKeyedByTheWholeKey) {
    MakeMessenger();
    const ChatRoomKey first{1, "1001"};
    const ChatRoomKey second{2, "1001"};
    ASSERT_TRUE(chatWindows_.Open(first, "Lobby"));
    ASSERT_TRUE(chatWindows_.Open(second, "Lobby again"));
    CChatRoomDlg* one = chatWindows_.Window(first);
    CChatRoomDlg* two = chatWindows_.Window(second);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    EXPECT_TRUE(one->isVisible());
    EXPECT_EQ(chatWindows_.Count(), 2);

    chatWindows_.AddMember(second, "Bob", true);
    chatWindows_.ShowLine(second, "Bob", "<B>hi</B>", false);
    chatWindows_.AddMember(ChatRoomKey{3, "1001"}, "Eve", true); // no such window
    EXPECT_TRUE(one->Members().empty());
    EXPECT_EQ(two->Members(), std::vector<std::string>{"Bob"});
    EXPECT_EQ(History(two), QStringLiteral("You are now chatting in Lobby again\n"
                                           "Bob has entered the room\nBob: hi"));
    chatWindows_.RemoveMember(second, "bob");
    EXPECT_TRUE(two->Members().empty());

    QPointer<CChatRoomDlg> closing = one;
    EXPECT_TRUE(chatWindows_.Close(first));
    DeleteClosed();
    EXPECT_TRUE(closing.isNull());
    EXPECT_EQ(chatWindows_.Window(first), nullptr);
    EXPECT_EQ(chatWindows_.Window(second), two);
    EXPECT_TRUE(chatWindows_.Close(first)) << "closed already";
}

TEST_F(ChatRoomWindowsTest, CloseAllLeavesEveryRoom) {
    SignIn();
    ASSERT_NE(Join("Lobby"), nullptr);
    ASSERT_NE(Join("Back Room"), nullptr);
    ASSERT_EQ(chatWindows_.Count(), 2);
    chatWindows_.CloseAll();
    EXPECT_EQ(chatWindows_.Count(), 0);
    EXPECT_TRUE(WaitReceived("toc_chat_leave " + RoomId("Lobby")));
    EXPECT_TRUE(WaitReceived("toc_chat_leave " + RoomId("Back Room")));
}

// The server takes the user out while a dialog of the window is up: the window stays until
// the dialog returns, then closes without a "toc_chat_leave" of its own.
TEST_F(ChatRoomWindowsTest, CloseWaitsForTheWindowsDialog) {
    SignIn();
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(BotJoins("Bob", "Lobby")); // keeps the room and its id
    CChatRoomDlg* window = Join("Lobby");
    ASSERT_NE(window, nullptr);
    const std::string id = RoomId("Lobby");
    QPointer<CChatRoomDlg> guard = window;
    WhileModal([&] { ActionNamed(window, QStringLiteral("About"))->trigger(); },
               [&](QWidget*) {
                   ASSERT_TRUE(ServerTakesUserOut(id));
                   ASSERT_TRUE(
                       PumpUntil([&] { return !Client()->ChatRooms().Find(id)->windowReady; }));
                   DeleteClosed();
                   EXPECT_TRUE(guard) << "kept under its dialog";
                   chatWindows_.CloseAll();
                   EXPECT_TRUE(guard);
               });
    DeleteClosed();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(chatWindows_.Count(), 0);
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(Holds(Received(), "toc_chat_leave"));
}

// The room is joined again while its last window still waits for a dialog: the new window
// takes the room, and the old one's closing leaves nothing.
TEST_F(ChatRoomWindowsTest, ARejoinedRoomIsNotLeftByTheWindowBefore) {
    SignIn();
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(BotJoins("Bob", "Lobby"));
    CChatRoomDlg* window = Join("Lobby");
    ASSERT_NE(window, nullptr);
    const std::string id = RoomId("Lobby");
    QPointer<CChatRoomDlg> old = window;
    CChatRoomDlg* fresh = nullptr;
    WhileModal([&] { ActionNamed(window, QStringLiteral("About"))->trigger(); },
               [&](QWidget*) {
                   ASSERT_TRUE(ServerTakesUserOut(id));
                   ASSERT_TRUE(
                       PumpUntil([&] { return !Client()->ChatRooms().Find(id)->windowReady; }));
                   ASSERT_TRUE(Client()->JoinChatRoom("Lobby"));
                   ASSERT_TRUE(PumpUntil([&] {
                       fresh = chatWindows_.Window(KeyOf("Lobby"));
                       return fresh && fresh != old.data() && fresh->Members().size() == 2;
                   }));
               });
    DeleteClosed();
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(chatWindows_.Window(KeyOf("Lobby")), fresh);
    EXPECT_EQ(History(fresh), QStringLiteral("You are now chatting in Lobby"))
        << "the members are listed silently again";
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(Holds(Received(), "toc_chat_leave"));

    fresh->close();
    EXPECT_TRUE(WaitReceived("toc_chat_leave " + id));
}

TEST_F(ChatRoomWindowsTest, DetachDeletesTheWindowsWithoutLeaving) {
    SignIn();
    QPointer<CChatRoomDlg> window = Join("Lobby");
    ASSERT_TRUE(window);
    chatWindows_.Detach();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(chatWindows_.Count(), 0);
    EXPECT_FALSE(chatWindows_.Open(ChatRoomKey{Client()->Identity(), "1"}, "Later"));
    ASSERT_TRUE(RoundTrip());
    EXPECT_FALSE(Holds(Received(), "toc_chat_leave"));
}

// Signing out closes the session's windows; nothing more goes to the server.
TEST_F(ChatRoomWindowsTest, SigningOutClosesTheWindowsQuietly) {
    SignIn();
    ASSERT_NE(Join("Lobby"), nullptr);
    ASSERT_NE(Join("Back Room"), nullptr);
    const std::size_t before = Received().size();
    messenger_->SignOut();
    EXPECT_EQ(chatWindows_.Count(), 0);
    DeleteClosed();
    EXPECT_TRUE(PumpUntil([&] {
        const test::AimJson users = server_.Control(R"({"cmd":"users"})");
        return users["users"].items.empty();
    }));
    EXPECT_EQ(Received().size(), before) << "no toc_chat_leave after the session ended";
}

// AIM goes and comes back: the room's window stays with its history, says what happened, and
// serves the room again once it is joined again, by itself.
TEST_F(ChatRoomWindowsTest, ARoomIsJoinedAgainInItsWindowWhenAimIsBack) {
    SignIn();
    ASSERT_TRUE(Bot("Bob"));
    CChatRoomDlg* joined = Join("Lobby");
    ASSERT_NE(joined, nullptr);
    ASSERT_TRUE(BotJoins("Bob", "Lobby"));
    ASSERT_TRUE(BotSays("Bob", "Lobby", "before the outage"));
    QPointer<CChatRoomDlg> window = joined;
    ASSERT_TRUE(PumpUntil([&] { return History(window).contains("before the outage"); }));

    ASSERT_TRUE(server_.Restart());
    ASSERT_TRUE(PumpUntil(
        [&] { return messenger_->StateOf(ServiceKind::Aim) == ConnectionState::Reconnecting; }));
    ASSERT_TRUE(window) << "the window stays while AIM is tried again";
    EXPECT_TRUE(window->Suspended());
    EXPECT_TRUE(History(window).contains("The connection to AIM was lost"));
    EXPECT_TRUE(window->Members().empty());

    ASSERT_TRUE(PumpUntil(
        [&] { return messenger_->StateOf(ServiceKind::Aim) == ConnectionState::Online; }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return window && !window->Suspended(); }));
    EXPECT_EQ(chatWindows_.Count(), 1) << "the same window, not a second one";
    EXPECT_EQ(WindowOf("Lobby"), window.data());
    EXPECT_TRUE(History(window).contains("before the outage")) << "its history is kept";
    // The room is live again: Bob (back too) speaks, and so does the user.
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(BotJoins("Bob", "Lobby"));
    ASSERT_TRUE(BotSays("Bob", "Lobby", "after the outage"));
    EXPECT_TRUE(PumpUntil([&] { return History(window).contains("after the outage"); }));
}

} // namespace
} // namespace corvid
