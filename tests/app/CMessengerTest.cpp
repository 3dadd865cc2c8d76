// The main-window core driving a real home connection to a peer that records every byte.
#include "app/CMessenger.h"
#include "core/ItemKey.h"
#include "core/LoopDispatcher.h"
#include "core/Text.h"
#include "format/FontDescription.h"
#include "home/CHomeClient.h"
#include "home/HomeCodec.h"
#include "support/FakeConversations.h"
#include "support/TestClient.h"
#include "support/FakeMainView.h"
#include "support/FakeTimers.h"
#include "support/FakeUserFeedback.h"
#include "support/RecordingPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvid {
namespace {

using test::WaitUntil;

class CMessengerTest : public ::testing::Test {
  protected:
    CMessengerTest()
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-messenger-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        conversations_ = std::make_unique<test::FakeConversations>(loop_);
        CTextTable texts;
        texts.SetText(1, "127.0.0.1");
        texts.SetText(2, peer_.Port());
        loop_.invoke([&] {
            messenger_ = std::make_unique<CMessenger>(
                MessengerContext{loop_, timers_, view_, *conversations_, feedback_, launcher_,
                                 home_ / "app", home_ / "data"},
                texts);
            conversations_->Attach(messenger_->Conversations());
        });
    }
    ~CMessengerTest() override {
        loop_.invoke([&] {
            messenger_.reset();
            conversations_.reset();
        });
        loop_.stop();
        std::filesystem::remove_all(home_);
    }

    void Run(const std::function<void(CMessenger&)>& work) {
        loop_.invoke([&] { work(*messenger_); });
    }
    UiState State() {
        UiState state{};
        Run([&](CMessenger& m) { state = m.State(); });
        return state;
    }
    bool Tick() {
        bool ran = false;
        loop_.invoke([&] { ran = timers_.Tick(CHomeClient::kKeepAliveTimer); });
        return ran;
    }
    void Reply(const std::string& line) { peer_.Send(Base64Encode(line) + "=\r\n"); }
    // What the client sent, one decoded command a line; the keep-alive shows as "<keep-alive>".
    std::vector<std::string> Sent() {
        std::vector<std::string> commands;
        for (const std::string& piece : SplitFields(peer_.Received(), "\r\n")) {
            std::string chunk = RemoveAll(piece, std::string(1, '\0'));
            if (chunk == " ")
                commands.push_back("<keep-alive>");
            else if (!chunk.empty())
                commands.push_back(HomeDecode(chunk));
        }
        return commands;
    }
    bool WaitSent(const std::string& command) {
        return WaitUntil([&] {
            auto sent = Sent();
            return std::find(sent.begin(), sent.end(), command) != sent.end();
        });
    }
    void SignInAsAlice() {
        Run([](CMessenger& m) {
            m.SetHomeCredentials("alice", "Secret9");
            m.StartSignIn();
        });
        ASSERT_TRUE(WaitSent("LOGIN:alice:Frperg9:font:5345"));
        Reply("BUDDIES:bob~bob@x.org~N*|");
        ASSERT_TRUE(WaitUntil([&] { return State() == UiState::SignedIn; }));
    }

    std::filesystem::path home_;
    test::RecordingPeer peer_;
    LoopDispatcher loop_;
    test::FakeTimers timers_;
    test::FakeMainView view_;
    std::unique_ptr<test::FakeConversations> conversations_;
    test::FakeUserFeedback feedback_;
    test::FakeProcessLauncher launcher_;
    std::unique_ptr<CMessenger> messenger_;
};

TEST_F(CMessengerTest, SignInShowsSigningInThenSignedIn) {
    SignInAsAlice();
    EXPECT_EQ(view_.States(), (std::vector<UiState>{UiState::SigningIn, UiState::SignedIn}));
    EXPECT_EQ(view_.StatusLabel(), "alice (Online)");
    // The LOGIN line travels as Base64, CR LF and one zero byte.
    std::string login = Base64Encode("LOGIN:alice:Frperg9:font:5345") + "\r\n";
    login += '\0';
    EXPECT_EQ(peer_.Received().substr(0, login.size()), login);
}

TEST_F(CMessengerTest, KeepAliveOnlyAfterAQuietPeriod) {
    SignInAsAlice();
    EXPECT_TRUE(Tick()); // LOGIN was sent in this period: nothing
    Run([](CMessenger& m) { m.SetMyStatus(MyStatus::Busy); });
    Run([](CMessenger& m) { m.SetMyStatus(MyStatus::AppearOffline); });
    EXPECT_TRUE(Tick()); // two commands in this period: still nothing
    EXPECT_TRUE(Tick()); // a quiet period: the keep-alive
    EXPECT_TRUE(Tick());
    ASSERT_TRUE(WaitUntil([&] { return Sent().size() == 5; }));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"LOGIN:alice:Frperg9:font:5345", "STAT:B", "STAT:F",
                                                "<keep-alive>", "<keep-alive>"}));
    EXPECT_EQ(view_.StatusLabel(), "alice (Appear Offline)");

    Run([](CMessenger& m) { m.SignOut(); });
    EXPECT_FALSE(Tick()) << "the keep-alive stops with the sign-out";
}

