// The home service and AIM signed in at once through one messenger: one list, messages to a
// contact of each, and the loss of one service leaving the other alone.
#include "support/TestClient.h"

#include "aim/CAimClient.h"
#include "core/ItemKey.h"
#include "home/Registration.h"
#include "support/AimTocServer.h"
#include "support/MsnTestServer.h"
#include "support/ServerProcess.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvid {
namespace {

using test::AimTocServer;
using test::MsnTestServer;
using test::ServerProcess;
using test::TestClient;
using test::WaitUntil;

class ServicesTogetherTest : public ::testing::Test {
  protected:
    ServicesTogetherTest()
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-together-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        EXPECT_TRUE(home_server_.Running());
        EXPECT_TRUE(toc_.Running());
        for (const char* user : {"alice", "bob"})
            EXPECT_EQ(Register("127.0.0.1", home_server_.Port(), user, "pw",
                               std::string(user) + "@example.org"),
                      "OK");
        EXPECT_TRUE(toc_.Ok(R"({"cmd":"bot_signon","name":"Buddy","buddies":["aimalice"]})"));
    }
    ~ServicesTogetherTest() override {
        alice_.reset();
        bob_.reset();
        std::filesystem::remove_all(home_);
    }

    // Alice on both services with bob (home) and Buddy (AIM) on her list, both online.
    void SignInAlice() {
        bob_ = std::make_unique<TestClient>(home_server_.Port(), home_ / "bob");
        ASSERT_TRUE(bob_->SignIn("bob", "pw"));
        alice_ = std::make_unique<TestClient>(home_server_.Port(), home_ / "alice", toc_.Port());
        SavedCredentials both;
        both.homeUser = "alice";
        both.homePassword = "pw";
        both.aimUser = "AimAlice";
        both.aimPassword = "s3cret";
        ASSERT_TRUE(alice_->SignIn(both));
        ASSERT_TRUE(WaitUntil(
            [&] { return alice_->Get<bool>([](CMessenger& m) { return m.AimSignedOn(); }); }));
        alice_->Run([](CMessenger& m) {
            m.Operations().AddContact("bob", ServiceKind::Home);
            m.Operations().AddContact("Buddy", ServiceKind::Aim);
        });
        bob_->Run([](CMessenger& m) { m.Operations().AddContact("alice", ServiceKind::Home); });
        ASSERT_TRUE(alice_->WaitForStatus("bob", StatusCode::Online));
        ASSERT_TRUE(alice_->WaitForStatus("Buddy", StatusCode::Online, ServiceKind::Aim));
    }
    SendOutcome Send(ServiceKind service, const std::string& name, const std::string& text) {
        return alice_->Get<SendOutcome>(
            [&](CMessenger& m) {
                return m.SendInstantMessage(test::TestClient::ConversationWith(m, service, name),
                                            text);
            });
    }

    std::filesystem::path home_;
    ServerProcess home_server_{home_ / "server.db"};
    AimTocServer toc_{{"--account", "AimAlice:s3cret"}};
    std::unique_ptr<TestClient> alice_;
    std::unique_ptr<TestClient> bob_;
};

TEST_F(ServicesTogetherTest, OneListAndAMessageToAContactOfEach) {
    SignInAlice();
    EXPECT_EQ(alice_->State(), UiState::SignedIn);
    ASSERT_TRUE(Send(ServiceKind::Home, "bob", "hello bob").AllSent());
    ASSERT_TRUE(Send(ServiceKind::Aim, "Buddy", "hello buddy: 10:30").AllSent());
    ASSERT_TRUE(bob_->WaitForLines(1));
    EXPECT_EQ(bob_->conversations->Lines()[0].text, "hello bob");
    EXPECT_TRUE(toc_.WaitSent("Buddy", "IM_IN:AimAlice:F:"));
    EXPECT_TRUE(toc_.WaitSent("Buddy", "hello buddy: 10:30</FONT>"));

    // Buddy answers: the AIM message reaches alice's conversation as TOC HTML.
    EXPECT_TRUE(toc_.Ok(
        R"({"cmd":"bot_im","from":"Buddy","to":"aimalice","text":"<B>hi</B> alice: 10:30"})"));
    ASSERT_TRUE(alice_->WaitForLines(1));
    const test::ShownLine line = alice_->conversations->Lines()[0];
    EXPECT_EQ(line.key, MakeItemKey(ServiceKind::Aim, "Buddy"));
    EXPECT_EQ(line.text, "<B>hi</B> alice: 10:30");
}

TEST_F(ServicesTogetherTest, LosingAimLeavesTheHomeServiceAndItsContacts) {
    SignInAlice();
    toc_.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !alice_->feedback.Messages().empty(); }));
    EXPECT_EQ(alice_->feedback.Messages()[0].text.rfind("Aim Server is down\nTrying again in ", 0),
              0u);
    // AIM's contact stays, offline, while AIM is tried again.
    ASSERT_TRUE(alice_->Contact("Buddy", ServiceKind::Aim).has_value());
    EXPECT_EQ(alice_->Contact("Buddy", ServiceKind::Aim)->status, StatusCode::Offline);
    EXPECT_TRUE(alice_->Contact("bob").has_value());
    EXPECT_EQ(alice_->State(), UiState::SignedIn);
    EXPECT_TRUE(alice_->Get<bool>([](CMessenger& m) {
        return !m.AimSignedOn() && m.HomeClient() != nullptr &&
               m.StateOf(ServiceKind::Aim) == ConnectionState::Reconnecting;
    }));
    ASSERT_TRUE(Send(ServiceKind::Home, "bob", "still here").AllSent());
    // Text for AIM waits for it to come back.
    EXPECT_TRUE(Send(ServiceKind::Aim, "Buddy", "gone?").Waiting());
}

