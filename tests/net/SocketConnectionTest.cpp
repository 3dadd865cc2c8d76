// The connection over real loopback sockets: connect, send, receive, the reader thread,
// delivery on the user-interface thread and every way a connection ends.
#include "EventLog.h"
#include "LoopbackServer.h"

#include "core/LoopDispatcher.h"
#include "net/CHomeSocket.h"
#include "net/CMsnNsSocket.h"
#include "net/CMsnSbSocket.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::EventLog;
using test::LoopbackServer;

class FakeHomeClient : public HomeSocketClient {
  public:
    explicit FakeHomeClient(EventLog& log) : log_(log) {}
    std::function<void(const std::string&)> afterFrame; // runs on the UI thread
    std::function<void()> afterLost;                    // runs on the reader thread

    void OnFrame(const std::string& unit) override {
        log_.Add("F:" + unit);
        if (afterFrame)
            afterFrame(unit);
    }
    void OnConnectionLost() override {
        log_.Add("LOST");
        if (afterLost)
            afterLost();
    }

  private:
    EventLog& log_;
};

class FakeMsnClient : public MsnSocketClient {
  public:
    explicit FakeMsnClient(EventLog& log) : log_(log) {}
    void OnCommand(const std::string& line) override { log_.Add("C:" + line); }
    void OnMessage(const std::string& unit) override { log_.Add("M:" + unit); }
    void OnConnectionLost() override { log_.Add("LOST"); }

  private:
    EventLog& log_;
};

TEST(SocketConnectionTest, ConnectSendReceiveClose) {
    LoopDispatcher loop;
    LoopbackServer server;
    CSocketConnection connection(loop);
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.Accept());
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_FALSE(connection.IsReaderRunning());
    EXPECT_FALSE(connection.Connect("127.0.0.1", server.Port())) << "already open";

    EXPECT_EQ(connection.Send("LOGIN\r\n\0", 8), 8);
    EXPECT_EQ(server.Receive(8), std::string("LOGIN\r\n\0", 8));

    char buffer[16];
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer, 50), 0) << "no data yet";
    ASSERT_TRUE(server.Send("hello"));
    ASSERT_EQ(connection.Receive(buffer, 3, 5000), 3);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    ASSERT_EQ(connection.Receive(buffer, sizeof buffer, 5000), 2);
    EXPECT_EQ(std::string(buffer, 2), "lo");

    std::string local;
    ASSERT_TRUE(connection.LocalAddress(local));
    EXPECT_EQ(local, "127.0.0.1");

    connection.Close();
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_TRUE(server.PeerClosed());
    EXPECT_EQ(connection.Send("x", 1), 0);
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer, 10), -1);
}

TEST(SocketConnectionTest, ReceiveReportsPeerClose) {
    LoopDispatcher loop;
    LoopbackServer server;
    CSocketConnection connection(loop);
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.Accept());
    server.CloseClient();
    char buffer[8];
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer, 5000), -1);
    EXPECT_TRUE(connection.IsOpen()) << "stays open until the client closes it";
}

TEST(SocketConnectionTest, ConnectByNameAndPortText) {
    LoopDispatcher loop;
    LoopbackServer server;
    CSocketConnection connection(loop);
    ASSERT_TRUE(connection.Connect("localhost", std::to_string(server.Port())));
    EXPECT_TRUE(server.Accept());
    EXPECT_TRUE(connection.IsOpen());
}

TEST(SocketConnectionTest, ConnectFailuresLeaveItClosed) {
    LoopDispatcher loop;
    const std::uint16_t unused = LoopbackServer::UnusedPort();
    ASSERT_NE(unused, 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"127.0.0.1", std::to_string(unused)}, // nothing listens
        {"127.0.0.1", "port"},
        {"127.0.0.1", "0"},
        {"127.0.0.1", "65536"},
        {"127.0.0.1", ""},
        {"", "2002"},
    };
    for (const auto& [host, port] : cases) {
        CSocketConnection connection(loop);
        EXPECT_FALSE(connection.Connect(host, std::string_view(port))) << host << ":" << port;
        EXPECT_FALSE(connection.IsOpen());
        EXPECT_FALSE(connection.StartReader());
        EXPECT_EQ(connection.Send("x", 1), 0);
    }
}

TEST(SocketConnectionTest, SendWithNothingToSendOrNotOpenReturnsZero) {
    LoopDispatcher loop;
    CSocketConnection never(loop);
    EXPECT_EQ(never.Send("abc", 3), 0);
    never.Close(); // closing a connection that never opened is harmless
    EXPECT_EQ(never.Send("abc", 3), 0);

    LoopbackServer server;
    CSocketConnection open(loop);
    ASSERT_TRUE(open.Connect("127.0.0.1", server.Port()));
    EXPECT_EQ(open.Send("", 0), 0);
    EXPECT_EQ(open.Send(nullptr, 5), 0);
}

