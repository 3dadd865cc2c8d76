// A lost home service comes back by itself: the real client core against the real
// corvid-server, stopped and started again on the same port.
#include "support/TestClient.h"

#include "core/ItemKey.h"
#include "home/Registration.h"
#include "support/AimTocServer.h"
#include "support/MsnTestServer.h"
#include "support/ServerProcess.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvid {
namespace {

using test::ServerProcess;
using test::TestClient;
using test::WaitUntil;

class ReconnectTest : public ::testing::Test {
  protected:
    ReconnectTest()
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-reconnect-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        StartServer();
        port_ = server_->Port();
    }
    ~ReconnectTest() override {
        clients_.clear();
        server_.reset();
        std::filesystem::remove_all(home_);
    }

    // Started again, it listens where it did before, on the database it had.
    void StartServer(const std::string& database = "server.db") {
        std::vector<std::string> extra;
        if (!port_.empty())
            extra = {"--listen", "127.0.0.1:" + port_};
        server_ = std::make_unique<ServerProcess>(home_ / database, extra);
        ASSERT_TRUE(server_->Running());
    }
    void RegisterUser(const std::string& user) {
        Register("127.0.0.1", server_->Port(), user, "pw", user + "@example.org");
    }
    TestClient& SignedIn(const std::string& user) {
        clients_.push_back(std::make_unique<TestClient>(port_, home_ / user));
        EXPECT_TRUE(clients_.back()->SignIn(user, "pw")) << user;
        return *clients_.back();
    }
    static ConnectionState HomeState(TestClient& client) {
        return client.Get<ConnectionState>(
            [](CMessenger& m) { return m.StateOf(ServiceKind::Home); });
    }
    std::pair<TestClient*, TestClient*> Friends() {
        RegisterUser("alice");
        RegisterUser("bob");
        TestClient& alice = SignedIn("alice");
        TestClient& bob = SignedIn("bob");
        alice.Run([](CMessenger& m) { m.Operations().AddContact("bob", ServiceKind::Home); });
        bob.Run([](CMessenger& m) { m.Operations().AddContact("alice", ServiceKind::Home); });
        EXPECT_TRUE(alice.WaitForStatus("bob", StatusCode::Online));
        EXPECT_TRUE(bob.WaitForStatus("alice", StatusCode::Online));
        return {&alice, &bob};
    }

    std::filesystem::path home_;
    std::string port_;
    std::unique_ptr<ServerProcess> server_;
    std::vector<std::unique_ptr<TestClient>> clients_;
};

TEST_F(ReconnectTest, TextWrittenWhileTheServerIsAwayGoesOutOnceInOrderWhenItIsBack) {
    auto [alice, bob] = Friends();
    // The conversation's window is open, as the user's would be.
    const ConversationId id = alice->Get<ConversationId>(
        [](CMessenger& m) { return m.OpenConversationWith(MakeItemKey(ServiceKind::Home, "bob")); });
    ASSERT_NE(id, 0u);
    server_->Kill();
    ASSERT_TRUE(WaitUntil([&] { return HomeState(*alice) == ConnectionState::Reconnecting; }));
    // Signed in still, bob shown offline, and the user told what happens.
    EXPECT_EQ(alice->State(), UiState::SignedIn);
    ASSERT_TRUE(alice->Contact("bob").has_value());
    EXPECT_EQ(alice->Contact("bob")->status, StatusCode::Offline);
    ASSERT_FALSE(alice->feedback.Notices().empty());
    EXPECT_EQ(alice->feedback.Notices().back().text.rfind("IM Server is down", 0), 0u);

    for (const char* text : {"first while away", "second while away"}) {
        const SendOutcome outcome =
            alice->Get<SendOutcome>([&](CMessenger& m) { return m.SendInstantMessage(id, text); });
        EXPECT_TRUE(outcome.Waiting()) << text;
        EXPECT_TRUE(outcome.sent.empty()) << text;
    }

    StartServer();
    ASSERT_TRUE(WaitUntil([&] { return HomeState(*alice) == ConnectionState::Online; },
                          std::chrono::seconds(20)));
    ASSERT_TRUE(WaitUntil([&] { return HomeState(*bob) == ConnectionState::Online; },
                          std::chrono::seconds(20)));
    ASSERT_TRUE(bob->WaitForLines(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a repeat would come by now
    const auto lines = bob->conversations->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "first while away");
    EXPECT_EQ(lines[1].text, "second while away");

    // The window heard that both went out, and the conversation is the one it was.
    const auto results = alice->conversations->SendResults();
    ASSERT_FALSE(results.empty());
    std::vector<std::string> sent;
    for (const SendOutcome& result : results)
        sent.insert(sent.end(), result.sent.begin(), result.sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"first while away", "second while away"}));
    EXPECT_EQ(alice->Get<ConversationId>([](CMessenger& m) {
        return TestClient::ConversationWith(m, ServiceKind::Home, "bob");
    }),
              id);
    EXPECT_TRUE(alice->WaitForStatus("bob", StatusCode::Online));
    // The notice went with the loss.
    EXPECT_EQ(alice->feedback.Notices().back().text, "");
}

