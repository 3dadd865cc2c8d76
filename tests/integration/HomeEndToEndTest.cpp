// The real client core against the real corvid-server over loopback.
#include "support/TestClient.h"

#include "core/ItemKey.h"
#include "home/CHomeClient.h"
#include "home/Registration.h"
#include "support/ServerProcess.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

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
    auto contactFile =
        alice->Get<std::filesystem::path>([](CMessenger& m) { return m.Store().ContactFilePath(); });
    alice->Run([](CMessenger& m) { m.SignOut(); });
    // Without the local file, only the server's copy can bring the group back.
    std::filesystem::remove(contactFile);
    ASSERT_TRUE(alice->SignIn("alice", "pw"));
    ASSERT_TRUE(alice->WaitForStatus("bob", StatusCode::Online));
    std::string group = alice->Get<std::string>(
        [](CMessenger& m) { return m.Store().GroupOfContact(MakeItemKey(ServiceKind::Home, "bob")); });
    EXPECT_EQ(group, "Work: team");
    EXPECT_TRUE(std::filesystem::exists(contactFile));
}

TEST_F(HomeEndToEndTest, MeetingRelayCarriesTheAccepterAddress) {
    auto [alice, bob] = Friends();
    alice->Run([](CMessenger& m) { m.RequestMeeting(MakeItemKey(ServiceKind::Home, "bob")); });
    ASSERT_TRUE(WaitUntil([&] { return !bob->feedback.Questions().empty(); }));
    EXPECT_EQ(bob->feedback.Questions()[0], "Netmeeting chat: alice has requested a netmeeting chat");
    ASSERT_TRUE(WaitUntil([&] { return !alice->launcher.Starts().empty(); }));
    ASSERT_EQ(bob->launcher.Starts().size(), 1u);
    EXPECT_EQ(bob->launcher.Starts()[0], (home_ / "bob1" / "app" / "addins" / "nm").string());
    EXPECT_EQ(alice->launcher.Starts()[0],
              (home_ / "alice0" / "app" / "addins" / "nm").string() + " 127.0.0.1");
}

TEST_F(HomeEndToEndTest, FloodIsRefusedWhileTheConnectionStays) {
    auto [alice, bob] = Friends();
    alice->Run([](CMessenger& m) {
        for (int i = 0; i < 60; ++i)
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
    TestClient& alice = SignedIn("alice");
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
    ASSERT_TRUE(alice->SendTo("bob", "kept across restarts"));
    ASSERT_TRUE(WaitUntil([&] { return alice->Contact("bob")->status == StatusCode::Offline; }));
    EXPECT_EQ(server_->Terminate(), 0);
    ASSERT_TRUE(alice->WaitForState(UiState::SignedOut));
    StartServer();
    TestClient& bobAgain = NewClient("bob-again");
    ASSERT_TRUE(bobAgain.SignIn("bob", "pw"));
    ASSERT_TRUE(bobAgain.WaitForLines(1));
    EXPECT_EQ(bobAgain.conversations->Lines()[0].text, "kept across restarts");
    EXPECT_TRUE(bobAgain.WaitForStatus("alice", StatusCode::Offline));
}

} // namespace
} // namespace corvid
