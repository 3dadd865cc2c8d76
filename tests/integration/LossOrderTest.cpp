// The three services lost one after the other, in every order, with a conversation window of
// each open and MSN text waiting: nothing waits for the user, nothing is signed out, no window
// closes and the waiting text stays, whatever order the losses come in.
#include "support/TestClient.h"

#include "core/ItemKey.h"
#include "home/Registration.h"
#include "support/AimTocServer.h"
#include "support/MsnTestServer.h"
#include "support/ServerProcess.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include <unistd.h>

namespace corvid {
namespace {

using test::TestClient;
using test::WaitUntil;

std::string Name(ServiceKind kind) {
    return kind == ServiceKind::Home ? "home" : kind == ServiceKind::Msn ? "MSN" : "AIM";
}

TEST(LossOrderTest, EveryOrderOfLossesKeepsTheWindowsAndTheWaitingText) {
    std::array<ServiceKind, 3> order = {ServiceKind::Home, ServiceKind::Msn, ServiceKind::Aim};
    do {
        const std::string row = Name(order[0]) + ", " + Name(order[1]) + ", " + Name(order[2]);
        SCOPED_TRACE("lost in the order " + row);
        const auto home = std::filesystem::temp_directory_path() /
                          ("corvid-loss-order-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        {
            test::ServerProcess server(home / "server.db");
            ASSERT_TRUE(server.Running());
            ASSERT_EQ(Register("127.0.0.1", server.Port(), "alice", "pw", "a@example.org"), "OK");
            test::AimTocServer toc({"--account", "AimAlice:s3cret"});
            ASSERT_TRUE(toc.Ok(R"({"cmd":"bot_signon","name":"Buddy","buddies":["aimalice"]})"));
            test::MsnTestServer msn({"alice@msn.test:msnpw"});
            ASSERT_TRUE(msn.Ok(
                R"({"cmd":"account","email":"alice@msn.test","password":"msnpw","FL":["friend@msn.test"]})"));
            ASSERT_TRUE(msn.Ok(
                R"({"cmd":"bot_signin","email":"friend@msn.test","name":"A Friend","FL":["alice@msn.test"]})"));
            // Switchboards never answer: MSN text waits for its conversation to open.
            ASSERT_TRUE(msn.Ok(R"({"cmd":"silent","role":"sb","on":true})"));

            TestClient alice(server.Port(), home / "alice", toc.Port(), msn.DispatchPort());
            alice.Run([&](CMessenger& m) {
                Settings settings = m.Settings();
                settings.msnNexus = msn.Nexus();
                settings.msnCaFile = msn.CaFile().string();
                m.SetSettings(settings);
            });
            ASSERT_TRUE(
                alice.SignIn({"alice", "pw", "AimAlice", "s3cret", "alice@msn.test", "msnpw"}));
            ASSERT_TRUE(WaitUntil([&] {
                return alice.Get<bool>(
                    [](CMessenger& m) { return m.AimSignedOn() && m.MsnSignedIn(); });
            }));
            ASSERT_TRUE(
                alice.WaitForStatus("friend@msn.test", StatusCode::Online, ServiceKind::Msn));
            // A window of each service, as the user opens them.
            const ConversationId msnConversation = alice.Get<ConversationId>([](CMessenger& m) {
                for (auto [kind, name] : {std::pair{ServiceKind::Home, "bob"},
                                          std::pair{ServiceKind::Aim, "Buddy"}}) {
                    const ConversationId id = TestClient::ConversationWith(m, kind, name);
                    m.Conversations().ShowWindow(*m.Conversations().Find(id));
                }
                return m.OpenConversationWith(MakeItemKey(ServiceKind::Msn, "friend@msn.test"));
            });
            ASSERT_NE(msnConversation, 0u);
            ASSERT_TRUE(alice.Get<bool>([&](CMessenger& m) {
                return m.SendInstantMessage(msnConversation, "waiting text").Waiting();
            }));

            for (ServiceKind kind : order) {
                if (kind == ServiceKind::Home)
                    server.Kill();
                else if (kind == ServiceKind::Aim)
                    toc.Kill();
                else
                    msn.Kill();
            }
            ASSERT_TRUE(WaitUntil([&] {
                return alice.Get<bool>([](CMessenger& m) {
                    return m.StateOf(ServiceKind::Home) == ConnectionState::Reconnecting &&
                           m.StateOf(ServiceKind::Aim) == ConnectionState::Reconnecting &&
                           m.StateOf(ServiceKind::Msn) == ConnectionState::Reconnecting;
                });
            }));
            EXPECT_EQ(alice.State(), UiState::SignedIn);
            EXPECT_EQ(alice.conversations->OpenCount(), 3u) << "every window stays";
            const auto shown = alice.feedback.Messages();
            EXPECT_TRUE(std::none_of(shown.begin(), shown.end(),
                                     [](const test::ShownMessage& m) { return m.modal; }))
                << "nothing from the network waits for the user";
            // MSN's text is never lost: it waits for MSN to come back, or, when a conversation
            // server of MSN's went first, it is back in the window's input with the reason.
            const std::vector<std::string> waiting =
                alice.Get<std::vector<std::string>>([&](CMessenger& m) {
                    const Conversation* conversation = m.Conversations().Find(msnConversation);
                    return conversation ? conversation->outgoing : std::vector<std::string>{};
                });
            const auto results = alice.conversations->SendResults();
            const auto givenBack = std::count_if(results.begin(), results.end(), [](const SendOutcome& r) {
                return r.unsent == "waiting text" && !r.reason.empty();
            });
            EXPECT_EQ((waiting == std::vector<std::string>{"waiting text"} ? 1 : 0) + givenBack, 1)
                << "waiting: " << waiting.size() << ", given back: " << givenBack;
        }
        std::filesystem::remove_all(home);
    } while (std::next_permutation(order.begin(), order.end(), [](ServiceKind a, ServiceKind b) {
        return static_cast<int>(a) < static_cast<int>(b);
    }));
}

} // namespace
} // namespace corvid