TEST_F(ReconnectTest, TheStatusTheUserHadIsSetAgain) {
    auto [alice, bob] = Friends();
    alice->Run([](CMessenger& m) { m.SetMyStatus(MyStatus::Busy); });
    ASSERT_TRUE(bob->WaitForStatus("alice", StatusCode::Busy));
    server_->Kill();
    ASSERT_TRUE(WaitUntil([&] { return HomeState(*alice) == ConnectionState::Reconnecting; }));
    StartServer();
    ASSERT_TRUE(WaitUntil([&] { return HomeState(*alice) == ConnectionState::Online; },
                          std::chrono::seconds(20)));
    EXPECT_TRUE(bob->WaitForStatus("alice", StatusCode::Busy));
}

TEST_F(ReconnectTest, ARefusalWhileTryingAgainStopsTheTries) {
    RegisterUser("alice");
    TestClient& alice = SignedIn("alice");
    server_->Kill();
    ASSERT_TRUE(WaitUntil([&] { return HomeState(alice) == ConnectionState::Reconnecting; }));
    // The server comes back without the account: it says no, and no one tries again.
    StartServer("other.db");
    ASSERT_TRUE(WaitUntil([&] { return HomeState(alice) != ConnectionState::Reconnecting; },
                          std::chrono::seconds(20)));
    EXPECT_EQ(HomeState(alice), ConnectionState::Refused);
    EXPECT_EQ(alice.State(), UiState::SignedOut); // nothing else was signed in
    EXPECT_FALSE(alice.Get<bool>([](CMessenger& m) { return m.HomeClient() != nullptr; }));
}

// A listener that takes each connection and closes it at once, counting them.
class SlamListener {
  public:
    explicit SlamListener(const std::string& port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(std::stoi(port)));
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 16) == 0;
        thread_ = std::thread([this] {
            while (true) {
                const int peer = ::accept(fd_, nullptr, nullptr);
                if (peer < 0)
                    return;
                ++accepted_;
                ::close(peer);
            }
        });
    }
    ~SlamListener() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    bool Bound() const { return bound_; }
    int Accepted() const { return accepted_; }

  private:
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

TEST_F(ReconnectTest, AServerThatClosesAtOnceIsTriedLessAndLessOften) {
    RegisterUser("alice");
    TestClient& alice = SignedIn("alice");
    server_->Kill();
    SlamListener slam(port_);
    ASSERT_TRUE(slam.Bound());
    // Waits of about 1, 2, 4, 8 s: four tries or so in 12 s, never a spin.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    EXPECT_GE(slam.Accepted(), 2);
    EXPECT_LE(slam.Accepted(), 5);
    EXPECT_EQ(HomeState(alice), ConnectionState::Reconnecting);
    EXPECT_EQ(alice.State(), UiState::SignedIn);
}

