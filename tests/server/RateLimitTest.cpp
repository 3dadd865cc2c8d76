// Guessers over loopback, each on an address of its own: their answers come late, everyone
// else's at once, and every answer is one the client understands.
#include "ServerFixture.h"

#include <gtest/gtest.h>

namespace corvidserver::test {
namespace {

using namespace std::chrono_literals;

class RateLimitTest : public ::testing::Test {
  protected:
    using Strings = std::vector<std::string>;

    void SetUp() override {
        ServerConfig config = TestServer::Defaults();
        config.signInFree = 2;
        config.registerFree = 2;
        // Long beside a loopback round trip, so that "not yet answered" is plain to see.
        config.attemptWaitMs = 4000;
        config.attemptMaxWaitMs = 4000;
        ASSERT_TRUE(server_.Start(config));
        for (const char* name : {"alice", "bob"}) {
            ASSERT_EQ(WireClient::Register(server_.Port(), name, std::string(name) + "-pw",
                                           std::string(name) + "@example.org"),
                      "OK");
        }
    }

    // A sign-in sent from `from`; the reply is read by the caller.
    std::unique_ptr<WireClient> Attempt(const char* from, const std::string& user,
                                        const std::string& password) {
        auto client = std::make_unique<WireClient>();
        EXPECT_TRUE(client->Connect(server_.Port(), from));
        EXPECT_TRUE(
            client->Send("LOGIN:" + user + ":" + WireClient::Rot13(password) + ":font:5345"));
        return client;
    }

    TestServer server_;
};

TEST_F(RateLimitTest, AGuesserIsAnsweredLateWhileOthersAreAnsweredAtOnce) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Attempt("127.0.0.2", "alice", "guess")->Next(), "ERROR:CV5");
    }
    // Past the allowance: the answer to the next guess is held back.
    auto late = Attempt("127.0.0.2", "alice", "guess");

    // Bob, from elsewhere, signs in meanwhile without waiting.
    auto bob = Attempt("127.0.0.3", "bob", "bob-pw");
    EXPECT_EQ(bob->Next(), "BUDDIES:*|");
    EXPECT_EQ(late->Next(0ms), std::nullopt) << "the guess was answered at once";

    // Still the protocol's own answer, only later.
    EXPECT_EQ(late->Next(10s), "ERROR:CV5");
    EXPECT_TRUE(late->WaitClosed());

    // The same address trying another account waits too; alice herself, from her own address,
    // waits for her account's sake but gets in, which lifts the account's wait.
    auto other = Attempt("127.0.0.2", "bob", "guess");
    auto alice = Attempt("127.0.0.4", "alice", "alice-pw");
    EXPECT_EQ(other->Next(0ms), std::nullopt);
    EXPECT_EQ(alice->NextStartingWith("BLOCKS:", 10s), "BLOCKS:0");
    EXPECT_EQ(other->Next(10s), "ERROR:CV5");
    auto next = Attempt("127.0.0.5", "alice", "guess");
    EXPECT_EQ(next->Next(), "ERROR:CV5");
}

TEST_F(RateLimitTest, CommandsSentBehindAHeldSignInAreKept) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Attempt("127.0.0.6", "alice", "guess")->Next(), "ERROR:CV5");
    }
    auto alice = Attempt("127.0.0.6", "alice", "alice-pw");
    ASSERT_TRUE(alice->Send("ADD:bob"));
    EXPECT_EQ(alice->Next(10s), "BUDDIES:*|");
    EXPECT_EQ(alice->Next(), "BLOCKS:0");
    EXPECT_EQ(alice->Next(), "ADDED:bob:F:bob@example.org");
}

TEST_F(RateLimitTest, RegistrationsFromOneAddressAreAnsweredLaterButStillAnswered) {
    // SetUp registered two from 127.0.0.1: that address has used its allowance.
    WireClient slow;
    ASSERT_TRUE(slow.Connect(server_.Port()));
    ASSERT_TRUE(slow.SendRaw(
        WireClient::Base64("REGISTER:carol:" + WireClient::Rot13("pw") + ":carol@example.org") +
        "\r\n"));
    // Another address registers at once meanwhile.
    WireClient other;
    ASSERT_TRUE(other.Connect(server_.Port(), "127.0.0.7"));
    ASSERT_TRUE(other.SendRaw(
        WireClient::Base64("REGISTER:dave:" + WireClient::Rot13("pw") + ":dave@example.org") +
        "\r\n"));
    EXPECT_EQ(other.Next(), "OK");
    EXPECT_EQ(slow.Next(0ms), std::nullopt);
    EXPECT_EQ(slow.Next(10s), "OK");
}

} // namespace
} // namespace corvidserver::test
