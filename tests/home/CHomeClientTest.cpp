// The home client's reply handling, fed frame by frame on the test's own thread.
#include "home/CHomeClient.h"
#include "app/CMessenger.h"
#include "core/ItemKey.h"
#include "format/FontDescription.h"
#include "home/HomeCodec.h"
#include "support/FakeClock.h"
#include "support/FakeConversations.h"
#include "support/FakeMainView.h"
#include "support/FakeTimers.h"
#include "support/FakeUserFeedback.h"
#include "support/ImmediateDispatcher.h"
#include "support/RecordingPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvid {
namespace {

struct Disconnects : EventTarget {
    std::vector<WParam> quiet;
    void handleEvent(Event event, WParam wParam, LParam) override {
        if (event == UM_HOME_DISCONNECTED)
            quiet.push_back(wParam);
    }
};

class CHomeClientTest : public ::testing::Test {
  protected:
    CHomeClientTest()
        : dataFolder_(std::filesystem::temp_directory_path() /
                      ("corvid-home-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          conversations_(dispatcher_),
          messenger_(MessengerContext{dispatcher_, timers_, view_, conversations_, feedback_,
                                      launcher_, "/opt/corvid", dataFolder_},
                     CTextTable()) {
        conversations_.Attach(messenger_.Conversations());
        conversations_.SetOnUserClose(
            [this](ConversationId id) { messenger_.ConversationWindowClosed(id); });
        disconnectTarget_ = dispatcher_.addTarget(disconnects_);
        HomeClientContext context{
            dispatcher_, disconnectTarget_, messenger_.Store(), messenger_.Texts(),
            feedback_,   messenger_,        messenger_.Conversations(), timers_};
        client_ = std::make_unique<CHomeClient>(context, "alice", "pw");
        messenger_.Store().SetContactFileUser("alice");
    }
    ~CHomeClientTest() override {
        client_.reset();
        std::filesystem::remove_all(dataFolder_);
    }

    void Reply(const std::string& line) { client_->OnFrame(Base64Encode(line) + "="); }
    ContactRecord* Home(const std::string& name) {
        return messenger_.Store().Find(MakeItemKey(ServiceKind::Home, name));
    }
    std::vector<std::string> Children(const std::string& group) {
        const auto& store = messenger_.Store();
        std::vector<std::string> texts;
        for (TreeNodeId child : store.Tree().Children(store.GroupNode(group)))
            texts.push_back(store.Tree().Text(child));
        return texts;
    }

    std::filesystem::path dataFolder_;
    test::ImmediateDispatcher dispatcher_;
    test::FakeTimers timers_;
    test::FakeMainView view_;
    test::FakeConversations conversations_;
    test::FakeUserFeedback feedback_;
    test::FakeProcessLauncher launcher_;
    CMessenger messenger_;
    Disconnects disconnects_;
    TargetId disconnectTarget_ = 0;
    std::unique_ptr<CHomeClient> client_;
};

TEST_F(CHomeClientTest, ConfigAndBuddiesBuildTheTree) {
    Reply("CONFIG:g Friends*|b bob*|b carol*|g Work: late*|");
    Reply("BUDDIES:bob~bob@x.org~A*|carol~c@x.org~F*|dave~d@x.org~o*|eve~e@x.org*|");

    EXPECT_EQ(view_.States().back(), UiState::SignedIn);
    ASSERT_NE(Home("bob"), nullptr);
    EXPECT_EQ(Home("bob")->status, StatusCode::Away);
    EXPECT_EQ(Home("bob")->info.str(), "bob@x.org");
    EXPECT_EQ(Home("carol")->status, StatusCode::Offline);
    EXPECT_EQ(Home("dave")->status, StatusCode::Online);
    EXPECT_EQ(Home("eve"), nullptr) << "an entry of two parts is skipped";
    EXPECT_EQ(Children("Friends"), std::vector<std::string>{"bob"});
    EXPECT_EQ(Children("Offline"), std::vector<std::string>{"carol"});
    EXPECT_EQ(Children("Online"), std::vector<std::string>{"dave"});

    // The configuration is kept on disk with its colons and real line ends.
    std::ifstream file(messenger_.Store().ContactFilePath(), std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(stored, "g Friends\r\nb bob\r\nb carol\r\ng Work: late\r\n");
}

TEST_F(CHomeClientTest, BuddiesWithoutConfigUseTheLocalContactFile) {
    std::filesystem::create_directories(dataFolder_);
    std::ofstream(messenger_.Store().ContactFilePath(), std::ios::binary) << "g Pals\r\nb bob\r\n";
    Reply("BUDDIES:bob~bob@x.org~N*|");
    EXPECT_EQ(Children("Pals"), std::vector<std::string>{"bob"});
}

TEST_F(CHomeClientTest, PresenceChangesMoveRowsAndPlaySounds) {
    Reply("BUDDIES:bob~bob@x.org~N*|");
    Reply("UPDATE_BUDDY:nobody:x:F");
    Reply("UPDATE_BUDDY:bob:bob@x.org:F");
    EXPECT_EQ(Home("bob")->status, StatusCode::Offline);
    EXPECT_EQ(Children("Offline"), std::vector<std::string>{"bob"});
    Reply("UPDATE_BUDDY:BOB :bob@x.org:b");
    EXPECT_EQ(Home("bob")->status, StatusCode::Busy);
    Reply("UPDATE_BUDDY:bob:bob@x.org:A"); // away from busy: no sound
    EXPECT_EQ(feedback_.Sounds(), (std::vector<Sound>{Sound::BuddyOut, Sound::BuddyIn}));
    EXPECT_EQ(Home("nobody"), nullptr);
}

TEST_F(CHomeClientTest, BlocksMarkListedUnlistedAndUnknownNames) {
    Reply("BUDDIES:bob~bob@x.org~N*|");
    Reply("BLOCKS:0");
    EXPECT_FALSE(Home("bob")->blocked);
    Reply("BLOCKS:bob~B*|mallory~B*|");
    EXPECT_TRUE(Home("bob")->blocked);
    ASSERT_NE(Home("mallory"), nullptr);
    EXPECT_TRUE(Home("mallory")->blocked);
    EXPECT_FALSE(Home("mallory")->listed);
    EXPECT_EQ(Home("mallory")->info.str(), "UNKNOWN");
}

TEST_F(CHomeClientTest, ErrorsShowTheirTextAndFatalOnesMakeTheDropQuiet) {
    Reply("ERROR:cv2");
    client_->OnConnectionLost();
    Reply("ERROR:CV5");
    client_->OnConnectionLost();
    ASSERT_EQ(feedback_.Messages().size(), 2u);
    EXPECT_EQ(feedback_.Messages()[0].text, "FLOOD ERROR, PLEASE WAIT");
    EXPECT_EQ(feedback_.Messages()[1].text, "WRONG USER/PASS COMBINATION");
    EXPECT_EQ(feedback_.Messages()[1].caption, "Instant Messenger");
    // Notices of the home service, which hold nothing up.
    EXPECT_FALSE(feedback_.Messages()[1].modal);
    EXPECT_EQ(feedback_.Messages()[1].service, ServiceKind::Home);
    EXPECT_EQ(disconnects_.quiet, (std::vector<WParam>{kTellUser, kQuiet}));
    client_->SignOff();
    client_->OnConnectionLost();
    EXPECT_EQ(disconnects_.quiet.size(), 2u) << "no event after the user signed off";
}

TEST_F(CHomeClientTest, MessagesReachTheirWindowWhole) {
    Reply("BUDDIES:bob~bob@x.org~N*|");
    Reply("IM_IN:bob:Arial||255,0,0||-536870897||1||10||0:bob@x.org:time: 10:30 sharp");
    Reply("IM_IN:bob:Arial||0,0,0||-536870897||0||10||0:bob@x.org:ends in colon:");
    Reply("IM_IN:bob:x:bob@x.org"); // too few fields
    auto lines = conversations_.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].senderLabel, "bob");
    EXPECT_EQ(lines[0].text, "time: 10:30 sharp");
    EXPECT_EQ(lines[0].format.color, MakeColor(255, 0, 0));
    EXPECT_EQ(lines[0].format.effects, CharFormat::kBold);
    EXPECT_EQ(lines[0].format.height, 200);
    EXPECT_EQ(lines[1].text, "ends in colon");
    EXPECT_EQ(conversations_.Opened().size(), 1u) << "the second message reuses the window";
}

TEST_F(CHomeClientTest, EightBitTextOfOlderClientsIsReadAsWindows1252) {
    Reply("BUDDIES:bob~bob@x.org~N*|");
    Reply("IM_IN:bob:Arial||0,0,0||0||0||10||0:bob@x.org:caf\xE9 \x93ok\x94");
    Reply("IM_IN:bob:Arial||0,0,0||0||0||10||0:bob@x.org:caf\xC3\xA9 \xE2\x98\xBA");
    const auto lines = conversations_.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "caf\xC3\xA9 \xE2\x80\x9Cok\xE2\x80\x9D");
    EXPECT_EQ(lines[1].text, "caf\xC3\xA9 \xE2\x98\xBA") << "UTF-8 stays as it is";
}

TEST_F(CHomeClientTest, MessagesFromStrangersOpenAWindowAndArriveWhole) {
    const std::string longName(150, 'n');
    std::string longText;
    for (int i = 0; i < 300; ++i)
        longText += "\xd0\x96"; // 300 Cyrillic letters: 600 bytes
    Reply("IM_IN:" + longName + ":Arial||0,0,0||0||0||10||0:info:" + longText);
    ContactRecord* record = Home(longName);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->listed);
    auto lines = conversations_.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].senderLabel, longName);
    EXPECT_EQ(lines[0].text, longText);
}

