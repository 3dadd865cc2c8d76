// The protocol logic with password checks held back, to cover what happens while a hash is
// being computed off the event loop: connections that leave, names registered twice at once.
#include "Hub.h"
#include "LineCodec.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace corvidserver {
namespace {

class RecordingPeer : public Peer {
  public:
    explicit RecordingPeer(uint64_t id) : id_(id) {}
    uint64_t Id() const override { return id_; }
    void Deliver(std::string_view line) override { lines.emplace_back(line); }
    void Disconnect() override { disconnected = true; }
    std::string RemoteAddress() const override { return "192.0.2.7"; }

    std::vector<std::string> lines;
    bool disconnected = false;

  private:
    uint64_t id_;
};

class HubTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        store_ = Store::Open(":memory:", error);
        ASSERT_TRUE(store_) << error;
        hub_ =
            std::make_unique<Hub>(*store_, PasswordHasher(1000),
                                  [this](std::function<void()> work, std::function<void()> done) {
                                      jobs_.push_back([work, done] {
                                          work();
                                          done();
                                      });
                                  });
        ASSERT_TRUE(store_->CreateAccount({"alice", "Alice", "alice@x", hasher_.Hash("pw")}));
    }

    RecordingPeer& Connect() {
        peers_.push_back(std::make_unique<RecordingPeer>(peers_.size() + 1));
        hub_->Attach(*peers_.back());
        return *peers_.back();
    }

    void RunJob(size_t index) { jobs_.at(index)(); }

    PasswordHasher hasher_{1000};
    std::unique_ptr<Store> store_;
    std::unique_ptr<Hub> hub_;
    std::vector<std::function<void()>> jobs_;
    std::vector<std::unique_ptr<RecordingPeer>> peers_;
};

const std::string kLogin = "LOGIN:alice:" + LineCodec::Rot13("pw") + ":font:5345";

TEST_F(HubTest, ConnectionLeavingDuringThePasswordCheckIsNeverSignedIn) {
    RecordingPeer& peer = Connect();
    hub_->Command(peer, kLogin);
    ASSERT_EQ(jobs_.size(), 1u);
    hub_->Detach(peer);
    RunJob(0);
    EXPECT_EQ(hub_->OnlineCount(), 0u);
    EXPECT_TRUE(peer.lines.empty());
}

TEST_F(HubTest, OverlappingSignInsEndTheOneThatFinishedFirst) {
    RecordingPeer& first = Connect();
    RecordingPeer& second = Connect();
    hub_->Command(first, kLogin);
    hub_->Command(second, kLogin);
    RunJob(0);
    EXPECT_TRUE(hub_->SignedIn(first));
    RunJob(1);
    EXPECT_EQ(first.lines.back(), "ERROR:CV4");
    EXPECT_TRUE(first.disconnected);
    EXPECT_TRUE(hub_->SignedIn(second));
    EXPECT_EQ(hub_->OnlineCount(), 1u);
    // The replaced connection leaving later must not sign the user off.
    hub_->Detach(first);
    EXPECT_TRUE(hub_->SignedIn(second));
    EXPECT_EQ(hub_->UserOf(second), "Alice");
}

TEST_F(HubTest, OneNameRegisteredTwiceAtOnceGetsOneOkAndOneError) {
    RecordingPeer& a = Connect();
    RecordingPeer& b = Connect();
    const std::string line = "REGISTER:Dave:" + LineCodec::Rot13("pw") + ":dave@x";
    hub_->Command(a, line);
    hub_->Command(b, "REGISTER:DAVE:" + LineCodec::Rot13("other") + ":d2@x");
    ASSERT_EQ(jobs_.size(), 2u);
    RunJob(1);
    RunJob(0);
    EXPECT_EQ(b.lines, std::vector<std::string>{"OK"});
    EXPECT_EQ(a.lines, std::vector<std::string>{"ERROR"});
    EXPECT_TRUE(a.disconnected && b.disconnected);
    auto dave = store_->FindAccount("dave");
    ASSERT_TRUE(dave);
    EXPECT_EQ(dave->email, "d2@x");
    EXPECT_TRUE(PasswordHasher::Verify("other", dave->secret));
    EXPECT_EQ(dave->secret.find("other"), std::string::npos);
}

TEST_F(HubTest, CommandsHeldBehindLoginAreBoundedAndDroppedOnAWrongPassword) {
    RecordingPeer& peer = Connect();
    hub_->Command(peer, "LOGIN:alice:wrong:font:5345");
    for (int i = 0; i < 100; ++i) {
        hub_->Command(peer, "REM:x" + std::to_string(i));
    }
    RunJob(0);
    EXPECT_EQ(peer.lines, std::vector<std::string>{"ERROR:CV5"});
    EXPECT_TRUE(peer.disconnected);

    RecordingPeer& good = Connect();
    hub_->Command(good, kLogin);
    for (int i = 0; i < 100; ++i) {
        hub_->Command(good, "REM:x" + std::to_string(i));
    }
    RunJob(1);
    // BUDDIES and BLOCKS, then only as many held commands as the bound allows.
    EXPECT_EQ(good.lines.size(), 2 + HubLimits{}.maxHeldCommands);
    EXPECT_EQ(good.lines[2], "REMED:x0");
}

} // namespace
} // namespace corvidserver
