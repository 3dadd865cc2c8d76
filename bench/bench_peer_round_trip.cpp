// One message there and back over loopback through our own servers, with the real client
// cores: home between two messengers through corvid-server, AIM between two signed-on clients
// through the TOC server, MSN through a switchboard to a contact that echoes. Each iteration is
// one round trip, wall-clock time; range(0) is the length of the message in characters, cut
// into as many messages as the service needs, all of which must arrive.
#include "core/ItemKey.h"
#include "core/MessageSplit.h"
#include "support/AimTestClient.h"
#include "support/AimTocServer.h"
#include "home/Registration.h"
#include "support/ServerProcess.h"
#include "support/MsnTestClient.h"
#include "support/MsnTestServer.h"
#include "support/TestClient.h"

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

// Words with blanks between them, `length` characters.
std::string TextOf(std::int64_t length) {
    std::string text;
    for (int i = 0; static_cast<std::int64_t>(text.size()) < length; ++i)
        text += "word" + std::to_string(i) + " ";
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Cuts the text as the messenger does, into what the client says fits one message.
template <typename Fits> std::vector<std::string> Pieces(const std::string& text, Fits fits) {
    std::string rest;
    return SplitToFit(
        text, [&](std::string_view piece) { return fits(std::string(piece)); }, rest);
}

void BM_HomeMessageThroughCorvidServerAndBack(benchmark::State& state) {
    const auto home = Folder("home-trip");
    // Flood control is for people; the benchmark sends as fast as the round trips allow.
    test::ServerProcess server(home / "server.db", {"--flood", "1000000"});
    const bool registered =
        server.Running() &&
        Register("127.0.0.1", server.Port(), "alice", "pw", "alice@example.org") == "OK" &&
        Register("127.0.0.1", server.Port(), "bob", "pw", "bob@example.org") == "OK";
    test::TestClient alice(server.Port(), home / "alice");
    test::TestClient bob(server.Port(), home / "bob");
    const bool ready = registered && alice.SignIn("alice", "pw") && bob.SignIn("bob", "pw");
    if (!ready) {
        state.SkipWithError("could not sign in");
        return;
    }
    const std::string text = TextOf(state.range(0));
    auto lines = [](test::TestClient& client) { return client.conversations->Lines().size(); };
    auto send = [&](test::TestClient& from, const std::string& to) {
        return from.Get<std::size_t>([&](CMessenger& m) {
            const SendOutcome outcome = m.SendInstantMessage(
                test::TestClient::ConversationWith(m, ServiceKind::Home, to), text);
            return outcome.AllSent() ? outcome.sent.size() : 0;
        });
    };
    for (auto _ : state) {
        const std::size_t atBob = lines(bob);
        const std::size_t atAlice = lines(alice);
        const std::size_t out = send(alice, "bob");
        const bool there = out > 0 && Await([&] { return lines(bob) >= atBob + out; });
        const std::size_t back = there ? send(bob, "alice") : 0;
        if (back == 0 || !Await([&] { return lines(alice) >= atAlice + back; })) {
            state.SkipWithError("a message was lost");
            break;
        }
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_HomeMessageThroughCorvidServerAndBack)
    ->Arg(60)
    ->Arg(1500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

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
    const std::string text = state.range(0) > 0 ? TextOf(state.range(0)) : kText;
    auto lines = [](test::AimTestClient& client) { return client.conversations->Lines().size(); };
    auto send = [&](test::AimTestClient& from, const std::string& to) {
        return from.Get<std::size_t>([&] {
            const auto pieces = Pieces(text, [&](const std::string& piece) {
                return from.Client()->FitsOneMessage(to, piece);
            });
            for (const std::string& piece : pieces)
                if (!from.Client()->SendInstantMessage(to, piece))
                    return std::size_t{0};
            return pieces.size();
        });
    };
    for (auto _ : state) {
        const std::size_t atBob = lines(bob);
        const std::size_t atAlice = lines(alice);
        const std::size_t out = send(alice, "Bob");
        const bool there = out > 0 && Await([&] { return lines(bob) >= atBob + out; });
        const std::size_t backPieces = there ? send(bob, "Alice") : 0;
        const bool back =
            backPieces > 0 && Await([&] { return lines(alice) >= atAlice + backPieces; });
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
    ->Arg(0)
    ->Arg(1500)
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
    const std::string text = state.range(0) > 0 ? TextOf(state.range(0)) : kText;
    const auto pieces = client.Get<std::vector<std::string>>([&] {
        const Conversation* conversation =
            client.Book().WithContact(MakeItemKey(ServiceKind::Msn, echo)).front();
        return Pieces(text, [&](const std::string& piece) {
            return client.Client()->FitsOneMessage(*conversation, piece, font);
        });
    });
    for (auto _ : state) {
        const std::size_t before = client.conversations->Lines().size();
        bool sent = true;
        for (const std::string& piece : pieces)
            sent = sent && client.Say(echo, piece, font);
        if (!sent || !Await([&] {
                return client.conversations->Lines().size() >= before + pieces.size();
            })) {
            state.SkipWithError("a message was lost");
            break;
        }
    }
    client.SignOut();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_MsnMessageThroughSwitchboardAndBack)
    ->Arg(0)
    ->Arg(1500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);

} // namespace
} // namespace corvid

BENCHMARK_MAIN();
