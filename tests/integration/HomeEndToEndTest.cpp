// The real client core against the real corvid-server over loopback.
#include "support/TestClient.h"

#include "core/ItemKey.h"
#include "home/CHomeClient.h"
#include "home/Registration.h"
#include "support/ServerProcess.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace corvid {
namespace {

using test::ServerProcess;
using test::TestClient;
using test::WaitUntil;

class HomeEndToEndTest : public ::testing::Test {
  protected:
    HomeEndToEndTest()
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-e2e-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        StartServer();
    }
    ~HomeEndToEndTest() override {
        clients_.clear();
        server_.reset();
        std::filesystem::remove_all(home_);
    }

    void StartServer(std::vector<std::string> extra = {}) {
        server_ = std::make_unique<ServerProcess>(home_ / "server.db", std::move(extra));
        ASSERT_TRUE(server_->Running());
    }
    std::string RegisterUser(const std::string& user, const std::string& password = "pw") {
        return Register("127.0.0.1", server_->Port(), user, password, user + "@example.org");
    }
    // A client of its own (each with its own data folder), signed in as user.
    TestClient& SignedIn(const std::string& user, const std::string& password = "pw") {
        TestClient& client = NewClient(user);
        EXPECT_TRUE(client.SignIn(user, password)) << user;
        return client;
    }
    TestClient& NewClient(const std::string& tag) {
        clients_.push_back(std::make_unique<TestClient>(
            server_->Port(), home_ / (tag + std::to_string(clients_.size()))));
        return *clients_.back();
    }
    static void Add(TestClient& client, const std::string& name) {
        client.Run([&](CMessenger& m) { m.Operations().AddContact(name, ServiceKind::Home); });
    }
    static std::string Key(const std::string& name) { return MakeItemKey(ServiceKind::Home, name); }
    // Alice and bob, registered, signed in and on each other's list.
    std::pair<TestClient*, TestClient*> Friends() {
        RegisterUser("alice");
        RegisterUser("bob");
        TestClient& alice = SignedIn("alice");
        TestClient& bob = SignedIn("bob");
        Add(alice, "bob");
        Add(bob, "alice");
        EXPECT_TRUE(alice.WaitForStatus("bob", StatusCode::Online));
        EXPECT_TRUE(bob.WaitForStatus("alice", StatusCode::Online));
        return {&alice, &bob};
    }

    std::filesystem::path home_;
    std::unique_ptr<ServerProcess> server_;
    std::vector<std::unique_ptr<TestClient>> clients_;
};

TEST_F(HomeEndToEndTest, RegisterThenTheNameIsTaken) {
    EXPECT_EQ(RegisterUser("alice"), "OK");
    EXPECT_EQ(RegisterUser("Alice"), "ERROR");
    EXPECT_EQ(OutcomeOfReply(RegisterUser("alice")), RegistrationOutcome::NameTaken);
}

TEST_F(HomeEndToEndTest, SignInAndRefusedSignIns) {
    RegisterUser("alice", "s3cret");
    TestClient& client = NewClient("alice");
    EXPECT_TRUE(client.SignIn("alice", "s3cret"));
    EXPECT_EQ(client.view.StatusLabel(), "alice (Online)");
    client.Run([](CMessenger& m) { m.SignOut(); });
    EXPECT_EQ(client.State(), UiState::SignedOut);

    struct Case {
        std::string user, password, box;
    };
    const Case refused[] = {
        {"alice", "wrong", "WRONG USER/PASS COMBINATION"},
        {"nobody", "pw", "USER DOES NOT EXIST"},
    };
    for (const Case& c : refused) {
        TestClient& other = NewClient(c.user);
        EXPECT_FALSE(other.SignIn(c.user, c.password));
        ASSERT_TRUE(other.WaitForState(UiState::SignedOut));
        // The error box, then a quiet disconnect: no "server is down" box after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto messages = other.feedback.Messages();
        ASSERT_EQ(messages.size(), 1u) << c.user;
        EXPECT_EQ(messages[0].text, c.box);
    }
    EXPECT_TRUE(client.feedback.Messages().empty()) << "signing out shows nothing";
}

