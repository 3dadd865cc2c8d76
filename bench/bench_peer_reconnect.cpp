// Time from a lost server's return to the text written while it was away arriving: home through
// corvid-server to the other user, AIM at our TOC server, MSN at a friend through our MSN
// servers; each stopped and started again on its ports, with the real client cores.
// Each iteration is one outage; the clock runs from the moment the server listens again until
// the other user's window has the line. "backoff": the client finds the server at its next
// try by itself; "network back": the system's word that the network is back (NetworkBack)
// comes as the server returns.
#include "core/ItemKey.h"
#include "home/Registration.h"
#include "support/AimTocServer.h"
#include "support/MsnTestServer.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace corvid {
namespace {

using namespace std::chrono_literals;

template <typename Condition> bool Await(Condition condition, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

ConnectionState StateOf(test::TestClient& client, ServiceKind kind) {
    return client.Get<ConnectionState>([kind](CMessenger& m) { return m.StateOf(kind); });
}
ConnectionState HomeState(test::TestClient& client) {
    return StateOf(client, ServiceKind::Home);
}

void WaitingTextAfterTheHomeServerReturns(benchmark::State& state, bool networkBack) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("corvid-bench-reconnect-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    auto server = std::make_unique<test::ServerProcess>(home / "server.db");
    const std::string port = server->Port();
    const bool registered =
        server->Running() &&
        Register("127.0.0.1", port, "alice", "pw", "alice@example.org") == "OK" &&
        Register("127.0.0.1", port, "bob", "pw", "bob@example.org") == "OK";
    test::TestClient alice(port, home / "alice");
    test::TestClient bob(port, home / "bob");
    if (!registered || !alice.SignIn("alice", "pw") || !bob.SignIn("bob", "pw")) {
        state.SkipWithError("could not sign in");
        return;
    }
    const ConversationId id = alice.Get<ConversationId>([](CMessenger& m) {
        return test::TestClient::ConversationWith(m, ServiceKind::Home, "bob");
    });
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        server.reset(); // killed: both clients lose it
        const bool lost = Await([&] {
            return HomeState(alice) == ConnectionState::Reconnecting &&
                   HomeState(bob) == ConnectionState::Reconnecting;
        });
        const std::string text = "written while away " + std::to_string(++round);
        const bool waits = lost && alice.Get<bool>([&](CMessenger& m) {
            return m.SendInstantMessage(id, text).Waiting();
        });
        const std::size_t before = bob.conversations->Lines().size();
        server = std::make_unique<test::ServerProcess>(
            home / "server.db", std::vector<std::string>{"--listen", "127.0.0.1:" + port});
        state.ResumeTiming();
        if (networkBack) {
            alice.Run([](CMessenger& m) { m.NetworkBack(); });
            bob.Run([](CMessenger& m) { m.NetworkBack(); });
        }
        const bool arrived = waits && server->Running() && Await([&] {
            const auto lines = bob.conversations->Lines();
            return lines.size() > before && lines.back().text == text;
        });
        if (!arrived) {
            state.SkipWithError(!lost    ? "the loss was not noticed"
                                : !waits ? "the text did not wait"
                                         : "the waiting text did not arrive");
            break;
        }
    }
    server.reset();
    std::filesystem::remove_all(home);
}

// The same through our TOC server, stopped and started again on its port (accounts made anew),
// up to the server having the text from Alice.
void WaitingTextAfterTheAimServerReturns(benchmark::State& state, bool networkBack) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("corvid-bench-reconnect-aim-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    std::string port;
    auto start = [&] {
        std::vector<std::string> arguments = {"--account", "Alice:pw", "--account", "Bob:pw"};
        if (!port.empty())
            arguments.insert(arguments.end(), {"--listen", "127.0.0.1:" + port});
        return std::make_unique<test::AimTocServer>(arguments);
    };
    auto server = start();
    port = server->Port();
    test::TestClient alice("1", home / "alice", port);
    test::TestClient bob("1", home / "bob", port);
    SavedCredentials aliceAim;
    aliceAim.aimUser = "Alice";
    aliceAim.aimPassword = "pw";
    SavedCredentials bobAim;
    bobAim.aimUser = "Bob";
    bobAim.aimPassword = "pw";
    if (!server->Running() || !alice.SignIn(aliceAim) || !bob.SignIn(bobAim) ||
        !Await([&] { return StateOf(alice, ServiceKind::Aim) == ConnectionState::Online &&
                            StateOf(bob, ServiceKind::Aim) == ConnectionState::Online; })) {
        state.SkipWithError("could not sign on");
        return;
    }
    const ConversationId id = alice.Get<ConversationId>([](CMessenger& m) {
        return test::TestClient::ConversationWith(m, ServiceKind::Aim, "bob");
    });
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        server.reset();
        const bool lost = Await([&] {
            return StateOf(alice, ServiceKind::Aim) == ConnectionState::Reconnecting &&
                   StateOf(bob, ServiceKind::Aim) == ConnectionState::Reconnecting;
        });
        const std::string text = "written while away " + std::to_string(++round);
        const bool waits = lost && alice.Get<bool>([&](CMessenger& m) {
            return m.SendInstantMessage(id, text).Waiting();
        });
        server = start();
        state.ResumeTiming();
        if (networkBack) {
            alice.Run([](CMessenger& m) { m.NetworkBack(); });
            bob.Run([](CMessenger& m) { m.NetworkBack(); });
        }
        // AIM keeps nothing for later, so the text is done once the server has it from Alice
        // (Bob may be back after her, and then it comes back to her as not delivered).
        const bool arrived = waits && server->Running() && Await([&] {
            for (const std::string& received : server->Received("Alice"))
                if (received.find(text) != std::string::npos)
                    return true;
            return false;
        });
        if (!arrived) {
            state.SkipWithError(!lost    ? "the loss was not noticed"
                                : !waits ? "the text did not wait"
                                         : "the waiting text did not arrive");
            break;
        }
    }
    server.reset();
    std::filesystem::remove_all(home);
}

