// The AIM connection over real loopback sockets: the sign-on trigger, frame delivery,
// the reassembly limit and numbered frames sent from several threads.
#include "EventLog.h"
#include "LoopbackServer.h"

#include "core/LoopDispatcher.h"
#include "net/CAimSocket.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvid {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::EventLog;
using test::LoopbackServer;

const std::string kServerSignOn = "*\x01\x00\x05\x00\x04\0\0\0\x01"s;

class FakeAimClient : public AimSocketClient {
  public:
    FakeAimClient(EventLog& log, CAimSocket& socket) : log_(log), socket_(socket) {}
    bool expectingSignOn = true;  // as after "FLAPON" was sent
    bool closeWhenTooBig = false; // as the TOC client does after its message box

    bool OnSignOnFrame() override {
        log_.Add("SIGNON");
        if (!expectingSignOn)
            return false;
        expectingSignOn = false;
        socket_.SendFlap(FlapFramer::kSignOnFrame, "\0\0\0\x01\0\x01\0\x02Al"s);
        socket_.SendFlap(FlapFramer::kDataFrame, "toc_signon x\0"s);
        return true;
    }
    void OnFlapData(const std::string& text) override { log_.Add("D:" + text); }
    void OnIncomingTooBig() override {
        log_.Add("TOOBIG");
        if (closeWhenTooBig)
            socket_.Close();
    }
    void OnConnectionLost() override { log_.Add("LOST"); }

  private:
    EventLog& log_;
    CAimSocket& socket_;
};

struct Frame {
    int type = -1;
    unsigned sequence = 0;
    std::string payload;
};

Frame ReadFrame(LoopbackServer& server) {
    std::string header = server.Receive(6);
    Frame frame;
    if (header.size() != 6 || header[0] != '*')
        return frame;
    frame.type = static_cast<unsigned char>(header[1]);
    frame.sequence =
        static_cast<unsigned char>(header[2]) << 8 | static_cast<unsigned char>(header[3]);
    std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(header[4]) << 8 |
                                                  static_cast<unsigned char>(header[5]));
    frame.payload = server.Receive(length);
    return frame;
}

class AimSocketTest : public ::testing::Test {
  protected:
    void Open() {
        socket.SetClient(&client);
        ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(server.Accept());
        ASSERT_TRUE(socket.StartReader());
    }

    LoopDispatcher loop;
    EventLog log{loop};
    LoopbackServer server;
    CAimSocket socket{loop};
    FakeAimClient client{log, socket};
};

TEST_F(AimSocketTest, FirstSequenceIsDrawnBelow32768) {
    EXPECT_LT(socket.NextSequence(), 32768);
}

TEST_F(AimSocketTest, ServerSignOnTriggersSignOnAndIsDiscarded) {
    socket.SetNextSequence(0x1234);
    Open();
    ASSERT_TRUE(server.Send(kServerSignOn));
    Frame signOn = ReadFrame(server);
    Frame command = ReadFrame(server);
    EXPECT_EQ(signOn.type, 1);
    EXPECT_EQ(signOn.sequence, 0x1234u);
    EXPECT_EQ(signOn.payload, "\0\0\0\x01\0\x01\0\x02Al"s);
    EXPECT_EQ(command.type, 2);
    EXPECT_EQ(command.sequence, 0x1235u);
    EXPECT_EQ(command.payload, "toc_signon x\0"s);

    ASSERT_TRUE(server.Send("*\x02\x00\x06\x00\x0a"
                            "SIGN_ON:1\0"s));
    ASSERT_TRUE(log.WaitForSize(2));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"SIGNON", "D:SIGN_ON:1"}));
    EXPECT_EQ(log.OnUiThread(), (std::vector<bool>{true, true}));
}