TEST(SocketConnectionTest, ReconnectsAfterClose) {
    LoopDispatcher loop;
    EventLog log(loop);
    FakeHomeClient client(log);
    CHomeSocket socket(loop);
    socket.SetClient(&client);
    {
        LoopbackServer first;
        ASSERT_TRUE(socket.Connect("127.0.0.1", first.Port()));
        ASSERT_TRUE(socket.StartReader());
        socket.Close();
    }
    LoopbackServer second;
    ASSERT_TRUE(socket.Connect("127.0.0.1", second.Port()));
    ASSERT_TRUE(socket.StartReader());
    ASSERT_TRUE(second.Accept());
    ASSERT_TRUE(second.Send("QQ==\r\n"));
    ASSERT_TRUE(log.WaitForSize(1));
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"F:QQ="});
}

// The receive buffer of a server that reads nothing in the tests below: small, so that the
// sender's own buffer is what fills up.
constexpr int kSmallReceiveBuffer = 16 * 1024;

// More bytes than the system holds for a peer that reads nothing: the sending side's buffer
// grows to at most the last tcp_wmem figure, the receiving side holds kSmallReceiveBuffer
// (doubled by the system), and a mebibyte on top stays queued in the connection.
std::size_t MoreThanTheSystemHolds() {
    std::ifstream sizes("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t least = 0, initial = 0, most = 0;
    if (!(sizes >> least >> initial >> most))
        most = std::size_t{16} << 20;
    return most + 2 * kSmallReceiveBuffer + (std::size_t{1} << 20);
}

class HomeSocketTest : public ::testing::Test {
  protected:
    void Open() {
        socket.SetClient(&client);
        ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(server.Accept());
        ASSERT_TRUE(socket.StartReader());
        EXPECT_TRUE(socket.IsReaderRunning());
        EXPECT_FALSE(socket.StartReader()) << "one reader per connection";
    }

    // Queues more than the system holds while the peer reads nothing, so that the writer is
    // stuck and the rest waits in the queue. Every send returns what it queued.
    void FillWhileThePeerReadsNothing() {
        const std::size_t total = MoreThanTheSystemHolds();
        socket.SetQueueLimit(2 * total);
        const std::string block(64 * 1024, 'x');
        for (std::size_t queued = 0; queued < total; queued += block.size())
            ASSERT_EQ(socket.SendBytes(block), static_cast<int>(block.size()));
    }

    LoopDispatcher loop; // first in, last out: it outlives the socket
    EventLog log{loop};
    FakeHomeClient client{log};
    LoopbackServer server{kSmallReceiveBuffer};
    CHomeSocket socket{loop};
};

TEST_F(HomeSocketTest, UnitsArriveOnUiThreadInOrder) {
    Open();
    std::vector<std::string> expected;
    std::string stream;
    for (int i = 0; i < 300; ++i) {
        std::string text = "SU1fSU46" + std::to_string(i);
        stream += text + "="; // a write may end anywhere without changing the units
        expected.push_back("F:" + text + "=");
    }
    // Odd write sizes, so that frames straddle reads.
    for (std::size_t at = 0; at < stream.size(); at += 97)
        ASSERT_TRUE(server.Send(std::string_view(stream).substr(at, 97)));
    ASSERT_TRUE(log.WaitForSize(expected.size()));
    EXPECT_EQ(log.Entries(), expected);
    for (bool onUi : log.OnUiThread())
        EXPECT_TRUE(onUi);
}

TEST_F(HomeSocketTest, PeerCloseReportsLostOnReaderThread) {
    Open();
    ASSERT_TRUE(server.Send("RU5E=\r\n"));
    ASSERT_TRUE(log.WaitForSize(1));
    server.CloseClient();
    ASSERT_TRUE(log.WaitForSize(2));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"F:RU5E=", "LOST"}));
    EXPECT_FALSE(log.OnUiThread()[1]);
    EXPECT_TRUE(socket.IsOpen()) << "marked open until the client closes it";
    EXPECT_EQ(socket.SendBytes("IM:bob:f:late\r\n"), -1) << "a lost connection queues nothing";
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.IsReaderRunning());
    EXPECT_EQ(log.Size(), 2u);
}