TEST_F(HomeEndToEndTest, SecondLoginEndsTheFirstQuietly) {
    RegisterUser("alice");
    TestClient& first = SignedIn("alice");
    TestClient& second = SignedIn("alice");
    ASSERT_TRUE(first.WaitForState(UiState::SignedOut));
    ASSERT_TRUE(WaitUntil([&] { return !first.feedback.Messages().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto messages = first.feedback.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "THIS USER IS LOGGED IN SOMEWHERE ELSE");
    EXPECT_EQ(second.State(), UiState::SignedIn);
}

TEST_F(HomeEndToEndTest, PresenceTravelsBothWaysIncludingAppearOffline) {
    auto [alice, bob] = Friends();
    bob->Run([](CMessenger& m) { m.SetMyStatus(MyStatus::Away); });
    EXPECT_TRUE(alice->WaitForStatus("bob", StatusCode::Away));
    bob->Run([](CMessenger& m) { m.SetMyStatus(MyStatus::AppearOffline); });
    EXPECT_TRUE(alice->WaitForStatus("bob", StatusCode::Offline));
    EXPECT_EQ(bob->view.StatusLabel(), "bob (Appear Offline)");
    bob->Run([](CMessenger& m) { m.SetMyStatus(MyStatus::Online); });
    EXPECT_TRUE(alice->WaitForStatus("bob", StatusCode::Online));
    alice->Run([](CMessenger& m) { m.SetMyStatus(MyStatus::Busy); });
    EXPECT_TRUE(bob->WaitForStatus("alice", StatusCode::Busy));
    alice->Run([](CMessenger& m) { m.SignOut(); });
    EXPECT_TRUE(bob->WaitForStatus("alice", StatusCode::Offline));
}

TEST_F(HomeEndToEndTest, MessagesBothWaysKeepTheirColons) {
    auto [alice, bob] = Friends();
    ASSERT_TRUE(alice->SendTo("bob", "meet at 10:30: room ::7"));
    ASSERT_TRUE(bob->WaitForLines(1));
    ASSERT_TRUE(bob->SendTo("alice", "ok: see you"));
    ASSERT_TRUE(alice->WaitForLines(1));
    auto atBob = bob->conversations->Lines();
    EXPECT_EQ(atBob[0].key, Key("alice"));
    EXPECT_EQ(atBob[0].senderLabel, "alice");
    EXPECT_EQ(atBob[0].text, "meet at 10:30: room ::7");
    EXPECT_EQ(atBob[0].format.faceName.str(), "Times New Roman");
    EXPECT_EQ(alice->conversations->Lines()[0].text, "ok: see you");
    EXPECT_FALSE(alice->SendTo("bob", "   ")) << "blank messages are not sent";
}

TEST_F(HomeEndToEndTest, BlockedSenderIsDropped) {
    auto [alice, bob] = Friends();
    bob->Run([&](CMessenger& m) { m.Operations().ToggleBlock(Key("alice")); });
    EXPECT_TRUE(bob->Contact("alice")->blocked);
    // The server hides bob from the user he blocked.
    EXPECT_TRUE(alice->WaitForStatus("bob", StatusCode::Offline));
    alice->SendTo("bob", "are you there?");
    // A message from a third user shows that bob's connection carries on in order.
    RegisterUser("carol");
    TestClient& carol = SignedIn("carol");
    Add(carol, "bob");
    ASSERT_TRUE(carol.WaitForStatus("bob", StatusCode::Online));
    ASSERT_TRUE(carol.SendTo("bob", "hi from carol"));
    ASSERT_TRUE(bob->WaitForLines(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto lines = bob->conversations->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "hi from carol");

    bob->Run([&](CMessenger& m) { m.Operations().ToggleBlock(Key("alice")); });
    EXPECT_TRUE(alice->WaitForStatus("bob", StatusCode::Online));
    alice->SendTo("bob", "unblocked now");
    ASSERT_TRUE(bob->WaitForLines(2));
    EXPECT_EQ(bob->conversations->Lines()[1].text, "unblocked now");
}

TEST_F(HomeEndToEndTest, OfflineMessageArrivesAtTheNextLogin) {
    auto [alice, bob] = Friends();
    bob->Run([](CMessenger& m) { m.SignOut(); });
    ASSERT_TRUE(alice->WaitForStatus("bob", StatusCode::Offline));
    ASSERT_TRUE(alice->SendTo("bob", "while you were out: call me"));
    ASSERT_TRUE(bob->SignIn("bob", "pw"));
    ASSERT_TRUE(bob->WaitForLines(1));
    EXPECT_EQ(bob->conversations->Lines()[0].text, "while you were out: call me");
    EXPECT_EQ(bob->conversations->Lines()[0].senderLabel, "alice");
}

TEST_F(HomeEndToEndTest, GroupLayoutComesBackAsConfigAtTheNextLogin) {
    auto [alice, bob] = Friends();
    (void)bob;
    alice->Run([](CMessenger& m) {
        m.Operations().CreateGroup("Work: team");
        m.Operations().DropContact(MakeItemKey(ServiceKind::Home, "bob"),
                                   MakeItemKey(ServiceKind::Group, "Work: team"));
    });
    auto contactFile = alice->Get<std::filesystem::path>(
        [](CMessenger& m) { return m.Store().ContactFilePath(); });
    alice->Run([](CMessenger& m) { m.SignOut(); });
    // Without the local file, only the server's copy can bring the group back.
    std::filesystem::remove(contactFile);
    ASSERT_TRUE(alice->SignIn("alice", "pw"));
    ASSERT_TRUE(alice->WaitForStatus("bob", StatusCode::Online));
    std::string group = alice->Get<std::string>([](CMessenger& m) {
        return m.Store().GroupOfContact(MakeItemKey(ServiceKind::Home, "bob"));
    });
    EXPECT_EQ(group, "Work: team");
    EXPECT_TRUE(std::filesystem::exists(contactFile));
}

TEST_F(HomeEndToEndTest, MeetingRelayCarriesTheAccepterAddress) {
    auto [alice, bob] = Friends();
    alice->Run([](CMessenger& m) { m.RequestMeeting(MakeItemKey(ServiceKind::Home, "bob")); });
    ASSERT_TRUE(WaitUntil([&] { return !bob->feedback.Questions().empty(); }));
    EXPECT_EQ(bob->feedback.Questions()[0],
              "Netmeeting chat: alice has requested a netmeeting chat");
    ASSERT_TRUE(WaitUntil([&] { return !alice->launcher.Starts().empty(); }));
    ASSERT_EQ(bob->launcher.Starts().size(), 1u);
    EXPECT_EQ(bob->launcher.Starts()[0], (home_ / "bob1" / "app" / "addins" / "nm").string());
    EXPECT_EQ(alice->launcher.Starts()[0],
              (home_ / "alice0" / "app" / "addins" / "nm").string() + " 127.0.0.1");
}

TEST_F(HomeEndToEndTest, FloodIsRefusedWhileTheConnectionStays) {
    auto [alice, bob] = Friends();
    alice->Run([](CMessenger& m) {
        for (int i = 0; i < 120; ++i)
            m.HomeClient()->SendLine("STAT:O");
    });
    ASSERT_TRUE(WaitUntil([&] { return !alice->feedback.Messages().empty(); }));
    EXPECT_EQ(alice->feedback.Messages()[0].text, "FLOOD ERROR, PLEASE WAIT");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(alice->State(), UiState::SignedIn);
    ASSERT_TRUE(alice->SendTo("bob", "still here"));
    ASSERT_TRUE(bob->WaitForLines(1));
}

TEST_F(HomeEndToEndTest, ServerLossIsToldButSignOutIsNot) {
    RegisterUser("alice");
    TestClient& alice = NewClient("alice");
    // Not tried again by itself (see ReconnectTest for that).
    alice.Run([](CMessenger& m) {
        Settings settings = m.Settings();
        settings.autoReconnect = false;
        m.SetSettings(settings);
    });
    ASSERT_TRUE(alice.SignIn("alice", "pw"));
    server_->Kill();
    ASSERT_TRUE(alice.WaitForState(UiState::SignedOut));
    ASSERT_TRUE(WaitUntil([&] { return !alice.feedback.Messages().empty(); }));
    EXPECT_EQ(alice.feedback.Messages()[0].text, "IM Server is down, Try again later");
    EXPECT_FALSE(alice.Get<bool>([](CMessenger& m) { return m.HomeClient() != nullptr; }));

    // Nothing listens now: signing in tells the user the same.
    EXPECT_FALSE(alice.SignIn("alice", "pw"));
    EXPECT_TRUE(WaitUntil([&] { return alice.feedback.Messages().size() == 2; }));
}

TEST_F(HomeEndToEndTest, GracefulShutdownKeepsWhatWasStored) {
    auto [alice, bob] = Friends();
    bob->Run([](CMessenger& m) { m.SignOut(); });
    // Sent once the server has bob offline, so that it is stored rather than routed to a
    // connection that is closing.
    ASSERT_TRUE(WaitUntil([&] { return alice->Contact("bob")->status == StatusCode::Offline; }));
    ASSERT_TRUE(alice->SendTo("bob", "kept across restarts"));
    // The server answers in order: once carol is added, the message before is stored.
    RegisterUser("carol");
    Add(*alice, "carol");
    ASSERT_TRUE(WaitUntil([&] { return alice->Contact("carol").has_value(); }));
    EXPECT_EQ(server_->Terminate(), 0);
    ASSERT_TRUE(WaitUntil([&] {
        return alice->Get<ConnectionState>([](CMessenger& m) {
            return m.StateOf(ServiceKind::Home);
        }) == ConnectionState::Reconnecting;
    }));
    StartServer();
    TestClient& bobAgain = NewClient("bob-again");
    ASSERT_TRUE(bobAgain.SignIn("bob", "pw"));
    ASSERT_TRUE(bobAgain.WaitForLines(1));
    EXPECT_EQ(bobAgain.conversations->Lines()[0].text, "kept across restarts");
    EXPECT_TRUE(bobAgain.WaitForStatus("alice", StatusCode::Offline));
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

// The text bob's window shows from alice, all pieces joined in order.
std::string Received(TestClient& client) {
    std::string text;
    for (const test::ShownLine& line : client.conversations->Lines())
        text += line.text;
    return text;
}

TEST_F(HomeEndToEndTest, LongMessagesArriveWholeInSeveralPieces) {
    auto [alice, bob] = Friends();
    std::string latin;
    for (int i = 0; i < 300; ++i)
        latin += "abcdefghi" + std::to_string(i % 10);
    std::string cyrillic;
    for (int i = 0; i < 3000; ++i)
        cyrillic += i % 2 ? "ы" : "ж";
    std::size_t lines = 0;
    for (const std::string& text : {latin, cyrillic}) {
        const SendOutcome outcome = alice->Get<SendOutcome>(
            [&](CMessenger& m) { return m.SendInstantMessage(
                TestClient::ConversationWith(m, ServiceKind::Home, "bob"), text); });
        // Pieces past the server's pace wait and follow.
        ASSERT_EQ(outcome.failure, SendFailure::None);
        std::vector<std::string> pieces = outcome.sent;
        pieces.insert(pieces.end(), outcome.queued.begin(), outcome.queued.end());
        EXPECT_GT(pieces.size(), 1u);
        lines += pieces.size();
        ASSERT_TRUE(bob->WaitForLines(lines));
        // Each piece is whole UTF-8 and together they are the message, byte for byte.
        const auto shown = bob->conversations->Lines();
        std::string joined;
        for (std::size_t i = lines - pieces.size(); i < lines; ++i) {
            EXPECT_EQ(shown[i].text, pieces[i - (lines - pieces.size())]);
            joined += shown[i].text;
        }
        EXPECT_EQ(joined, text);
    }
    EXPECT_EQ(Received(*bob), latin + cyrillic);
}

TEST_F(HomeEndToEndTest, SendOnAClosedConnectionKeepsTheText) {
    auto [alice, bob] = Friends();
    (void)bob;
    server_->Kill();
    // Sends only queue for the connection's writer, which finds the peer gone; once the loss
    // is known nothing counts as sent: the text waits for the service to come back.
    ASSERT_TRUE(WaitUntil([&] {
        return alice->Get<ConnectionState>([](CMessenger& m) {
            return m.StateOf(ServiceKind::Home);
        }) == ConnectionState::Reconnecting;
    }));
    const SendOutcome outcome = alice->Get<SendOutcome>([&](CMessenger& m) {
        return m.SendInstantMessage(TestClient::ConversationWith(m, ServiceKind::Home, "bob"),
                                    "are you there?");
    });
    EXPECT_FALSE(outcome.AllSent());
    EXPECT_TRUE(outcome.sent.empty());
    EXPECT_EQ(outcome.queued, std::vector<std::string>{"are you there?"});
}

// A long list with long names and a group layout far beyond one ordinary command: every
// contact arrives, and a move made before signing out is there after signing in again, from
// the server's copy alone.
TEST_F(HomeEndToEndTest, ALargeListAndItsLayoutSurviveSigningOutAndIn) {
    StartServer({"--kdf-iterations", "10000", "--flood", "100000"});
    constexpr int kContacts = 1000;
    auto name = [](int i) {
        // Long, yet short enough for a layout of a thousand names within the server's 64 KiB.
        std::string n = "contact" + std::to_string(i) + "-";
        return n + std::string(48 - n.size(), 'x');
    };
    auto email = [](int i) { return std::string(200, 'm') + std::to_string(i) + "@example.org"; };
    std::vector<std::thread> registrars;
    std::atomic<int> registered{0};
    for (int t = 0; t < 4; ++t)
        registrars.emplace_back([&, t] {
            for (int i = t; i < kContacts; i += 4)
                if (Register("127.0.0.1", server_->Port(), name(i), "pw", email(i)) == "OK")
                    ++registered;
        });
    for (std::thread& thread : registrars)
        thread.join();
    ASSERT_EQ(registered.load(), kContacts);
    ASSERT_EQ(RegisterUser("alice"), "OK");

    TestClient& alice = SignedIn("alice");
    alice.Run([&](CMessenger& m) {
        for (int i = 0; i < kContacts; ++i)
            m.Operations().AddContact(name(i), ServiceKind::Home);
    });
    auto listed = [&] {
        return alice.Get<int>([](CMessenger& m) {
            int count = 0;
            for (const auto& [key, record] : m.Store().items())
                count += record->listed && record->service == ServiceKind::Home;
            return count;
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return listed() == kContacts; }));

    // Twenty groups of fifty, then one contact dragged to another group.
    std::string layout;
    for (int g = 0; g < 20; ++g) {
        layout += "g Group " + std::to_string(g) + "\r\n";
        for (int i = g * 50; i < (g + 1) * 50; ++i)
            layout += "b " + name(i) + "\r\n";
    }
    alice.Run([&](CMessenger& m) {
        m.Store().ParseContactConfig(layout);
        m.Operations().DropContact(Key(name(7)), MakeItemKey(ServiceKind::Group, "Group 19"));
    });
    const std::filesystem::path file =
        alice.Get<std::filesystem::path>([](CMessenger& m) { return m.Store().ContactFilePath(); });
    EXPECT_GT(std::filesystem::file_size(file), 50'000u) << "far beyond one ordinary command";
    alice.Run([](CMessenger& m) { m.SignOut(); });
    std::filesystem::remove(file);

    ASSERT_TRUE(alice.SignIn("alice", "pw"));
    ASSERT_TRUE(WaitUntil([&] { return listed() == kContacts; }));
    auto groupOf = [&](int i) {
        // Group names compare without letter case.
        return KeyName(alice.Get<std::string>(
            [&](CMessenger& m) { return m.Store().GroupOfContact(Key(name(i))); }));
    };
    EXPECT_EQ(groupOf(7), "group 19");
    EXPECT_EQ(groupOf(8), "group 0");
    EXPECT_EQ(groupOf(999), "group 19");
    EXPECT_TRUE(std::filesystem::exists(file));
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

// Alice's window on bob, open so that it hears how her sends went.
ConversationId OpenWithBob(CMessenger& m) {
    const ConversationId id = TestClient::ConversationWith(m, ServiceKind::Home, "bob");
    m.Conversations().ShowWindow(*m.Conversations().Find(id));
    return id;
}

// A paste of more than 60 pieces. No blanks: the wire trims the blank a piece would end in.
std::string LongPaste() {
    std::string text;
    for (int i = 0; i < 6000; ++i)
        text += "w" + std::to_string(10000 + i);
    return text;
}

std::string Joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces)
        text += piece;
    return text;
}

TEST_F(HomeEndToEndTest, ALongPasteGoesAtTheServersPaceWholeAndInOrder) {
    auto [alice, bob] = Friends();
    const std::string text = LongPaste();
    const SendOutcome first = alice->Get<SendOutcome>(
        [&](CMessenger& m) { return m.SendInstantMessage(OpenWithBob(m), text); });
    ASSERT_TRUE(first.Waiting()) << "the pieces past the burst wait";
    EXPECT_LE(first.sent.size(), static_cast<std::size_t>(CHomeClient::kSendPace.burst));
    const std::size_t pieces = first.sent.size() + first.queued.size();
    ASSERT_GT(pieces, 60u);

    // Every piece reaches bob once, in order, and none is dropped by the server's flood gate.
    ASSERT_TRUE(bob->WaitForLines(pieces));
    EXPECT_EQ(Received(*bob), text);
    ASSERT_TRUE(WaitUntil([&] {
        std::size_t told = first.sent.size();
        for (const SendOutcome& outcome : alice->conversations->SendResults())
            told += outcome.sent.size();
        return told >= pieces;
    }));

    // Alice's window heard of each piece once, in order, with the rest still waiting each time.
    std::vector<std::string> shown = first.sent;
    std::vector<std::string> all = first.sent;
    all.insert(all.end(), first.queued.begin(), first.queued.end());
    const std::vector<SendOutcome> results = alice->conversations->SendResults();
    EXPECT_GT(results.size(), 1u) << "the pieces went over time";
    for (const SendOutcome& outcome : results) {
        EXPECT_EQ(outcome.failure, SendFailure::None);
        shown.insert(shown.end(), outcome.sent.begin(), outcome.sent.end());
        std::vector<std::string> account = shown;
        account.insert(account.end(), outcome.queued.begin(), outcome.queued.end());
        EXPECT_EQ(account, all);
    }
    EXPECT_EQ(shown, all);
    const auto lines = bob->conversations->Lines();
    ASSERT_EQ(lines.size(), all.size()) << "what was shown as sent is what arrived";
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(lines[i].text, all[i]) << i;

    EXPECT_TRUE(alice->feedback.Messages().empty()) << "no flood error";
    EXPECT_EQ(alice->State(), UiState::SignedIn);
    const SendOutcome more = alice->Get<SendOutcome>(
        [&](CMessenger& m) { return m.SendInstantMessage(OpenWithBob(m), "and one more"); });
    EXPECT_EQ(more.failure, SendFailure::None);
    ASSERT_TRUE(bob->WaitForLines(pieces + 1));
    EXPECT_EQ(bob->conversations->Lines().back().text, "and one more");
}

TEST_F(HomeEndToEndTest, TextThatWaitsComesBackWhenTheServerGoesForGood) {
    auto [alice, bob] = Friends();
    (void)bob;
    // Not tried again: what waits comes back (ReconnectTest has it go out once back).
    alice->Run([](CMessenger& m) {
        Settings settings = m.Settings();
        settings.autoReconnect = false;
        m.SetSettings(settings);
    });
    const std::string text = LongPaste();
    const SendOutcome first = alice->Get<SendOutcome>([&](CMessenger& m) {
        const SendOutcome outcome = m.SendInstantMessage(OpenWithBob(m), text);
        server_->Kill(); // while the rest waits
        return outcome;
    });
    ASSERT_TRUE(first.Waiting());
    ASSERT_TRUE(WaitUntil([&] {
        const auto results = alice->conversations->SendResults();
        return !results.empty() && results.back().failure != SendFailure::None;
    }));
    // What was told as sent and what came back make the whole text, nothing twice.
    std::string accounted = Joined(first.sent);
    const auto results = alice->conversations->SendResults();
    for (const SendOutcome& outcome : results)
        accounted += Joined(outcome.sent);
    const SendOutcome& back = results.back();
    EXPECT_TRUE(back.failure == SendFailure::Lost || back.failure == SendFailure::NotSignedIn);
    EXPECT_FALSE(back.unsent.empty());
    EXPECT_EQ(accounted + back.unsent, text);
}

} // namespace
} // namespace corvid
