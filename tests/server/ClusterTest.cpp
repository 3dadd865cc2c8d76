// Two real corvid-server nodes linked through a throwaway Redis, sharing one database, with
// users on different nodes: presence, messages, blocks, sign-in elsewhere, meetings and offline
// delivery cross between them, and the users of a killed node read offline and sign in again.
#include "WireClient.h"
#include "support/PostgresProcess.h"
#include "support/RedisProcess.h"
#include "support/ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace corvidserver::test {
namespace {

using corvid::test::PostgresProcess;
using corvid::test::RedisProcess;
using corvid::test::ServerProcess;
using Client = std::unique_ptr<WireClient>;

// How the nodes' shared database is named, given a fresh folder of the test's own.
struct SharedDatabase {
    std::string name;
    std::function<std::string(const std::filesystem::path& folder)> make;
};

void PrintTo(const SharedDatabase& database, std::ostream* out) {
    *out << database.name;
}

std::string PrintDatabase(const ::testing::TestParamInfo<SharedDatabase>& info) {
    return info.param.name;
}

constexpr WireClient::Duration kLong{20000};

// PUBLISH of raw bytes on the test's Redis, as a broken or foreign node would send; returns how
// many listened, -1 on failure.
int PublishRaw(const std::string& channel, const std::string& bytes) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(RedisProcess::Shared().Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string command = "*3\r\n$7\r\nPUBLISH\r\n$" + std::to_string(channel.size()) + "\r\n" +
                          channel + "\r\n$" + std::to_string(bytes.size()) + "\r\n" + bytes +
                          "\r\n";
    char reply[64] = {};
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size()) &&
              read(fd, reply, sizeof reply - 1) > 0 && reply[0] == ':';
    if (fd >= 0) {
        close(fd);
    }
    return ok ? std::atoi(reply + 1) : -1;
} // liveness keys expire within three seconds

class ClusterTest : public ::testing::TestWithParam<SharedDatabase> {
  protected:
    void SetUp() override {
        RedisProcess& redis = RedisProcess::Shared();
        ASSERT_TRUE(redis.Running()) << redis.Failure();
        static int serial = 0;
        tag_ = std::to_string(++serial);
        char pattern[] = "/tmp/corvid-cluster-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        database_ = GetParam().make(folder_);
        ASSERT_FALSE(database_.empty());
        one_ = StartNode("one");
        two_ = StartNode("two");
    }