TEST_F(HomeSocketTest, CloseWhileReaderWaitsRaisesNoEvent) {
    Open();
    std::this_thread::sleep_for(150ms); // the reader is in its 100 ms wait
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.IsReaderRunning());
    EXPECT_TRUE(server.PeerClosed());
    loop.invoke([] {}); // anything queued has run by now
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(HomeSocketTest, CloseFromHandlerOnUiStackDoesNotDeadlock) {
    // A handler that closes its own connection (as a sign-out from a nested loop does)
    // while the reader waits for that very handler.
    client.afterFrame = [&](const std::string&) { socket.Close(); };
    Open();
    ASSERT_TRUE(server.Send("QQ==\r\nQg==\r\nQw==\r\n"));
    ASSERT_TRUE(log.WaitForSize(1));
    ASSERT_TRUE(test::WaitUntil([&] { return !socket.IsOpen(); }));
    EXPECT_TRUE(server.PeerClosed());
    loop.invoke([] {});
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"F:QQ="}) << "no unit after Close, no LOST";
}

TEST_F(HomeSocketTest, CloseReleasesReaderWaitingForBusyUiThread) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inHandler = false;
    bool release = false;
    client.afterFrame = [&](const std::string&) {
        std::unique_lock lock(mutex);
        inHandler = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    Open();
    ASSERT_TRUE(server.Send("QQ==\r\nQg==\r\n"));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return inHandler; }));
    }
    // The user-interface thread is busy and the reader waits for it: Close must not.
    socket.Close();
    EXPECT_FALSE(socket.IsReaderRunning());
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    loop.invoke([] {});
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"F:QQ="});
}

TEST_F(HomeSocketTest, CloseOnReaderThreadDoesNotWaitForItself) {
    client.afterLost = [&] {
        socket.Close();
        log.Add("CLOSED");
    };
    Open();
    server.CloseClient();
    ASSERT_TRUE(log.WaitForSize(2));
    socket.Close(); // the user-interface thread's close then joins the finished reader
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.IsReaderRunning());
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"LOST", "CLOSED"}));
}

TEST_F(HomeSocketTest, SendToPeerThatStoppedReadingReturnsAtOnce) {
    Open();
    // The whole fill and the send after it run on this thread while the peer reads nothing:
    // each call returns with its bytes queued instead of waiting for the peer.
    FillWhileThePeerReadsNothing();
    EXPECT_EQ(socket.SendBytes("IM:bob:f:hello\r\n"), 16);
    EXPECT_GT(socket.QueuedBytes(), 0u) << "the peer has not taken it, yet the send returned";
    EXPECT_EQ(log.Size(), 0u) << "not lost before the send limit (8 s)";
}

TEST_F(HomeSocketTest, PeerThatStopsReadingIsLostAfterTheSendLimit) {
    Open();
    socket.SetSendLimit(300ms);
    FillWhileThePeerReadsNothing();
    ASSERT_TRUE(log.WaitForSize(1));
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"LOST"}) << "the connection counts as lost";
    EXPECT_FALSE(log.OnUiThread()[0]) << "reported by the reader, as any other loss";
    EXPECT_EQ(socket.SendBytes("IM:bob:f:hello\r\n"), -1) << "later sends fail";
    EXPECT_EQ(socket.QueuedBytes(), 0u) << "what waited is dropped";
    socket.Close(); // the reader and writer are gone after this: the log is final
    EXPECT_EQ(log.Size(), 1u) << "reported once";
}

TEST_F(HomeSocketTest, QueueOverItsLimitCountsAsLost) {
    Open();
    socket.SetQueueLimit(256 * 1024);
    const std::string block(64 * 1024, 'x');
    // The system takes what it holds, then the queue fills to its limit.
    const std::size_t most = MoreThanTheSystemHolds() / block.size() + 8;
    int result = static_cast<int>(block.size());
    for (std::size_t i = 0; i < most && result == static_cast<int>(block.size()); ++i)
        result = socket.SendBytes(block);
    EXPECT_EQ(result, -1) << "the send past the limit is refused";
    ASSERT_TRUE(log.WaitForSize(1));
    EXPECT_EQ(socket.SendBytes("x"), -1);
    socket.Close();
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"LOST"});
}

TEST_F(HomeSocketTest, CloseWithAFullQueueReturnsAndReportsNoLoss) {
    Open();
    FillWhileThePeerReadsNothing();
    ASSERT_GT(socket.QueuedBytes(), 0u);
    socket.Close(); // the writer is stuck on the peer: Close must not wait for it
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.IsReaderRunning());
    EXPECT_EQ(socket.QueuedBytes(), 0u) << "what waited is dropped";
    EXPECT_EQ(socket.SendBytes("x"), 0) << "a closed connection queues nothing";
    EXPECT_TRUE(server.PeerClosed());
    loop.invoke([] {});
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(HomeSocketTest, CloseStillHandsOverWhatThePeerTakesAtOnce) {
    // A last command right before the close (as "OUT" before leaving a switchboard).
    Open();
    ASSERT_EQ(socket.SendBytes("OUT\r\n"), 5);
    socket.Close();
    EXPECT_EQ(server.Receive(5), "OUT\r\n");
    EXPECT_TRUE(server.PeerClosed());
}