TEST_F(CHomeClientTest, BlockedSendersAndUnreadyWindowsDropMessages) {
    Reply("BUDDIES:bob~bob@x.org~N*|carol~c@x.org~N*|");
    Reply("BLOCKS:bob~B*|");
    Reply("IM_IN:bob:f:i:hello");
    EXPECT_TRUE(conversations_.Opened().empty());

    conversations_.NeverReady(true);
    Reply("IM_IN:carol:f:i:hello");
    EXPECT_TRUE(conversations_.Lines().empty());
    conversations_.NeverReady(false);
    Reply("IM_IN:carol:f:i:again");
    ASSERT_EQ(conversations_.Lines().size(), 1u) << "a window that never came up gives way";
    EXPECT_EQ(conversations_.Lines()[0].text, "again");
}

TEST_F(CHomeClientTest, MeetingRequestsAskOnlyForKnownUnblockedContacts) {
    Reply("BUDDIES:bob~bob@x.org~N*|mallory~m@x.org~N*|");
    Reply("BLOCKS:mallory~B*|");
    Reply("NMEETING:stranger");
    Reply("NMEETING:mallory");
    EXPECT_TRUE(feedback_.Questions().empty());

    feedback_.AnswerYes(false);
    Reply("NMEETING:bob");
    feedback_.AnswerYes(true);
    Reply("NMEETING:bob");
    ASSERT_EQ(feedback_.Questions().size(), 2u);
    EXPECT_EQ(feedback_.Questions()[0], "Netmeeting chat: bob has requested a netmeeting chat");
    Reply("GOMEETING:bob:192.0.2.7");
    Reply("GOMEETING:bob:--output=/etc/passwd"); // not an address: nothing starts
    Reply("GOMEETING:stranger:192.0.2.8");
    EXPECT_EQ(launcher_.Starts(), (std::vector<std::string>{"/opt/corvid/addins/nm",
                                                            "/opt/corvid/addins/nm 192.0.2.7"}));
}

