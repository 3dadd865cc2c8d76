#include "Options.h"
#include "RedisCluster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace corvidserver {
namespace {

TEST(OptionsTest, ParsesEveryOption) {
    ServerConfig config;
    bool help = false;
    std::string error;
    ASSERT_TRUE(Options::Parse({"--listen", "0.0.0.0:4000", "--db", "/tmp/x.db", "--idle-timeout",
                                "90", "--flood", "50", "--kdf-iterations", "200000",
                                "--signin-free", "4", "--register-free", "6", "--attempt-wait",
                                "500", "--attempt-max-wait", "9000", "--quiet"},
                               config, help, error))
        << error;
    EXPECT_FALSE(help);
    EXPECT_EQ(config.host, "0.0.0.0");
    EXPECT_EQ(config.port, 4000);
    EXPECT_EQ(config.dbPath, "/tmp/x.db");
    EXPECT_EQ(config.idleSeconds, 90);
    EXPECT_EQ(config.floodPerSecond, 50);
    EXPECT_EQ(config.kdfIterations, 200000);
    EXPECT_EQ(config.signInFree, 4);
    EXPECT_EQ(config.registerFree, 6);
    EXPECT_EQ(config.attemptWaitMs, 500);
    EXPECT_EQ(config.attemptMaxWaitMs, 9000);
    EXPECT_FALSE(config.log);

    ASSERT_TRUE(Options::Parse(
        {"--tls-cert", "c.pem", "--tls-key", "k.pem", "--tls-listen", "0.0.0.0:4443"}, config, help,
        error))
        << error;
    EXPECT_EQ(config.tlsCert, "c.pem");
    EXPECT_EQ(config.tlsKey, "k.pem");
    EXPECT_EQ(config.tlsHost, "0.0.0.0");
    EXPECT_EQ(config.tlsPort, 4443);

    ASSERT_TRUE(Options::Parse({"--listen", "[::1]:0", "--db", "d"}, config, help, error));
    EXPECT_EQ(config.host, "::1");
    EXPECT_EQ(config.port, 0);
}

TEST(OptionsTest, WebSideAddressOffAndBanners) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool enabled;
        bool given;
        std::string host;
        uint16_t port;
    };
    const Case cases[] = {
        {{}, true, true, false, "127.0.0.1", 8080}, // the client's built-in site address
        {{"--web", "0.0.0.0:8081"}, true, true, true, "0.0.0.0", 8081},
        {{"--web", "[::1]:0"}, true, true, true, "::1", 0},
        {{"--web", "off"}, true, false, false, "127.0.0.1", 8080},
        {{"--web", "off", "--web", "127.0.0.1:9000"}, true, true, true, "127.0.0.1", 9000},
        {{"--web", "8080"}, false, true, false, "", 0},
        {{"--web", "on"}, false, true, false, "", 0},
        {{"--web"}, false, true, false, "", 0},
        {{"--banners", ""}, false, true, false, "", 0},
    };
    for (const Case& c : cases) {
        ServerConfig config;
        bool help = false;
        std::string error;
        const std::string name = c.args.empty() ? "(none)" : c.args.back();
        ASSERT_EQ(Options::Parse(c.args, config, help, error), c.ok) << name;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << name;
            continue;
        }
        EXPECT_EQ(config.web.enabled, c.enabled) << name;
        EXPECT_EQ(config.web.addressGiven, c.given) << name;
        EXPECT_EQ(config.web.host, c.host) << name;
        EXPECT_EQ(config.web.port, c.port) << name;
    }
    ServerConfig config;
    bool help = false;
    std::string error;
    ASSERT_TRUE(Options::Parse({"--banners", "/srv/banners"}, config, help, error));
    EXPECT_EQ(config.web.bannersDir, "/srv/banners");
}