TEST_F(CMessengerTest, ContactOperationsSendTheirHomeCommands) {
    SignInAsAlice();
    // A name that the server may know but our separators cannot carry.
    Reply("ADDED:b~o*|b:N:bb@x.org");
    const std::string odd = MakeItemKey(ServiceKind::Home, "b~o*|b");
    ASSERT_TRUE(WaitUntil([&] {
        bool listed = false;
        Run([&](CMessenger& m) { listed = m.Store().Find(odd) != nullptr; });
        return listed;
    }));
    Run([&](CMessenger& m) {
        m.Operations().AddContact("  carol ", ServiceKind::Home);
        m.Operations().ToggleBlock(odd);
        m.Operations().ToggleBlock(odd);
        m.Operations().DeleteContact(MakeItemKey(ServiceKind::Home, "bob"));
        m.Operations().CreateGroup("Work");
        m.RequestMeeting(MakeItemKey(ServiceKind::Home, "bob"));
    });
    ASSERT_TRUE(WaitSent("NMEETING:bob"));
    auto sent = Sent();
    sent.erase(sent.begin()); // LOGIN
    EXPECT_EQ(sent, (std::vector<std::string>{"ADD:carol", "ADDB:bob", "REMB:b~o*|b", "REM:bob",
                                              "SETCONFIG:g Online*|b bob*|b b~ob*|g Work*|",
                                              "NMEETING:bob"}))
        << "bob stays until the server confirms with REMED; the name's own \"*|\" is gone "
           "from SETCONFIG";
}

TEST_F(CMessengerTest, ALostConnectionIsToldAndTriedAgainKeepingTheContactsOffline) {
    SignInAsAlice();
    peer_.Disconnect();
    // The fake timers belong to the loop's thread: they are read there.
    auto reconnectTimerRunning = [&] {
        bool running = false;
        Run([&](CMessenger&) { running = timers_.Running(CMessenger::kHomeReconnectTimer); });
        return running;
    };
    ASSERT_TRUE(WaitUntil(reconnectTimerRunning));
    EXPECT_EQ(State(), UiState::SignedIn);
    ASSERT_EQ(feedback_.Messages().size(), 1u);
    EXPECT_FALSE(feedback_.Messages()[0].modal);
    EXPECT_EQ(feedback_.Messages()[0].text.rfind("IM Server is down, Try again later\nTrying again in ", 0),
              0u);
    Run([&](CMessenger& m) {
        EXPECT_EQ(m.StateOf(ServiceKind::Home), ConnectionState::Reconnecting);
        EXPECT_EQ(m.HomeClient(), nullptr);
        const ContactRecord* bob = m.Store().Find(MakeItemKey(ServiceKind::Home, "bob"));
        ASSERT_NE(bob, nullptr);
        EXPECT_EQ(bob->status, StatusCode::Offline);
    });
    // Signing out ends the tries.
    Run([](CMessenger& m) { m.SignOut(); });
    EXPECT_FALSE(reconnectTimerRunning());
}

TEST_F(CMessengerTest, WithoutReconnectALostConnectionSignsOutAndTellsTheUser) {
    Run([](CMessenger& m) {
        Settings settings = m.Settings();
        settings.autoReconnect = false;
        m.SetSettings(settings);
    });
    SignInAsAlice();
    peer_.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return State() == UiState::SignedOut; }));
    ASSERT_TRUE(WaitUntil([&] { return feedback_.Messages().size() == 1; }));
    EXPECT_EQ(feedback_.Messages()[0].text, "IM Server is down, Try again later");
    EXPECT_EQ(feedback_.Messages()[0].kind, MessageKind::Error);
    bool retrying = true;
    Run([&](CMessenger&) { retrying = timers_.Running(CMessenger::kHomeReconnectTimer); });
    EXPECT_FALSE(retrying);
    bool cleared = false;
    Run([&](CMessenger& m) {
        cleared = m.HomeClient() == nullptr &&
                  m.Store().Find(MakeItemKey(ServiceKind::Home, "bob")) == nullptr;
    });
    EXPECT_TRUE(cleared);
}