    void TearDown() override {
        one_.reset();
        two_.reset();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    std::unique_ptr<ServerProcess> StartNode(const std::string& name) {
        auto node = std::make_unique<ServerProcess>(
            database_,
            std::vector<std::string>{"--redis", RedisProcess::Shared().Address(), "--node",
                                     name + "-" + tag_, "--kdf-iterations", "10000", "--quiet"});
        EXPECT_TRUE(node->Running()) << name;
        return node;
    }

    static uint16_t PortOf(const ServerProcess& node) {
        return static_cast<uint16_t>(std::stoi(node.Port()));
    }

    // Names are new in each test: Redis outlives the test's nodes.
    std::string User(const std::string& name) const { return name + tag_; }
    std::string Email(const std::string& name) const { return User(name) + "@example.org"; }

    void Register(const std::string& name) {
        ASSERT_EQ(WireClient::Register(PortOf(*one_), User(name), "pw-" + name, Email(name)), "OK");
    }

    // Signed in, up to the lists; waiting messages follow.
    Client Login(const ServerProcess& node, const std::string& name) {
        auto client = std::make_unique<WireClient>();
        auto replies = client->Login(PortOf(node), User(name), "pw-" + name);
        EXPECT_FALSE(replies.empty());
        if (!replies.empty()) {
            EXPECT_EQ(replies.back().rfind("BLOCKS:", 0), 0u) << replies.back();
        }
        return client;
    }

    // Signed in, and the node has done all sign-in brings about.
    Client SignIn(const ServerProcess& node, const std::string& name) {
        Client client = Login(node, name);
        Barrier(*client);
        return client;
    }

    // Everything `client` sent before has been handled by its node.
    static void Barrier(WireClient& client) {
        ASSERT_TRUE(client.Send("REM:barrier"));
        ASSERT_EQ(client.NextStartingWith("REMED:"), "REMED:barrier");
    }

    std::string ImIn(const std::string& from, const std::string& text) const {
        return "IM_IN:" + User(from) + ":font:" + Email(from) + ":" + text;
    }

    std::string Update(const std::string& who, char letter) const {
        return "UPDATE_BUDDY:" + User(who) + ":" + Email(who) + ":" + letter;
    }

    void Im(WireClient& from, const std::string& to, const std::string& text) {
        ASSERT_TRUE(from.Send("IM:" + User(to) + ":font:" + text));
    }

    // `to`'s node listens on its channel once a message reached it through the cluster.
    void Linked(WireClient& from, const std::string& fromName, WireClient& to,
                const std::string& toName) {
        Im(from, toName, "ping");
        EXPECT_EQ(to.NextStartingWith("IM_IN:", kLong), ImIn(fromName, "ping"));
    }

    // amy signed in on the first node and bob on the second, a message through between them.
    void AmyAndBobOnTwoNodes(Client& amy, Client& bob) {
        ASSERT_NO_FATAL_FAILURE(Register("amy"));
        ASSERT_NO_FATAL_FAILURE(Register("bob"));
        amy = SignIn(*one_, "amy");
        bob = SignIn(*two_, "bob");
        Linked(*amy, "amy", *bob, "bob");
    }

    // amy lists bob, who is online.
    void AmyAddsBob(WireClient& amy) {
        ASSERT_TRUE(amy.Send("ADD:" + User("bob")));
        EXPECT_EQ(amy.NextStartingWith("ADDED:"), "ADDED:" + User("bob") + ":N:" + Email("bob"));
    }

    std::string tag_;
    std::filesystem::path folder_;
    std::string database_;
    std::unique_ptr<ServerProcess> one_, two_;
};

TEST_P(ClusterTest, PresenceCrossesBothWaysWithAppearOfflineAndBlocks) {
    Client amy, bob;
    ASSERT_NO_FATAL_FAILURE(AmyAndBobOnTwoNodes(amy, bob));
    Linked(*bob, "bob", *amy, "amy");

    ASSERT_NO_FATAL_FAILURE(AmyAddsBob(*amy));
    ASSERT_TRUE(bob->Send("ADD:" + User("amy")));
    EXPECT_EQ(bob->NextStartingWith("ADDED:"), "ADDED:" + User("amy") + ":N:" + Email("amy"));

    ASSERT_TRUE(bob->Send("STAT:A"));
    EXPECT_EQ(amy->NextStartingWith("UPDATE_BUDDY:", kLong), Update("bob", 'A'));
    ASSERT_TRUE(amy->Send("STAT:F")); // appears offline
    EXPECT_EQ(bob->NextStartingWith("UPDATE_BUDDY:", kLong), Update("amy", 'F'));
    ASSERT_TRUE(amy->Send("STAT:N"));
    EXPECT_EQ(bob->NextStartingWith("UPDATE_BUDDY:", kLong), Update("amy", 'N'));

    // A block makes the blocker look offline to the blocked, told at once and when asked.
    ASSERT_TRUE(amy->Send("ADDB:" + User("bob")));
    EXPECT_EQ(bob->NextStartingWith("UPDATE_BUDDY:", kLong), Update("amy", 'F'));
    ASSERT_TRUE(bob->Send("REM:" + User("amy")));
    ASSERT_TRUE(bob->Send("ADD:" + User("amy")));
    EXPECT_EQ(bob->NextStartingWith("ADDED:"), "ADDED:" + User("amy") + ":F:" + Email("amy"));
    ASSERT_TRUE(amy->Send("REMB:" + User("bob")));
    EXPECT_EQ(bob->NextStartingWith("UPDATE_BUDDY:", kLong), Update("amy", 'N'));

    bob->Close();
    EXPECT_EQ(amy->NextStartingWith("UPDATE_BUDDY:", kLong), Update("bob", 'F'));
}

TEST_P(ClusterTest, MessagesCrossWholeBothWaysAndBlocksRefuseThem) {
    Register("amy");
    Register("bob");
    Register("cat");
    Client amy = SignIn(*one_, "amy");
    Client cat = SignIn(*one_, "cat");
    Client bob = SignIn(*two_, "bob");
    Linked(*amy, "amy", *bob, "bob");
    Linked(*bob, "bob", *amy, "amy");

    std::string text;
    for (int i = 0; text.size() < 4096 - 10; ++i) {
        text += std::to_string(i) + ":";
    }
    Im(*amy, "bob", text);
    EXPECT_EQ(bob->NextStartingWith("IM_IN:", kLong), ImIn("amy", text));
    Im(*bob, "amy", text + "!");
    EXPECT_EQ(amy->NextStartingWith("IM_IN:", kLong), ImIn("bob", text + "!"));

    ASSERT_TRUE(bob->Send("ADDB:" + User("amy")));
    Barrier(*bob);
    Im(*amy, "bob", "refused");
    Barrier(*amy);
    // Node one sends in order: had the refused one crossed, it would come first.
    Im(*cat, "bob", "after");
    EXPECT_EQ(bob->NextStartingWith("IM_IN:", kLong), ImIn("cat", "after"));
}

TEST_P(ClusterTest, SignInOnTheOtherNodeEndsTheFirstSession) {
    Register("amy");
    Register("bob");
    Client amy = SignIn(*one_, "amy");
    Client first = SignIn(*two_, "bob");
    Linked(*amy, "amy", *first, "bob");

    Client second = SignIn(*one_, "bob");
    EXPECT_EQ(first->NextStartingWith("ERROR", kLong), "ERROR:CV4");
    EXPECT_TRUE(first->WaitClosed(kLong));
    Im(*amy, "bob", "to the new session");
    EXPECT_EQ(second->NextStartingWith("IM_IN:", kLong), ImIn("amy", "to the new session"));
}

TEST_P(ClusterTest, MeetingAnswersCrossOnlyForARequest) {
    Register("amy");
    Register("bob");
    Register("cat");
    Client amy = SignIn(*one_, "amy");
    Client bob = SignIn(*two_, "bob");
    Client cat = SignIn(*two_, "cat");
    Linked(*bob, "bob", *amy, "amy");
    Linked(*amy, "amy", *bob, "bob");

    ASSERT_TRUE(amy->Send("NMEETING:" + User("bob")));
    EXPECT_EQ(bob->NextStartingWith("NMEETING:", kLong), "NMEETING:" + User("amy"));
    ASSERT_TRUE(bob->Send("GOMEETING:" + User("amy")));
    auto go = amy->NextStartingWith("GOMEETING:", kLong);
    ASSERT_TRUE(go);
    EXPECT_EQ(go->rfind("GOMEETING:" + User("bob") + ":127.0.0.", 0), 0u) << *go;

    // Cat was asked nothing: the answer goes nowhere, and the message behind it arrives next.
    ASSERT_TRUE(cat->Send("GOMEETING:" + User("amy")));
    Im(*cat, "amy", "after");
    EXPECT_EQ(amy->Next(kLong), ImIn("cat", "after"));
    // Nor can bob answer the same request twice.
    ASSERT_TRUE(bob->Send("GOMEETING:" + User("amy")));
    Im(*bob, "amy", "again");
    EXPECT_EQ(amy->Next(kLong), ImIn("bob", "again"));
}

TEST_P(ClusterTest, MessagesForAnOfflineUserWaitForSignInOnAnyNode) {
    Register("amy");
    Register("bob");
    Client amy = SignIn(*one_, "amy");
    Im(*amy, "bob", "first");
    Im(*amy, "bob", "second");
    Barrier(*amy);

    Client bob = Login(*two_, "bob");
    EXPECT_EQ(bob->NextStartingWith("IM_IN:", kLong), ImIn("amy", "first"));
    EXPECT_EQ(bob->NextStartingWith("IM_IN:", kLong), ImIn("amy", "second"));
}

TEST_P(ClusterTest, UsersOfAKilledNodeReadOfflineAndGetTheirMessagesOnTheOther) {
    Client amy, bob;
    ASSERT_NO_FATAL_FAILURE(AmyAndBobOnTwoNodes(amy, bob));
    ASSERT_NO_FATAL_FAILURE(AmyAddsBob(*amy));

    two_->Kill();
    EXPECT_EQ(amy->NextStartingWith("UPDATE_BUDDY:", kLong), Update("bob", 'F'));
    Im(*amy, "bob", "while you were away");
    Barrier(*amy);

    Client again = Login(*one_, "bob");
    EXPECT_EQ(again->NextStartingWith("IM_IN:", kLong), ImIn("amy", "while you were away"));
    EXPECT_EQ(amy->NextStartingWith("UPDATE_BUDDY:", kLong), Update("bob", 'N'));
}

TEST_P(ClusterTest, WhatANodeCannotReadOnAChannelIsIgnored) {
    Client amy, bob;
    ASSERT_NO_FATAL_FAILURE(AmyAndBobOnTwoNodes(amy, bob));

    const std::string channel = "corvid:u:" + User("bob");
    EXPECT_EQ(PublishRaw(channel, "IM_IN:amy:font:x:forged"), 1);
    EXPECT_EQ(PublishRaw(channel, "corvid9I0:0:0:0:0:5:hello0:"), 1); // a version not known
    EXPECT_EQ(PublishRaw(channel, "corvid1I3:abc"), 1);               // cut short
    Im(*amy, "bob", "still here");
    EXPECT_EQ(bob->Next(kLong), ImIn("amy", "still here"));
}

TEST_P(ClusterTest, MessagesCrossAgainAfterRedisRestartsEmpty) {
    Client amy, bob;
    ASSERT_NO_FATAL_FAILURE(AmyAndBobOnTwoNodes(amy, bob));

    ASSERT_TRUE(RedisProcess::Shared().Restart()) << RedisProcess::Shared().Failure();
    // Sent while the nodes find Redis again: stored, or through, but never lost.
    Im(*amy, "bob", "across the restart");
    EXPECT_EQ(bob->NextStartingWith("IM_IN:", kLong), ImIn("amy", "across the restart"));
    Im(*bob, "amy", "and back");
    EXPECT_EQ(amy->NextStartingWith("IM_IN:", kLong), ImIn("bob", "and back"));
}

TEST_P(ClusterTest, AStoppedNodeSignsItsUsersOffAndExitsCleanly) {
    Client amy, bob;
    ASSERT_NO_FATAL_FAILURE(AmyAndBobOnTwoNodes(amy, bob));
    ASSERT_NO_FATAL_FAILURE(AmyAddsBob(*amy));

    EXPECT_EQ(two_->Terminate(), 0);
    EXPECT_TRUE(bob->WaitClosed(kLong));
    EXPECT_EQ(amy->NextStartingWith("UPDATE_BUDDY:", kLong), Update("bob", 'F'));
}

// Nodes on one machine may share an SQLite file; nodes on several share PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Shared, ClusterTest,
                         ::testing::Values(SharedDatabase{"SqliteFile",
                                                          [](const std::filesystem::path& folder) {
                                                              return (folder / "shared.db").string();
                                                          }},
                                           SharedDatabase{"Postgres",
                                                          [](const std::filesystem::path&) {
                                                              PostgresProcess& server =
                                                                  PostgresProcess::Shared();
                                                              std::string error = server.Failure();
                                                              std::string url;
                                                              if (server.Running())
                                                                  url = server.CreateDatabase(error);
                                                              EXPECT_FALSE(url.empty()) << error;
                                                              return url;
                                                          }}),
                         PrintDatabase);

} // namespace
} // namespace corvidserver::test
