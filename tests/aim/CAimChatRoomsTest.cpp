// AIM chat rooms through the client: the five texts received, the five commands sent, and
// windows that outlive their session.
#include "AimClientFixture.h"

#include "aim/TocCommands.h"
#include "aim/TocText.h"
#include "format/HtmlConversion.h"

#include <algorithm>

namespace corvid {
namespace {

using Strings = std::vector<std::string>;

class CAimChatRoomsTest : public AimClientFixture {
  protected:
    CAimChatRoomsTest() {
        // A real window's closing leaves the room through the client.
        chats.OnClosing([this](const ChatRoomKey& room) { client->LeaveChatRoom(room); });
        SignedOn();
    }
    // Chat window calls since the last look.
    Strings NewCalls() {
        const Strings all = chats.Calls();
        Strings fresh(all.begin() + static_cast<std::ptrdiff_t>(seenCalls_), all.end());
        seenCalls_ = all.size();
        return fresh;
    }
    // A room joined with members alice and bob present.
    ChatRoomKey Joined(const std::string& id = "123") {
        Server("CHAT_JOIN:" + id + ":Room " + id);
        Server("CHAT_UPDATE_BUDDY:" + id + ":T:alice:bob");
        NewCalls();
        return chats.KeyOf(id);
    }

  private:
    std::size_t seenCalls_ = 0;
};

TEST_F(CAimChatRoomsTest, JoiningSendsTheNameQuoted) {
    EXPECT_TRUE(client->JoinChatRoom("  my room  "));
    EXPECT_FALSE(client->JoinChatRoom(" \t "));
    EXPECT_EQ(client->LastRefusal(), CAimClient::Refusal::Empty);
    // A quote or a backslash cannot end the argument and add words of its own.
    EXPECT_TRUE(client->JoinChatRoom("say \"hi\" \\o/ $5"));
    EXPECT_EQ(Commands(), (Strings{"toc_chat_join 4 \"my room\"",
                                   R"x(toc_chat_join 4 "say \"hi\" \\o/ \$5")x"}));
}

TEST_F(CAimChatRoomsTest, JoiningTellsWhyNothingWentOut) {
    client = NewClient("Other");
    EXPECT_FALSE(client->JoinChatRoom("room"));
    EXPECT_EQ(client->LastRefusal(), CAimClient::Refusal::NotSignedOn);
    SignedOn();
    log->failSends = true;
    EXPECT_FALSE(client->JoinChatRoom("room"));
    EXPECT_EQ(client->LastRefusal(), CAimClient::Refusal::NotSent);
    log->failSends = false;
    client->CloseQuietly();
    EXPECT_FALSE(client->JoinChatRoom("room"));
    EXPECT_EQ(client->LastRefusal(), CAimClient::Refusal::Ended);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(CAimChatRoomsTest, RoomTextsReachTheWindow) {
    Server("CHAT_JOIN:123:My Room: the best");
    Server("CHAT_UPDATE_BUDDY:123:T:alice:bob");
    Server("CHAT_UPDATE_BUDDY:123:t:carol");
    Server("CHAT_UPDATE_BUDDY:123:F:bob");
    Server("CHAT_IN:123:alice:F:<B>at 10:30:</B>");
    Server("CHAT_IN:123:carol:t:psst");
    // Ignored: unknown rooms and texts with too few fields.
    Server("CHAT_IN:999:alice:F:nobody sees this");
    Server("CHAT_IN:123:alice:F");
    Server("CHAT_UPDATE_BUDDY:123");
    Server("CHAT_JOIN:456");
    Server("CHAT_JOIN:123:My Room: the best"); // already open: nothing
    EXPECT_EQ(NewCalls(), (Strings{"open 123 My Room: the best", "member 123 alice",
                                   "member 123 bob", "enter 123 carol", "leave 123 bob",
                                   "line 123 alice: <B>at 10:30:</B>", "whisper 123 carol: psst"}));
    EXPECT_EQ(chats.KeyOf("123").session, client->Identity());
    EXPECT_TRUE(Commands().empty());
}

TEST_F(CAimChatRoomsTest, LinesAreSentInTheUsersFontAndLongLinesArriveWhole) {
    const ChatRoomKey room = Joined();
    CharFormat font;
    font.faceName = "Courier";
    main.SetFont(font);
    EXPECT_TRUE(client->SendChatLine(room, "a (b) $c"));
    EXPECT_FALSE(client->SendChatLine(room, "   "));
    EXPECT_FALSE(client->SendChatLine(room, std::string(2000, 'x'))) << "refused whole";
    EXPECT_EQ(Commands(),
              Strings{"toc_chat_send 123 " + TocQuote(WrapOutgoingHtml("a (b) $c", font))});

    Server("CHAT_IN:123:alice:F:" + std::string(1500, 'y'));
    const Strings calls = NewCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "line 123 alice: " + std::string(1500, 'y'));
}

TEST_F(CAimChatRoomsTest, ClosingTheWindowLeavesAndRejoiningListsSilentlyAgain) {
    const ChatRoomKey room = Joined();
    ASSERT_TRUE(chats.Close(room)); // the user closes the window
    EXPECT_EQ(Commands(), Strings{"toc_chat_leave 123"});
    EXPECT_FALSE(client->LeaveChatRoom(room)) << "left already";
    EXPECT_FALSE(client->SendChatLine(room, "hello?"));
    Server("CHAT_IN:123:alice:F:gone");
    NewCalls();

    Server("CHAT_JOIN:123:Room 123");
    Server("CHAT_UPDATE_BUDDY:123:T:alice:bob");
    Server("CHAT_UPDATE_BUDDY:123:T:dave");
    EXPECT_EQ(NewCalls(), (Strings{"open 123 Room 123", "member 123 alice", "member 123 bob",
                                   "enter 123 dave"}));
    EXPECT_EQ(client->ChatRooms().Find("123")->roomName, "Room 123");
}

TEST_F(CAimChatRoomsTest, ChatLeftClosesTheWindowWithoutLeavingAgain) {
    const ChatRoomKey room = Joined();
    Server("CHAT_LEFT:123");
    EXPECT_FALSE(chats.IsOpen("123"));
    EXPECT_EQ(NewCalls(), Strings{"close 123"});
    EXPECT_TRUE(Commands().empty()) << "the server has the user out already";
    Server("CHAT_LEFT:123");
    EXPECT_TRUE(NewCalls().empty());

    // A window that cannot close now (a dialog of it is up) stays, but the room is gone.
    const ChatRoomKey other = Joined("456");
    chats.RefuseClose(true);
    Server("CHAT_LEFT:456");
    EXPECT_TRUE(chats.IsOpen("456"));
    EXPECT_FALSE(client->SendChatLine(other, "anyone?"));
    Server("CHAT_IN:456:alice:F:lost");
    EXPECT_TRUE(NewCalls().empty());
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(room.roomId, "123");
}

TEST_F(CAimChatRoomsTest, AWindowThatCannotOpenLeavesTheRoomClosed) {
    chats.FailOpen(true);
    Server("CHAT_JOIN:123:Room");
    Server("CHAT_IN:123:alice:F:lost");
    EXPECT_TRUE(NewCalls().empty());
    chats.FailOpen(false);
    Server("CHAT_JOIN:123:Room");
    EXPECT_EQ(NewCalls(), Strings{"open 123 Room"});
}

TEST_F(CAimChatRoomsTest, InvitationsOut) {
    const ChatRoomKey room = Joined();
    EXPECT_TRUE(client->InviteToChat(room, " Join (me) ", "alice\r\nbob, carol\ndave  eve,"));
    EXPECT_FALSE(client->InviteToChat(room, "hi", " , \r\n"));
    EXPECT_FALSE(client->InviteToChat(room, "  ", "alice"));
    EXPECT_EQ(client->LastRefusal(), CAimClient::Refusal::Empty);
    EXPECT_FALSE(client->InviteToChat(ChatRoomKey{room.session, "999"}, "hi", "alice"));
    EXPECT_EQ(client->LastRefusal(), CAimClient::Refusal::Ended);
    // Every name quoted: a quote in one cannot break the command.
    EXPECT_TRUE(client->InviteToChat(room, "hi", "b\"o\"b"));
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "buddy" + std::to_string(i) + ",";
    EXPECT_FALSE(client->InviteToChat(room, "hi", many));
    EXPECT_EQ(client->LastRefusal(), CAimClient::Refusal::TooLong);
    EXPECT_EQ(Commands(),
              (Strings{R"x(toc_chat_invite 123 "Join \(me\)" "alice" "bob" "carol" "dave" "eve")x",
                       R"x(toc_chat_invite 123 "hi" "b\"o\"b")x"}));
}

TEST_F(CAimChatRoomsTest, InvitationsInAskAndAcceptByRoomId) {
    Server("CONFIG:d Mallory\n");
    NewCommands();
    feedback.AnswerYes(false);
    Server("CHAT_INVITE:Lobby:456:bob:come: now");
    EXPECT_TRUE(NewCommands().empty()) << "declining sends nothing";
    feedback.AnswerYes(true);
    Server("CHAT_INVITE:Lobby:456:bob:come: now");
    EXPECT_EQ(NewCommands(), Strings{"toc_chat_accept 456"});
    Server("CHAT_INVITE:Spam:789:Mallory:click here");
    Server("CHAT_INVITE:Lobby:456:bob");
    const Strings questions = feedback.Questions();
    ASSERT_EQ(questions.size(), 2u) << "none for a blocked sender or a short text";
    EXPECT_EQ(questions[0],
              "AIM: bob is inviting you to chat in room: Lobby\r\n\r\nInvite Message: come: now");
}

TEST_F(CAimChatRoomsTest, NothingIsAcceptedForASessionThatEndedDuringTheQuestion) {
    feedback.whileShown = [this] { client->CloseQuietly(); };
    Server("CHAT_INVITE:Lobby:456:bob:come");
    EXPECT_EQ(feedback.Questions().size(), 1u);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(events.releases, 1);
}

TEST_F(CAimChatRoomsTest, WindowsOfAnEndedSessionCannotActOnTheNextOne) {
    const ChatRoomKey old = Joined();
    client->CloseQuietly();
    EXPECT_EQ(NewCalls(), Strings{"close 123"});
    EXPECT_TRUE(Commands().empty()) << "nothing sent while signing off";

    client = NewClient("My Name");
    SignedOn();
    Server("CHAT_JOIN:123:Room 123");
    const ChatRoomKey fresh = chats.KeyOf("123");
    EXPECT_NE(fresh.session, old.session);
    EXPECT_FALSE(client->SendChatLine(old, "from the old window"));
    EXPECT_FALSE(client->LeaveChatRoom(old));
    EXPECT_FALSE(client->InviteToChat(old, "hi", "alice"));
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(client->SendChatLine(fresh, "hi"));
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

TEST_F(CAimChatRoomsTest, LinesShareTheMessagePaceAndALeftRoomDropsWhatWaited) {
    const ChatRoomKey room = Joined();
    const ChatRoomKey other = Joined("456");
    const SendPace pace = AimSettings{}.messagePace;
    const CharFormat font = main.ChatFont();
    for (int i = 0; i < pace.burst + 2; ++i)
        EXPECT_TRUE(client->SendChatLine(room, "line " + std::to_string(i))) << i;
    EXPECT_TRUE(client->SendChatLine(other, "to the other room"));
    EXPECT_FALSE(client->SendChatLine(room, "   ")) << "refused at once even while lines wait";
    EXPECT_FALSE(client->SendChatLine(room, std::string(2000, 'x')));
    EXPECT_EQ(Commands().size(), static_cast<std::size_t>(pace.burst));

    clock.Advance(pace.interval);
    timers.Tick(CAimClient::kSendTimer);
    EXPECT_EQ(Commands().back(), "toc_chat_send 123 " + TocQuote(WrapOutgoingHtml("line 5", font)));

    ASSERT_TRUE(chats.Close(other)); // the user leaves the other room: its line is not sent
    clock.Advance(pace.interval * 3);
    timers.Tick(CAimClient::kSendTimer);
    const Strings sent = Commands();
    EXPECT_EQ(
        std::count(sent.begin(), sent.end(),
                   "toc_chat_send 456 " + TocQuote(WrapOutgoingHtml("to the other room", font))),
        0);
    EXPECT_EQ(sent.back(), "toc_chat_send 123 " + TocQuote(WrapOutgoingHtml("line 6", font)));
    EXPECT_FALSE(timers.Running(CAimClient::kSendTimer));
}

} // namespace
} // namespace corvid
