// Connecting without freezing: any address family, a time limit, and cancellation.
#include "LoopbackServer.h"

#include "core/LoopDispatcher.h"
#include "net/CSocketConnection.h"
#include "net/TcpDialer.h"
#include "support/StuckListener.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::StuckListener;

// A listener on ::1, or -1 where the machine has no IPv6 loopback.
int ListenIPv6(std::uint16_t& port) {
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(address.sin6_port);
    return fd;
}

TEST(TcpDialerTest, ReachesLiteralAndNamedAddresses) {
    LoopbackServer server;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        int fd = DialTcp(host, server.Port());
        EXPECT_GE(fd, 0) << host;
        if (fd >= 0)
            close(fd);
    }
    EXPECT_EQ(DialTcp("127.0.0.1", LoopbackServer::UnusedPort()), -1) << "refused";
    EXPECT_EQ(DialTcp("", server.Port()), -1);
    EXPECT_EQ(DialTcp("127.0.0.1", 0), -1);
    EXPECT_EQ(DialTcp("no-such-host.invalid", server.Port(), DialLimits{2000ms}), -1);
}

// Every connection the client makes notices a dead path within seconds, not the system's
// quarter of an hour: a time-out for unacknowledged data and keep-alive probes when idle.
TEST(TcpDialerTest, ConnectedSocketsCarryTheLivenessOptions) {
    LoopbackServer server;
    const int fd = DialTcp("127.0.0.1", server.Port());
    ASSERT_GE(fd, 0);
    struct Option {
        const char* name;
        int level;
        int option;
        int expected;
    };
    const Option options[] = {
        {"TCP_USER_TIMEOUT", IPPROTO_TCP, TCP_USER_TIMEOUT,
         static_cast<int>(TcpLiveness::kUserTimeout.count())},
        {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, 1},
        {"TCP_KEEPIDLE", IPPROTO_TCP, TCP_KEEPIDLE,
         static_cast<int>(TcpLiveness::kKeepIdle.count())},
        {"TCP_KEEPINTVL", IPPROTO_TCP, TCP_KEEPINTVL,
         static_cast<int>(TcpLiveness::kKeepInterval.count())},
        {"TCP_KEEPCNT", IPPROTO_TCP, TCP_KEEPCNT, TcpLiveness::kKeepCount},
    };
    for (const Option& option : options) {
        int value = -1;
        socklen_t size = sizeof value;
        ASSERT_EQ(getsockopt(fd, option.level, option.option, &value, &size), 0) << option.name;
        EXPECT_EQ(value, option.expected) << option.name;
    }
    close(fd);
}

TEST(TcpDialerTest, FailureSaysWhyInPlainWords) {
    LoopbackServer server;
    std::string why;
    EXPECT_EQ(DialTcp("127.0.0.1", LoopbackServer::UnusedPort(), {}, &why), -1);
    EXPECT_EQ(why, "Connection refused");
    // The resolver's own words, not an errno that belongs to something else.
    why.clear();
    EXPECT_EQ(DialTcp("no-such-host.invalid", server.Port(), DialLimits{5000ms}, &why), -1);
    EXPECT_FALSE(why.empty());
    EXPECT_NE(why, "Success");
    EXPECT_NE(why, "Connection refused");
    EXPECT_EQ(DialTcp("", server.Port(), {}, &why), -1);
    EXPECT_EQ(why, "no host name");
    EXPECT_EQ(DialTcp("127.0.0.1", 0, {}, &why), -1);
    EXPECT_EQ(why, "no valid port");

    LoopDispatcher loop;
    CSocketConnection connection(loop);
    EXPECT_FALSE(connection.Connect("127.0.0.1", std::to_string(LoopbackServer::UnusedPort())));
    EXPECT_EQ(connection.ConnectFailure(), "Connection refused");
    EXPECT_TRUE(connection.Connect("127.0.0.1", server.Port()));
    EXPECT_EQ(connection.ConnectFailure(), "");
}

TEST(TcpDialerTest, ReachesIPv6WithAndWithoutBrackets) {
    std::uint16_t port = 0;
    int listener = ListenIPv6(port);
    if (listener < 0)
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    for (const char* host : {"::1", "[::1]"}) {
        int fd = DialTcp(host, port);
        EXPECT_GE(fd, 0) << host;
        if (fd >= 0)
            close(fd);
    }
    // The connection reports the IPv6 address it uses.
    LoopDispatcher loop;
    CSocketConnection connection(loop);
    ASSERT_TRUE(connection.Connect("[::1]", port));
    std::string local;
    ASSERT_TRUE(connection.LocalAddress(local));
    EXPECT_EQ(local, "::1");
    close(listener);
}

TEST(TcpDialerTest, ServerThatNeverAnswersEndsAtTheLimitOrOnCancel) {
    StuckListener stuck;
    ASSERT_TRUE(stuck.Stuck());
    EXPECT_EQ(DialTcp("127.0.0.1", stuck.Port(), DialLimits{300ms}), -1);

    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    EXPECT_EQ(DialTcp("127.0.0.1", stuck.Port(), DialLimits{std::chrono::minutes(10), &cancel}),
              -1);
    canceller.join();
}

TEST(TcpDialerTest, CloseEndsABlockingConnect) {
    StuckListener stuck;
    ASSERT_TRUE(stuck.Stuck());
    LoopDispatcher loop;
    CSocketConnection connection(loop);
    connection.SetConnectLimit(std::chrono::minutes(10));
    std::atomic<bool> connected{true};
    std::thread dialer([&] { connected = connection.Connect("127.0.0.1", stuck.Port()); });
    std::this_thread::sleep_for(100ms);
    connection.Close();
    dialer.join();
    EXPECT_FALSE(connected.load());
    EXPECT_FALSE(connection.IsOpen());
}

TEST(TcpDialerTest, OwnersCancelFlagSetBeforeTheConnectWins) {
    LoopbackServer server;
    LoopDispatcher loop;
    CSocketConnection connection(loop);
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(connection.Connect("127.0.0.1", server.Port(), &cancel));
    EXPECT_FALSE(connection.IsOpen());
}

TEST(TcpDialerTest, ParsesPorts) {
    struct Case {
        const char* text;
        std::uint16_t port;
    };
    for (const Case& c : {Case{"2002", 2002}, Case{"65535", 65535}, Case{"0", 0}, Case{"65536", 0},
                          Case{"", 0}, Case{"20a", 0}, Case{"-1", 0}, Case{"123456", 0}})
        EXPECT_EQ(ParsePort(c.text), c.port) << c.text;
}

} // namespace
} // namespace corvid