TEST_F(AimSocketTest, SignOnFrameNotExpectedGoesThroughReassembly) {
    client.expectingSignOn = false;
    Open();
    ASSERT_TRUE(server.Send(kServerSignOn));
    ASSERT_TRUE(log.WaitForSize(2));
    // Its payload starts with a zero byte, so its text is empty.
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"SIGNON", "D:"}));
    EXPECT_EQ(server.Receive(1, 200ms), "") << "nothing was sent";
}

TEST_F(AimSocketTest, FramesSplitAcrossWritesArriveInOrder) {
    Open();
    std::string stream;
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        std::string text = "IM_IN:bob:F:message " + std::to_string(i);
        stream += FlapFramer::Encode(2, static_cast<std::uint16_t>(i), text + '\0');
        if (i % 10 == 0)
            stream += FlapFramer::Encode(5, 0, ""); // keep-alive
        expected.push_back("D:" + text);
    }
    for (std::size_t at = 0; at < stream.size(); at += 5)
        ASSERT_TRUE(server.Send(std::string_view(stream).substr(at, 5)));
    ASSERT_TRUE(log.WaitForSize(expected.size()));
    EXPECT_EQ(log.Entries(), expected);
}

// A header announcing one byte more than a frame may hold.
const std::string kTooBigHeader = "*\x02\x00\x01\x10\x01"s;

TEST_F(AimSocketTest, TwoLargestFramesInOneWriteArriveBoth) {
    Open();
    const std::string first(FlapFramer::kMaxPayload - 1, 'a');
    const std::string second(FlapFramer::kMaxPayload - 1, 'b');
    ASSERT_TRUE(server.Send(FlapFramer::Encode(2, 1, first + '\0') +
                            FlapFramer::Encode(2, 2, second + '\0')));
    ASSERT_TRUE(log.WaitForSize(2));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"D:" + first, "D:" + second}));
}

TEST_F(AimSocketTest, IncomingTooBigEndsTheConnection) {
    Open();
    ASSERT_EQ(FlapFramer::kMaxPayload, 0x1000u);
    ASSERT_TRUE(server.Send(kTooBigHeader + std::string(0x1001, 'a')));
    ASSERT_TRUE(log.WaitForSize(2));
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"TOOBIG", "LOST"}));
    EXPECT_EQ(log.OnUiThread(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(server.PeerClosed());
}

TEST_F(AimSocketTest, IncomingTooBigClosedByClientRaisesNoLoss) {
    client.closeWhenTooBig = true;
    Open();
    ASSERT_TRUE(server.Send(kTooBigHeader + std::string(0x1001, 'a')));
    ASSERT_TRUE(log.WaitForSize(1));
    ASSERT_TRUE(test::WaitUntil([&] { return !socket.IsOpen(); }));
    EXPECT_TRUE(server.PeerClosed());
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"TOOBIG"});
}

TEST_F(AimSocketTest, SequenceWrapsAndSendersOnManyThreadsKeepOrder) {
    socket.SetNextSequence(0xFFC0);
    Open();
    constexpr int kThreads = 4;
    constexpr int kFrames = 50;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kFrames; ++i)
                socket.SendFlap(2, "toc_send_im " + std::to_string(t) + '\0');
        });
    for (std::thread& sender : senders)
        sender.join();
    unsigned expected = 0xFFC0;
    for (int n = 0; n < kThreads * kFrames; ++n) {
        Frame frame = ReadFrame(server);
        ASSERT_EQ(frame.type, 2) << "frame " << n;
        ASSERT_EQ(frame.sequence, expected) << "frame " << n;
        expected = (expected + 1) & 0xFFFF;
    }
    EXPECT_EQ(socket.NextSequence(), expected);
}

TEST_F(AimSocketTest, SendFlapOnClosedConnectionSendsNothing) {
    EXPECT_EQ(socket.SendFlap(2, "toc_init_done\0"s), 0);
    Open();
    EXPECT_EQ(socket.SendFlap(2, std::string(0x10000, 'x')), 0);
    EXPECT_EQ(socket.SendFlap(2, "toc_init_done\0"s), 20);
}

} // namespace
} // namespace corvid