TEST_F(CHomeClientTest, AddedRemovedAndStartChat) {
    Reply("BUDDIES:*|");
    Reply("ADDED:bob:N"); // no contact-info field: added with empty info
    ASSERT_NE(Home("bob"), nullptr);
    EXPECT_TRUE(Home("bob")->listed);
    EXPECT_EQ(Home("bob")->info.str(), "");
    Reply("ADDED:carol:F:c@x.org");
    Reply("STARTCHAT:carol:c@x.org");
    EXPECT_TRUE(conversations_.Opened().empty()) << "offline listed contact: nothing opens";
    Reply("STARTCHAT:bob:b@x.org");
    Reply("STARTCHAT:bob:b@x.org");
    EXPECT_EQ(conversations_.Opened().size(), 1u);
    Reply("REMED:Bob");
    EXPECT_EQ(Home("bob"), nullptr);
    client_->OpenConversationWith("carol"); // opened whatever its status
    EXPECT_EQ(conversations_.Opened().size(), 2u);
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

TEST_F(CHomeClientTest, RemovedContactTakesItsConversationAlong) {
    Reply("BUDDIES:bob~bob@x.org~N*|");
    Reply("IM_IN:bob:f:i:first");
    Reply("REMED:bob");
    EXPECT_EQ(conversations_.Closed(),
              std::vector<std::string>{MakeItemKey(ServiceKind::Home, "bob")});
    Reply("ADDED:bob:N:bob@x.org");
    Reply("IM_IN:bob:f:i:second");
    EXPECT_EQ(conversations_.Opened().size(), 2u) << "a new window for the contact added again";
    auto lines = conversations_.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "second");
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

using std::chrono::milliseconds;

// A second client of the same messenger, connected to a peer that records what it gets, on a
// clock the test moves.
class CHomeClientPaceTest : public CHomeClientTest {
  protected:
    CHomeClientPaceTest() {
        texts_.SetText(1, "127.0.0.1");
        texts_.SetText(2, peer_.Port());
        HomeClientContext context{
            dispatcher_, disconnectTarget_, messenger_.Store(),         texts_,
            feedback_,   messenger_,        messenger_.Conversations(), timers_};
        paced_ = std::make_unique<CHomeClient>(context, "alice", "pw", clock_.Reader());
        EXPECT_TRUE(paced_->Connect());
    }
    ~CHomeClientPaceTest() override { paced_.reset(); }

    Conversation& With(const std::string& name) {
        Conversation& conversation = messenger_.Conversations().With(
            ServiceKind::Home, MakeItemKey(ServiceKind::Home, name), name, name);
        messenger_.Conversations().ShowWindow(conversation);
        return conversation;
    }
    static std::string Piece(int i) { return "piece " + std::to_string(i) + " "; }
    ServiceClient::SendResult Send(Conversation& conversation, const std::string& text) {
        return paced_->SendInstantMessage(conversation, text, font_);
    }
    std::string Line(const std::string& to, const std::string& text) const {
        return EncodeHomeCommand("IM:" + to + ":" + FormatFontDescription(font_) + ":" + text);
    }
    // Moves the clock, then lets the send timer tick.
    void TickAfter(milliseconds wait) {
        clock_.Advance(wait);
        timers_.Tick(CHomeClient::kSendTimer);
    }

    test::RecordingPeer peer_;
    CTextTable texts_;
    test::FakeClock clock_;
    CharFormat font_;
    std::unique_ptr<CHomeClient> paced_;
};

TEST_F(CHomeClientPaceTest, PiecesPastTheBurstWaitAndEachIsToldWhenItWent) {
    Conversation& bob = With("bob");
    const int burst = CHomeClient::kSendPace.burst;
    std::vector<ServiceClient::SendResult> results;
    for (int i = 0; i < burst + 4; ++i)
        results.push_back(Send(bob, Piece(i)));
    for (int i = 0; i < burst + 4; ++i)
        EXPECT_EQ(results[i],
                  i < burst ? ServiceClient::SendResult::Sent : ServiceClient::SendResult::Queued)
            << i;
    EXPECT_EQ(bob.outgoing.size(), 4u);
    ASSERT_TRUE(timers_.Running(CHomeClient::kSendTimer));

    TickAfter(milliseconds(0)); // the pace allows nothing yet
    EXPECT_EQ(bob.outgoing.size(), 4u);
    EXPECT_TRUE(conversations_.SendResults().empty()) << "nothing is told before it went";

    TickAfter(CHomeClient::kSendPace.interval);
    ASSERT_EQ(conversations_.SendResults().size(), 1u);
    SendOutcome first = conversations_.SendResults()[0];
    EXPECT_EQ(first.sent, std::vector<std::string>{Piece(burst)});
    EXPECT_EQ(first.queued,
              (std::vector<std::string>{Piece(burst + 1), Piece(burst + 2), Piece(burst + 3)}));
    EXPECT_EQ(first.failure, SendFailure::None);

    TickAfter(CHomeClient::kSendPace.interval * 5); // room for more than what is left
    ASSERT_EQ(conversations_.SendResults().size(), 2u);
    SendOutcome rest = conversations_.SendResults()[1];
    EXPECT_EQ(rest.sent,
              (std::vector<std::string>{Piece(burst + 1), Piece(burst + 2), Piece(burst + 3)}));
    EXPECT_TRUE(rest.queued.empty());
    EXPECT_TRUE(bob.outgoing.empty());
    EXPECT_FALSE(timers_.Running(CHomeClient::kSendTimer)) << "nothing waits: the timer stops";

    // Every piece reached the server once, in order.
    std::string expected;
    for (int i = 0; i < burst + 4; ++i)
        expected += Line("bob", Piece(i));
    ASSERT_TRUE(peer_.WaitFor(Line("bob", Piece(burst + 3))));
    EXPECT_EQ(peer_.Received(), expected);
}

TEST_F(CHomeClientPaceTest, OtherCommandsCountAndNothingOvertakesWhatWaits) {
    Conversation& bob = With("bob");
    Conversation& carol = With("carol");
    for (int i = 0; i < CHomeClient::kSendPace.burst - 1; ++i)
        paced_->SetStatus(MyStatus::Busy); // at once, but counted
    EXPECT_EQ(Send(bob, "to bob 1"), ServiceClient::SendResult::Sent);
    EXPECT_EQ(Send(bob, "to bob 2"), ServiceClient::SendResult::Queued);
    clock_.Advance(CHomeClient::kSendPace.interval);
    // The pace would allow carol's text by now, but bob's waits first.
    EXPECT_EQ(Send(carol, "to carol"), ServiceClient::SendResult::Queued);
    EXPECT_EQ(Send(bob, "to bob 3"), ServiceClient::SendResult::Queued);
    paced_->SetStatus(MyStatus::Online);

    std::string order;
    for (int tick = 0; tick < 20 && timers_.Running(CHomeClient::kSendTimer); ++tick)
        TickAfter(CHomeClient::kSendPace.interval);
    for (const SendOutcome& outcome : conversations_.SendResults())
        for (const std::string& piece : outcome.sent)
            order += piece + "|";
    EXPECT_EQ(order, "to bob 2|to bob 3|to carol|");
    ASSERT_TRUE(peer_.WaitFor(Line("carol", "to carol")));
    const std::string received = peer_.Received();
    EXPECT_LT(received.find(Line("bob", "to bob 3")), received.find(Line("carol", "to carol")));
    const std::string status =
        EncodeHomeCommand(std::string("STAT:") + HomeStatusLetter(MyStatus::Online));
    EXPECT_LT(received.find(status), received.find(Line("bob", "to bob 2")))
        << "a status change goes at once";
}

// What waited stays in its conversation, for the messenger to send once the service is back
// or give back to the window; nothing more goes out.
TEST_F(CHomeClientPaceTest, SigningOffLeavesTheWaitingTextInItsConversation) {
    Conversation& bob = With("bob");
    std::vector<std::string> waiting;
    for (int i = 0; i < CHomeClient::kSendPace.burst + 3; ++i)
        if (Send(bob, Piece(i)) == ServiceClient::SendResult::Queued)
            waiting.push_back(Piece(i));
    ASSERT_FALSE(waiting.empty());
    paced_->SignOff();
    EXPECT_TRUE(conversations_.SendResults().empty());
    EXPECT_EQ(bob.outgoing, waiting);
    EXPECT_FALSE(timers_.Running(CHomeClient::kSendTimer));
    EXPECT_EQ(Send(bob, "after"), ServiceClient::SendResult::Failed);
}

TEST_F(CHomeClientPaceTest, AClosedWindowTakesItsWaitingTextAlong) {
    Conversation& bob = With("bob");
    Conversation& carol = With("carol");
    for (int i = 0; i < CHomeClient::kSendPace.burst; ++i)
        Send(bob, Piece(i));
    ASSERT_EQ(Send(bob, "never"), ServiceClient::SendResult::Queued);
    ASSERT_EQ(Send(carol, "hi carol"), ServiceClient::SendResult::Queued);
    messenger_.Conversations().Remove(bob.id);
    TickAfter(CHomeClient::kSendPace.interval);
    ASSERT_EQ(conversations_.SendResults().size(), 1u);
    EXPECT_EQ(conversations_.SendResults()[0].sent, std::vector<std::string>{"hi carol"});
    ASSERT_TRUE(peer_.WaitFor(Line("carol", "hi carol")));
    EXPECT_EQ(peer_.Received().find(Line("bob", "never")), std::string::npos);
}

} // namespace
} // namespace corvid
