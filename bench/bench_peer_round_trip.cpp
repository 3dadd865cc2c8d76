// One message there and back over loopback through our own test servers, with the real client
// cores: AIM between two signed-on clients through the TOC server, MSN through a switchboard to
// a contact that echoes. Each iteration is one round trip, wall-clock time.
#include "support/AimTestClient.h"
#include "support/AimTocServer.h"
#include "support/MsnTestClient.h"
#include "support/MsnTestServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace corvid {
namespace {

using namespace std::chrono_literals;

std::filesystem::path Folder(const char* tag) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("corvid-bench-" + std::string(tag) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Polls finely: the shared test helpers wait in 5 ms steps, coarser than a round trip.
template <typename Condition> bool Await(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20us);
    }
    return true;
}

const std::string kText = "Are we still on for 10:30 tomorrow? <B>Bring the slides.</B>";

void BM_AimMessageThroughTocServerAndBack(benchmark::State& state) {
    const auto home = Folder("aim-trip");
    test::AimTocServer server({"--account", "Alice:pw", "--account", "Bob:pw"});
    test::AimTestClient alice(server.Port(), home / "alice");
    test::AimTestClient bob(server.Port(), home / "bob");
    // Buddies of each other, so that each sees the other come on once both are ready.
    const bool ready =
        server.Running() &&
        server.Ok(R"({"cmd":"set_config","user":"Alice","text":"g Buddies\nb Bob\n"})") &&
        server.Ok(R"({"cmd":"set_config","user":"Bob","text":"g Buddies\nb Alice\n"})") &&
        alice.SignIn("Alice", "pw") && alice.WaitSignedOn() && bob.SignIn("Bob", "pw") &&
        bob.WaitSignedOn() && alice.WaitForStatus("bob", StatusCode::Online) &&
        bob.WaitForStatus("alice", StatusCode::Online);
    if (!ready) {
        state.SkipWithError("could not sign on");
        return;
    }
    auto lines = [](test::AimTestClient& client) { return client.conversations->Lines().size(); };
    for (auto _ : state) {
        const std::size_t atBob = lines(bob);
        const std::size_t atAlice = lines(alice);
        const bool there = alice.Get<bool>([&] {
            return alice.Client()->SendInstantMessage("Bob", kText);
        }) && Await([&] { return lines(bob) > atBob; });
        const bool back = there && bob.Get<bool>([&] {
            return bob.Client()->SendInstantMessage("Alice", kText);
        }) && Await([&] { return lines(alice) > atAlice; });
        if (!back) {
            state.SkipWithError("a message was lost");
            break;
        }
    }
    alice.SignOut();
    bob.SignOut();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_AimMessageThroughTocServerAndBack)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);

void BM_MsnMessageThroughSwitchboardAndBack(benchmark::State& state) {
    const auto home = Folder("msn-trip");
    test::MsnTestServer server;
    const std::string me = "me@bench.example";
    const std::string echo = "echo@bench.example";
    test::MsnTestClient::Options options;
    options.dispatchPort = server.DispatchPort();
    options.home = home;
    options.settings.nexusHost = server.Nexus();
    options.settings.extraCaFile = server.CaFile().string();
    options.onlineDelay = 50ms;
    test::MsnTestClient client(options);
    const bool ready = server.Running() &&
                       server.Ok(R"({"cmd":"account","email":")" + me +
                                 R"(","password":"pw","FL":[")" + echo + R"("]})") &&
                       server.Ok(R"({"cmd":"bot_signin","email":")" + echo +
                                 R"(","name":"Echo","FL":[")" + me + R"("],"echo":true})") &&
                       client.SignIn(me, "pw") && client.WaitSignedIn() && client.WaitOnline() &&
                       client.WaitForStatus(echo, StatusCode::Online) &&
                       client.OpenConversation(echo) &&
                       Await([&] { return !client.conversations->ParticipantEvents().empty(); }) &&
                       client.Say(echo, "hi", CharFormat{}) && client.WaitForLines(1);
    if (!ready) {
        state.SkipWithError("could not open a conversation");
        return;
    }
    CharFormat font;
    font.faceName = "Arial";
    font.effects = CharFormat::kBold;
    for (auto _ : state) {
        const std::size_t before = client.conversations->Lines().size();
        if (!client.Say(echo, kText, font) ||
            !Await([&] { return client.conversations->Lines().size() > before; })) {
            state.SkipWithError("a message was lost");
            break;
        }
    }
    client.SignOut();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_MsnMessageThroughSwitchboardAndBack)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);

} // namespace
} // namespace corvid

BENCHMARK_MAIN();