TEST_F(ReconnectTest, SignOutStopsTheTries) {
    RegisterUser("alice");
    TestClient& alice = SignedIn("alice");
    server_->Kill();
    ASSERT_TRUE(WaitUntil([&] { return HomeState(alice) == ConnectionState::Reconnecting; }));
    alice.Run([](CMessenger& m) { m.SignOut(); });
    EXPECT_EQ(HomeState(alice), ConnectionState::SignedOut);
    StartServer();
    std::this_thread::sleep_for(std::chrono::seconds(3)); // a try would have come by now
    EXPECT_EQ(alice.State(), UiState::SignedOut);
    EXPECT_FALSE(alice.Get<bool>([](CMessenger& m) { return m.HomeClient() != nullptr; }));
}

// AIM too: its server goes and comes back on its port; text written meanwhile reaches Bob once.
TEST_F(ReconnectTest, AimTextWrittenWhileItsServerIsAwayGoesOutWhenItIsBack) {
    std::string tocPort;
    auto startToc = [&] {
        std::vector<std::string> arguments = {"--account", "Alice:pw", "--account", "Bob:pw"};
        if (!tocPort.empty())
            arguments.insert(arguments.end(), {"--listen", "127.0.0.1:" + tocPort});
        return std::make_unique<test::AimTocServer>(arguments);
    };
    auto toc = startToc();
    ASSERT_TRUE(toc->Running());
    tocPort = toc->Port();
    TestClient alice("1", home_ / "alice", tocPort);
    TestClient bob("1", home_ / "bob", tocPort);
    SavedCredentials aliceAim;
    aliceAim.aimUser = "Alice";
    aliceAim.aimPassword = "pw";
    SavedCredentials bobAim;
    bobAim.aimUser = "Bob";
    bobAim.aimPassword = "pw";
    ASSERT_TRUE(alice.SignIn(aliceAim));
    ASSERT_TRUE(bob.SignIn(bobAim));
    auto aimState = [](TestClient& client) {
        return client.Get<ConnectionState>(
            [](CMessenger& m) { return m.StateOf(ServiceKind::Aim); });
    };
    // Her window with him is open, as the user's would be.
    const ConversationId id = alice.Get<ConversationId>([](CMessenger& m) {
        const ConversationId made = TestClient::ConversationWith(m, ServiceKind::Aim, "bob");
        m.Conversations().ShowWindow(*m.Conversations().Find(made));
        return made;
    });
    toc.reset();
    ASSERT_TRUE(WaitUntil([&] { return aimState(alice) == ConnectionState::Reconnecting; }));
    EXPECT_EQ(alice.State(), UiState::SignedIn) << "signed in still: AIM is tried again";
    EXPECT_TRUE(alice.Get<bool>(
        [&](CMessenger& m) { return m.SendInstantMessage(id, "while you were away").Waiting(); }));
    toc = startToc();
    ASSERT_TRUE(toc->Running());
    ASSERT_TRUE(WaitUntil([&] {
        return aimState(alice) == ConnectionState::Online &&
               aimState(bob) == ConnectionState::Online;
    }, std::chrono::seconds(20)));
    ASSERT_TRUE(toc->WaitReceived("Alice", "while you were away"));
    // AIM keeps nothing for later: when Alice is back before Bob, the server answers that he
    // is not online and the text comes back to her window as not delivered; otherwise Bob has
    // it. Either way once, and never lost.
    auto arrived = [&] {
        const auto lines = bob.conversations->Lines();
        return std::count_if(lines.begin(), lines.end(), [](const test::ShownLine& line) {
            return line.text.find("while you were away") != std::string::npos;
        });
    };
    auto givenBack = [&] {
        const auto results = alice.conversations->SendResults();
        return std::count_if(results.begin(), results.end(), [](const SendOutcome& outcome) {
            return outcome.failure == SendFailure::NotDelivered &&
                   outcome.unsent == "while you were away";
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return arrived() + givenBack() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a repeat would come by now
    EXPECT_EQ(arrived() + givenBack(), 1);
}

// MSN too: its servers go and come back on their ports; the client signs in again by itself
// (dispatch, Passport, notification server) and the text written meanwhile goes out once.
TEST_F(ReconnectTest, MsnTextWrittenWhileItsServersAreAwayGoesOutWhenTheyAreBack) {
    test::MsnTestServer msn({"alice@msn.test:msnpw", "friend@msn.test:pw"});
    ASSERT_TRUE(msn.Running());
    auto lists = [&] {
        return msn.Ok(
                   R"({"cmd":"account","email":"alice@msn.test","password":"msnpw","FL":["friend@msn.test"]})") &&
               msn.Ok(
                   R"({"cmd":"bot_signin","email":"friend@msn.test","name":"A Friend","FL":["alice@msn.test"]})");
    };
    ASSERT_TRUE(lists());
    TestClient alice("1", home_ / "alice", "", msn.DispatchPort());
    alice.Run([&](CMessenger& m) {
        Settings settings = m.Settings();
        settings.msnNexus = msn.Nexus();
        settings.msnCaFile = msn.CaFile().string();
        m.SetSettings(settings);
    });
    ASSERT_TRUE(alice.SignIn({"", "", "", "", "alice@msn.test", "msnpw"}));
    ASSERT_TRUE(alice.WaitForStatus("friend@msn.test", StatusCode::Online, ServiceKind::Msn));
    auto msnState = [&] {
        return alice.Get<ConnectionState>(
            [](CMessenger& m) { return m.StateOf(ServiceKind::Msn); });
    };
    const std::string friendKey = MakeItemKey(ServiceKind::Msn, "friend@msn.test");
    const ConversationId id = alice.Get<ConversationId>(
        [&](CMessenger& m) { return m.OpenConversationWith(friendKey); });
    ASSERT_NE(id, 0u);

    msn.Kill();
    ASSERT_TRUE(WaitUntil([&] { return msnState() == ConnectionState::Reconnecting; }));
    EXPECT_EQ(alice.State(), UiState::SignedIn);
    EXPECT_TRUE(alice.Get<bool>(
        [&](CMessenger& m) { return m.SendInstantMessage(id, "while you were away").Waiting(); }));
    ASSERT_TRUE(msn.Restart());
    ASSERT_TRUE(lists()); // the friend is back before the client's next try, a second away
    ASSERT_TRUE(WaitUntil([&] { return msnState() == ConnectionState::Online; },
                          std::chrono::seconds(20)));
    EXPECT_EQ(alice.Get<ConversationId>([&](CMessenger& m) {
        const auto with = m.Conversations().WithContact(friendKey);
        return with.empty() ? ConversationId{0} : with.front()->id;
    }),
              id)
        << "the same conversation";
    // Once: at the friend, or back in the window with the reason; never lost, never twice.
    auto arrived = [&] {
        const auto texts = msn.BotReceived("friend@msn.test", "text");
        return std::count_if(texts.begin(), texts.end(), [](const test::AimJson& item) {
            return item["text"].text == "while you were away";
        });
    };
    auto givenBack = [&] {
        const auto results = alice.conversations->SendResults();
        return std::count_if(results.begin(), results.end(), [](const SendOutcome& outcome) {
            return outcome.failure != SendFailure::None &&
                   outcome.unsent.find("while you were away") != std::string::npos;
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return arrived() + givenBack() > 0; }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a repeat would come by now
    EXPECT_EQ(arrived() + givenBack(), 1);
    EXPECT_EQ(arrived(), 1) << "the friend was back first";
}

} // namespace
} // namespace corvid