TEST_F(HomeSocketTest, SendersOnTwoThreadsKeepOrderAndEachSendWhole) {
    Open();
    constexpr int kSends = 3000;
    // One line per send: its thread's letter, its number, then the letter again a number of
    // times that changes from line to line, so that a line cut by another thread's bytes
    // does not read back.
    auto line = [](char who, int n) {
        return std::string(1, who) + std::to_string(n) + ":" + std::string(n % 61, who) + "\n";
    };
    std::size_t total = 0;
    for (char who : {'a', 'b'})
        for (int n = 0; n < kSends; ++n)
            total += line(who, n).size();
    std::vector<std::thread> senders;
    for (char who : {'a', 'b'})
        senders.emplace_back([&, who] {
            for (int n = 0; n < kSends; ++n)
                ASSERT_GT(socket.SendBytes(line(who, n)), 0);
        });
    const std::string got = server.Receive(total, 30s);
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_EQ(got.size(), total);

    std::map<char, int> next{{'a', 0}, {'b', 0}};
    std::istringstream lines(got);
    std::string text;
    while (std::getline(lines, text)) {
        ASSERT_FALSE(text.empty());
        const char who = text[0];
        ASSERT_TRUE(next.count(who)) << text;
        ASSERT_EQ(text + "\n", line(who, next[who])) << "out of order or cut";
        ++next[who];
    }
    EXPECT_EQ(next['a'], kSends);
    EXPECT_EQ(next['b'], kSends);
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(HomeSocketTest, SendWhileReaderRuns) {
    client.afterFrame = [&](const std::string& unit) { socket.SendBytes("ACK " + unit + "\r\n"); };
    Open();
    ASSERT_TRUE(server.Send("QQ=\r\nQg=\r\n"));
    const std::string expected = "ACK QQ=\r\nACK Qg=\r\n";
    EXPECT_EQ(server.Receive(expected.size()), expected);
}

TEST(HomeSocketStressTest, CloseAtAnyMomentOfTrafficNeverReportsLoss) {
    LoopDispatcher loop;
    EventLog log(loop);
    FakeHomeClient client(log);
    for (int round = 0; round < 40; ++round) {
        LoopbackServer server;
        CHomeSocket socket(loop);
        socket.SetClient(&client);
        ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(server.Accept());
        ASSERT_TRUE(socket.StartReader());
        std::string burst;
        for (int i = 0; i < 50; ++i)
            burst += "QQ==\r\n";
        ASSERT_TRUE(server.Send(burst));
        std::this_thread::sleep_for(std::chrono::microseconds(round * 50));
        // Half the rounds close from the user-interface thread, half from another thread.
        if (round % 2) {
            loop.invoke([&] { socket.Close(); });
        } else {
            socket.Close();
            // Close does not wait for a handler already running on the user-interface
            // thread; the socket it uses goes only after it.
            loop.invoke([] {});
        }
        EXPECT_FALSE(socket.IsOpen());
    }
    loop.invoke([] {});
    for (const std::string& entry : log.Entries())
        ASSERT_EQ(entry, "F:QQ=");
}

template <typename Socket> void CheckMsnSocket() {
    LoopDispatcher loop;
    EventLog log(loop);
    FakeMsnClient client(log);
    LoopbackServer server;
    Socket socket(loop);
    socket.SetClient(&client);
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(socket.StartReader());

    ASSERT_TRUE(server.Send("VER 1 MSNP9 CVR0\r\nMSG a@b.c Al 11\r\nhello"));
    ASSERT_TRUE(log.WaitForSize(1));
    std::this_thread::sleep_for(150ms); // the payload is incomplete: nothing more yet
    EXPECT_EQ(log.Size(), 1u);
    // The payload holds a zero byte; the empty line after it is dropped.
    ASSERT_TRUE(server.Send(std::string(" w\0rld", 6) + "\r\n\r\nBYE a@b.c\r\n"));
    ASSERT_TRUE(log.WaitForSize(3));
    server.CloseClient();
    ASSERT_TRUE(log.WaitForSize(4));
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"C:VER 1 MSNP9 CVR0", "M:MSG a@b.c Al 11\r\nhello w",
                                        "C:BYE a@b.c", "LOST"}));
    EXPECT_EQ(log.OnUiThread(), (std::vector<bool>{true, true, true, false}));
}

TEST(MsnSocketTest, NotificationConnectionHandsOverLinesAndMessages) {
    CheckMsnSocket<CMsnNsSocket>();
}

TEST(MsnSocketTest, SwitchboardConnectionHandsOverLinesAndMessages) {
    CheckMsnSocket<CMsnSbSocket>();
}

} // namespace
} // namespace corvid
