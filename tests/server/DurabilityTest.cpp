// Contact and block changes and offline messages reach the database as they happen: the real
// server process is killed without warning and started again on the same database, on either
// engine.
#include "StoreEngines.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvidserver::test {
namespace {

using Strings = std::vector<std::string>;

// corvid-server as a child process; SIGKILL when it goes.
class ServerChild {
  public:
    explicit ServerChild(const std::string& db) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        std::vector<std::string> args = {CORVID_SERVER_PATH, "--listen", "127.0.0.1:0", "--db", db,
                                         "--kdf-iterations", "10000",    "--quiet"};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string line;
        char c = 0;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(out[0]);
        size_t colon = line.rfind(':');
        if (line.rfind("listening ", 0) == 0 && colon != std::string::npos) {
            port_ = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
        }
    }
    ~ServerChild() { Kill(); }

    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    uint16_t Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

class DurabilityTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvid-durable-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::string error;
        db_ = FreshDatabase(GetParam(), dir_ + "/server.db", error);
        ASSERT_FALSE(db_.empty()) << error;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Signs in, makes `changes`, waits for the server to have handled them, then kills it and
    // returns what the next sign-in on a fresh process lists.
    Strings ChangeKillAndSignInAgain(const Strings& changes) {
        Strings lists;
        {
            ServerChild server(db_);
            EXPECT_NE(server.Port(), 0);
            for (const char* name : {"alice", "bob", "carol"}) {
                WireClient::Register(server.Port(), name, std::string(name) + "-pw",
                                     std::string(name) + "@example.org");
            }
            WireClient alice;
            EXPECT_FALSE(alice.Login(server.Port(), "alice", "alice-pw").empty());
            for (const auto& change : changes) {
                EXPECT_TRUE(alice.Send(change));
            }
            EXPECT_TRUE(alice.Send("REM:barrier"));
            EXPECT_EQ(alice.NextStartingWith("REMED:barrier"), "REMED:barrier");
            server.Kill();
        }
        ServerChild again(db_);
        WireClient alice;
        return alice.Login(again.Port(), "alice", "alice-pw");
    }

    std::string dir_, db_;
};

INSTANTIATE_TEST_SUITE_P(Engines, DurabilityTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

TEST_P(DurabilityTest, ContactsAndBlocksSurviveSigkillBothWays) {
    EXPECT_EQ(ChangeKillAndSignInAgain({"ADD:bob", "ADD:carol", "ADDB:carol"}),
              (Strings{"BUDDIES:bob~bob@example.org~F*|carol~carol@example.org~F*|",
                       "BLOCKS:carol~B*|"}));
    EXPECT_EQ(ChangeKillAndSignInAgain({"REM:bob", "REMB:carol", "ADDB:bob"}),
              (Strings{"BUDDIES:carol~carol@example.org~F*|", "BLOCKS:bob~B*|"}));
}

TEST_P(DurabilityTest, OfflineMessagesSurviveSigkillAndComeOnce) {
    {
        ServerChild server(db_);
        ASSERT_NE(server.Port(), 0);
        for (const char* name : {"alice", "bob"}) {
            ASSERT_EQ(WireClient::Register(server.Port(), name, std::string(name) + "-pw",
                                           std::string(name) + "@example.org"),
                      "OK");
        }
        WireClient alice;
        ASSERT_FALSE(alice.Login(server.Port(), "alice", "alice-pw").empty());
        for (const char* text : {"IM:bob:f:first", "IM:bob:f:second: with colons"}) {
            EXPECT_TRUE(alice.Send(text));
        }
        EXPECT_TRUE(alice.Send("REM:barrier"));
        EXPECT_EQ(alice.NextStartingWith("REMED:barrier"), "REMED:barrier");
        server.Kill();
    }
    for (int signIn = 0; signIn < 2; ++signIn) {
        ServerChild again(db_);
        WireClient bob;
        EXPECT_EQ(bob.Login(again.Port(), "bob", "bob-pw"), (Strings{"BUDDIES:*|", "BLOCKS:0"}));
        if (signIn == 0) {
            EXPECT_EQ(bob.Next(), "IM_IN:alice:f:alice@example.org:first");
            EXPECT_EQ(bob.Next(), "IM_IN:alice:f:alice@example.org:second: with colons");
        }
        // Delivered means gone: nothing comes the second time.
        EXPECT_TRUE(bob.Send("REM:barrier"));
        EXPECT_EQ(bob.Next(), "REMED:barrier");
    }
}

} // namespace
} // namespace corvidserver::test