TEST_F(ServicesTogetherTest, AimAloneSignsInAndItsLossSignsOut) {
    alice_ = std::make_unique<TestClient>(home_server_.Port(), home_ / "alice", toc_.Port());
    SavedCredentials aimOnly;
    aimOnly.aimUser = "AimAlice";
    aimOnly.aimPassword = "s3cret";
    ASSERT_TRUE(alice_->SignIn(aimOnly)) << "without a home service the list comes from AIM";
    // Not tried again: the last service gone signs out.
    alice_->Run([](CMessenger& m) {
        Settings settings = m.Settings();
        settings.autoReconnect = false;
        m.SetSettings(settings);
    });
    toc_.Kill();
    ASSERT_TRUE(alice_->WaitForState(UiState::SignedOut));
    ASSERT_TRUE(WaitUntil([&] { return !alice_->feedback.Messages().empty(); }));
    EXPECT_EQ(alice_->feedback.Messages()[0].text, "Aim Server is down");
}

// All three services at once through one messenger, a contact of each messaged; losing MSN
// touches only its contacts.
TEST_F(ServicesTogetherTest, AllThreeServicesAndAMessageToAContactOfEach) {
    MsnTestServer msn({"alice@msn.test:msnpw"});
    ASSERT_TRUE(msn.Running());
    ASSERT_TRUE(msn.Ok(
        R"({"cmd":"account","email":"alice@msn.test","password":"msnpw","FL":["friend@msn.test"]})"));
    ASSERT_TRUE(msn.Ok(
        R"({"cmd":"bot_signin","email":"friend@msn.test","name":"A Friend","FL":["alice@msn.test"]})"));
    bob_ = std::make_unique<TestClient>(home_server_.Port(), home_ / "bob");
    ASSERT_TRUE(bob_->SignIn("bob", "pw"));
    bob_->Run([](CMessenger& m) { m.Operations().AddContact("alice", ServiceKind::Home); });
    alice_ = std::make_unique<TestClient>(home_server_.Port(), home_ / "alice", toc_.Port(),
                                          msn.DispatchPort());
    alice_->Run([&](CMessenger& m) {
        Settings settings = m.Settings();
        settings.msnNexus = msn.Nexus();
        settings.msnCaFile = msn.CaFile().string();
        m.SetSettings(settings);
    });
    ASSERT_TRUE(alice_->SignIn({"alice", "pw", "AimAlice", "s3cret", "alice@msn.test", "msnpw"}));
    ASSERT_TRUE(WaitUntil([&] {
        return alice_->Get<bool>([](CMessenger& m) { return m.AimSignedOn() && m.MsnSignedIn(); });
    }));
    alice_->Run([](CMessenger& m) {
        m.Operations().AddContact("bob", ServiceKind::Home);
        m.Operations().AddContact("Buddy", ServiceKind::Aim);
    });
    ASSERT_TRUE(alice_->WaitForStatus("bob", StatusCode::Online));
    ASSERT_TRUE(alice_->WaitForStatus("Buddy", StatusCode::Online, ServiceKind::Aim));
    ASSERT_TRUE(alice_->WaitForStatus("friend@msn.test", StatusCode::Online, ServiceKind::Msn));

    ASSERT_TRUE(Send(ServiceKind::Home, "bob", "to home").AllSent());
    ASSERT_TRUE(Send(ServiceKind::Aim, "Buddy", "to aim").AllSent());
    // An MSN conversation opens when its switchboard answers.
    const std::string friendKey = MakeItemKey(ServiceKind::Msn, "friend@msn.test");
    ASSERT_TRUE(
        alice_->Get<bool>([&](CMessenger& m) { return m.RequestMsnConversation(friendKey); }));
    ASSERT_TRUE(WaitUntil([&] {
        const auto opened = alice_->conversations->Opened();
        return std::find(opened.begin(), opened.end(), friendKey) != opened.end();
    }));
    ASSERT_TRUE(
        WaitUntil([&] { return Send(ServiceKind::Msn, "friend@msn.test", "to msn").AllSent(); }));
    EXPECT_TRUE(bob_->WaitForLines(1));
    EXPECT_TRUE(toc_.WaitSent("Buddy", "to aim</FONT>"));
    ASSERT_TRUE(msn.WaitBotReceived("friend@msn.test", "text", 1));
    EXPECT_EQ(msn.BotReceived("friend@msn.test", "text")[0]["text"].text, "to msn");

    msn.Kill();
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& shown : alice_->feedback.Messages())
            if (shown.text.rfind("Msn Server is down", 0) == 0)
                return true;
        return false;
    }));
    ASSERT_TRUE(alice_->Contact("friend@msn.test", ServiceKind::Msn).has_value());
    EXPECT_EQ(alice_->Contact("friend@msn.test", ServiceKind::Msn)->status, StatusCode::Offline);
    EXPECT_TRUE(alice_->Contact("Buddy", ServiceKind::Aim).has_value());
    EXPECT_TRUE(alice_->Contact("bob").has_value());
    EXPECT_EQ(alice_->State(), UiState::SignedIn);
}

} // namespace
} // namespace corvid