TEST_F(CMessengerTest, HandedOverNameOpensItsConversationAfterSignIn) {
    Run([](CMessenger& m) { m.HandOver("Carol"); });
    SignInAsAlice();
    ASSERT_TRUE(WaitUntil([&] { return conversations_->Opened().size() == 1; }));
    EXPECT_EQ(conversations_->Opened()[0], MakeItemKey(ServiceKind::Home, "carol"));
}

TEST_F(CMessengerTest, HandOverWhileSigningInOpensOnceSignedIn) {
    Run([](CMessenger& m) {
        m.SetHomeCredentials("alice", "Secret9");
        m.StartSignIn();
    });
    ASSERT_TRUE(WaitSent("LOGIN:alice:Frperg9:font:5345"));
    Run([](CMessenger& m) { m.HandOver("carol"); }); // the list has not come yet
    EXPECT_TRUE(conversations_->Opened().empty());
    Reply("BUDDIES:carol~carol@x.org~N*|");
    ASSERT_TRUE(WaitUntil([&] { return conversations_->Opened().size() == 1; }));
    EXPECT_EQ(conversations_->Opened()[0], MakeItemKey(ServiceKind::Home, "carol"));
    Run([](CMessenger& m) { EXPECT_TRUE(m.PendingConversation().empty()); });
}

// A Yes/No box runs a nested event loop: the user may sign out while it is up. What was
// accepted for the session that ended is neither launched nor sent.
TEST_F(CMessengerTest, MeetingAcceptedAfterSigningOutStartsNothing) {
    SignInAsAlice();
    feedback_.WhileAsking([this] { messenger_->SignOut(); }); // on the window's thread
    Reply("NMEETING:bob");
    ASSERT_TRUE(WaitUntil([&] { return feedback_.Questions().size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return State() == UiState::SignedOut; }));
    Run([](CMessenger&) {}); // the handler has returned
    EXPECT_TRUE(launcher_.Starts().empty());
    for (const std::string& sent : Sent())
        EXPECT_EQ(sent.rfind("GOMEETING", 0), std::string::npos) << sent;
}

TEST_F(CMessengerTest, BeepSwitchesGateTheSounds) {
    SignInAsAlice();
    Run([&](CMessenger& m) {
        Settings quiet = m.Settings();
        quiet.beepOnline = false;
        m.SetSettings(quiet);
    });
    Reply("UPDATE_BUDDY:bob:bob@x.org:F"); // bob goes offline: no sound while switched off
    ASSERT_TRUE(WaitUntil([&] {
        bool offline = false;
        Run([&](CMessenger& m) {
            const ContactRecord* bob = m.Store().Find(MakeItemKey(ServiceKind::Home, "bob"));
            offline = bob && bob->status == StatusCode::Offline;
        });
        return offline;
    }));
    EXPECT_TRUE(feedback_.Sounds().empty());

    struct Case {
        bool online, message;
        std::vector<Sound> heard;
    };
    const Case cases[] = {
        {true, true, {Sound::BuddyIn, Sound::MessageIn}},
        {false, true, {Sound::MessageIn}},
        {true, false, {Sound::BuddyIn}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        test::FakeUserFeedback real;
        loop_.invoke([&] {
            Settings settings;
            settings.beepOnline = c.online;
            settings.beepMessage = c.message;
            CMessenger gated(MessengerContext{loop_, timers_, view_, *conversations_, real,
                                              launcher_, home_ / "app", home_ / "gated"},
                             CTextTable());
            gated.SetSettings(settings);
            gated.Feedback().PlaySound(Sound::BuddyIn);
            gated.Feedback().PlaySound(Sound::MessageIn);
        });
        EXPECT_EQ(real.Sounds(), c.heard);
    }
}

TEST_F(CMessengerTest, LongMessageGoesOutInPiecesThatEachFit) {
    SignInAsAlice();
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "word" + std::to_string(i) + " ";
    SendOutcome outcome;
    Run([&](CMessenger& m) {
        outcome = m.SendInstantMessage(
            test::TestClient::ConversationWith(m, ServiceKind::Home, "bob"), text);
    });
    ASSERT_TRUE(outcome.AllSent());
    ASSERT_GT(outcome.sent.size(), 1u);
    std::string font;
    Run([&](CMessenger& m) { font = FormatFontDescription(m.Settings().chatFont); });
    std::string joined;
    for (std::size_t i = 0; i < outcome.sent.size(); ++i) {
        const std::string& piece = outcome.sent[i];
        EXPECT_LE(piece.size(), 499u) << "what every home client shows whole";
        if (i + 1 < outcome.sent.size()) {
            EXPECT_EQ(piece.back(), ' ') << "cut after a blank: words stay whole";
        }
        joined += piece;
        ASSERT_TRUE(WaitSent("IM:bob:" + font + ":" + Trim(piece)));
    }
    EXPECT_EQ(joined, Trim(text));
}

} // namespace
} // namespace corvid