TEST(OptionsTest, RefusesBadValuesAndUnknownOptions) {
    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:70000"},
        {"--listen", ":2002"},
        {"--idle-timeout", "0"},
        {"--idle-timeout", "5s"},
        {"--flood", "-1"},
        {"--kdf-iterations", "10"},
        {"--signin-free", "-1"},
        {"--attempt-max-wait", "30000"},
        {"--tls-cert", "c.pem"},
        {"--tls-key", "k.pem", "--tls-listen", "1.2.3.4"},
        {"--db"},
        {"--db", ""},
        {"--verbose"},
    };
    for (const auto& args : bad) {
        ServerConfig config;
        bool help = false;
        std::string error;
        EXPECT_FALSE(Options::Parse(args, config, help, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

// Puts the environment back so that later tests see the one they started with.
class SavedEnv {
  public:
    SavedEnv() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SavedEnv() {
        for (const auto& [name, value] : saved_) {
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
    }

  private:
    static constexpr const char* kNames[] = {"CORVID_HOME", "XDG_DATA_HOME", "HOME"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(OptionsTest, DefaultsFollowCorvidHomeThenXdgDataHome) {
    SavedEnv saved;
    ::setenv("CORVID_HOME", "/srv/corvid", 1);
    EXPECT_EQ(Options::DefaultDbPath(), "/srv/corvid/data/corvid-server.db");
    ::unsetenv("CORVID_HOME");
    ::setenv("XDG_DATA_HOME", "/home/u/.data", 1);
    EXPECT_EQ(Options::DefaultDbPath(), "/home/u/.data/corvid/data/corvid-server.db");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(Options::DefaultDbPath(), "/home/u/.local/share/corvid/data/corvid-server.db");

    ServerConfig config;
    bool help = false;
    std::string error;
    ASSERT_TRUE(Options::Parse({}, config, help, error));
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, 2002);
    EXPECT_EQ(config.idleSeconds, 60);
    EXPECT_EQ(config.floodPerSecond, 50);
    EXPECT_EQ(config.dbPath, "/home/u/.local/share/corvid/data/corvid-server.db");
}

} // namespace
} // namespace corvidserver

namespace corvidserver {
namespace {

TEST(OptionsTest, RedisAddressAndNodeName) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string host;
        uint16_t port;
    };
    const Case cases[] = {
        {{"--redis", "127.0.0.1:6379"}, true, "127.0.0.1", 6379},
        {{"--redis", "redis://cache.example:7000"}, true, "cache.example", 7000},
        {{"--redis", "redis://[::1]:6380/"}, true, "::1", 6380},
        {{"--redis", "10.0.0.1:6379", "--node", "east-1"}, true, "10.0.0.1", 6379},
        {{"--redis", "127.0.0.1"}, false, "", 0},
        {{"--redis", "127.0.0.1:0"}, false, "", 0},
        {{"--redis", "127.0.0.1:65536"}, false, "", 0},
        {{"--redis", "http://127.0.0.1:6379"}, false, "", 0},
        {{"--redis", "127.0.0.1:6379", "--node", "has space"}, false, "", 0},
        {{"--redis", "127.0.0.1:6379", "--node", ""}, false, "", 0},
        {{"--node", "alone"}, false, "", 0}, // a name without a cluster
    };
    for (const auto& c : cases) {
        ServerConfig config;
        bool help = false;
        std::string error;
        bool ok = Options::Parse(c.args, config, help, error);
        EXPECT_EQ(ok, c.ok) << c.args[1] << " " << error;
        if (ok) {
            RedisAddress address;
            ASSERT_TRUE(RedisAddress::Parse(config.redis, address));
            EXPECT_EQ(address.host, c.host);
            EXPECT_EQ(address.port, c.port);
        }
    }
    ServerConfig config;
    bool help = false;
    std::string error;
    ASSERT_TRUE(Options::Parse({"--redis", "h:1", "--node", "east-1"}, config, help, error));
    EXPECT_EQ(config.node, "east-1");
    ServerConfig single;
    ASSERT_TRUE(Options::Parse({}, single, help, error));
    EXPECT_TRUE(single.redis.empty()); // one node, as before
}

} // namespace
} // namespace corvidserver