void BM_AimWaitingTextAfterReturn_Backoff(benchmark::State& state) {
    WaitingTextAfterTheAimServerReturns(state, false);
}
void BM_AimWaitingTextAfterReturn_NetworkBack(benchmark::State& state) {
    WaitingTextAfterTheAimServerReturns(state, true);
}
BENCHMARK(BM_AimWaitingTextAfterReturn_Backoff)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_AimWaitingTextAfterReturn_NetworkBack)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The same through our MSN servers, stopped and started again on their ports, up to the friend
// (a bot of the server, back on line first) having the text.
void WaitingTextAfterTheMsnServersReturn(benchmark::State& state, bool networkBack) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("corvid-bench-reconnect-msn-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    test::MsnTestServer msn({"alice@msn.test:msnpw", "friend@msn.test:pw"});
    auto lists = [&] {
        return msn.Ok(
                   R"({"cmd":"account","email":"alice@msn.test","password":"msnpw","FL":["friend@msn.test"]})") &&
               msn.Ok(
                   R"({"cmd":"bot_signin","email":"friend@msn.test","name":"A Friend","FL":["alice@msn.test"]})");
    };
    test::TestClient alice("1", home / "alice", "", msn.DispatchPort());
    alice.Run([&](CMessenger& m) {
        Settings settings = m.Settings();
        settings.msnNexus = msn.Nexus();
        settings.msnCaFile = msn.CaFile().string();
        m.SetSettings(settings);
    });
    const std::string friendKey = MakeItemKey(ServiceKind::Msn, "friend@msn.test");
    if (!msn.Running() || !lists() || !alice.SignIn({"", "", "", "", "alice@msn.test", "msnpw"}) ||
        !Await([&] { return StateOf(alice, ServiceKind::Msn) == ConnectionState::Online; })) {
        state.SkipWithError("could not sign in");
        return;
    }
    const ConversationId id =
        alice.Get<ConversationId>([&](CMessenger& m) { return m.OpenConversationWith(friendKey); });
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        msn.Kill();
        const bool lost =
            Await([&] { return StateOf(alice, ServiceKind::Msn) == ConnectionState::Reconnecting; });
        const std::string text = "written while away " + std::to_string(++round);
        const bool waits = lost && alice.Get<bool>([&](CMessenger& m) {
            return m.SendInstantMessage(id, text).Waiting();
        });
        const bool back = msn.Restart() && lists();
        state.ResumeTiming();
        if (networkBack)
            alice.Run([](CMessenger& m) { m.NetworkBack(); });
        const bool arrived = waits && back && Await([&] {
            for (const test::AimJson& item : msn.BotReceived("friend@msn.test", "text"))
                if (item["text"].text == text)
                    return true;
            return false;
        });
        if (!arrived) {
            state.SkipWithError(!lost    ? "the loss was not noticed"
                                : !waits ? "the text did not wait"
                                         : "the waiting text did not arrive");
            break;
        }
    }
    std::filesystem::remove_all(home);
}

void BM_MsnWaitingTextAfterReturn_Backoff(benchmark::State& state) {
    WaitingTextAfterTheMsnServersReturn(state, false);
}
void BM_MsnWaitingTextAfterReturn_NetworkBack(benchmark::State& state) {
    WaitingTextAfterTheMsnServersReturn(state, true);
}
BENCHMARK(BM_MsnWaitingTextAfterReturn_Backoff)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_MsnWaitingTextAfterReturn_NetworkBack)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_HomeWaitingTextAfterReturn_Backoff(benchmark::State& state) {
    WaitingTextAfterTheHomeServerReturns(state, false);
}
void BM_HomeWaitingTextAfterReturn_NetworkBack(benchmark::State& state) {
    WaitingTextAfterTheHomeServerReturns(state, true);
}
BENCHMARK(BM_HomeWaitingTextAfterReturn_Backoff)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_HomeWaitingTextAfterReturn_NetworkBack)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace
} // namespace corvid

BENCHMARK_MAIN();
