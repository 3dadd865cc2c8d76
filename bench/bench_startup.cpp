// Start-up of the desktop client: time from process start to the main window on screen, and
// resident memory signed in with 5,000 contacts. Runs the built corvid (../ui/corvid beside
// this program, or $CORVID_EXECUTABLE) with CORVID_STARTUP_PROBE, on QT_QPA_PLATFORM when it
// is set, else xcb when DISPLAY is set (under Xvfb), else offscreen. The window start-up
// alternates with startup_floor (beside this program), the least Qt 6 Widgets program that
// shows one window, and reports the client's median over the floor's in the same run.
// corvid-server keeps at most 1,000 contacts per user,
// so the 5,000 come from a small stand-in home server on loopback that answers the sign-in
// with the contact list in several BUDDIES replies and then only listens.
#include "contacts/CSettingsStore.h"
#include "core/AppPaths.h"
#include "home/HomeCodec.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace corvid;

constexpr int kContacts = 5000;
constexpr int kBuddiesPerReply = 1000; // keeps each reply well under the client's frame limit
constexpr auto kProbeTimeout = std::chrono::seconds(60);

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

fs::path CorvidExecutable() {
    if (const char* path = std::getenv("CORVID_EXECUTABLE"); path && *path)
        return path;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "ui" / "corvid";
}

fs::path FloorExecutable() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "startup_floor";
}

// Both programs run on the same platform.
std::string Platform() {
    if (const char* named = std::getenv("QT_QPA_PLATFORM"); named && *named)
        return named;
    const char* display = std::getenv("DISPLAY");
    return display && *display ? "xcb" : "offscreen";
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Reply(const std::string& line) {
    return Base64Encode(line) + "=\r\n";
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Answers one sign-in: CONFIG with ten groups, the contacts in BUDDIES replies (most online,
// some away, some offline), no blocks; then reads until the client goes.
class StandInHomeServer {
  public:
    explicit StandInHomeServer(int contacts) : contacts_(contacts) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~StandInHomeServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    int Port() const { return port_; }

  private:
    void Serve() {
        pollfd waiting{listen_, POLLIN, 0};
        while (!stop_ && ::poll(&waiting, 1, 100) <= 0) {
        }
        if (stop_)
            return;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        std::string config = "g Online\r\n";
        for (int g = 1; g < 10; ++g) {
            config += "g Group " + std::to_string(g) + "\r\n";
            for (int i = g; i < contacts_ && i < 2000; i += 10)
                config += "b " + Name(i) + "\r\n";
        }
        std::string replies = Reply("CONFIG:" + ReplaceLineEnds(config));
        for (int first = 0; first < contacts_; first += kBuddiesPerReply) {
            std::string entries;
            for (int i = first; i < contacts_ && i < first + kBuddiesPerReply; ++i) {
                const char status = i % 10 == 0 ? 'F' : i % 5 == 0 ? 'A' : 'O';
                entries += Name(i) + "~" + Name(i) + "@example.org~" + status + "*|";
            }
            replies += Reply("BUDDIES:" + entries);
        }
        replies += Reply("BLOCKS:0");
        char buffer[4096];
        bool answered = false;
        pollfd readable{client, POLLIN, 0};
        while (!stop_) {
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            // The first line is LOGIN; what follows are keep-alives.
            if (!answered &&
                std::string(buffer, static_cast<std::size_t>(n)).find('\n') != std::string::npos) {
                answered = true;
                SendAll(client, replies);
            }
        }
        ::close(client);
    }
    static std::string Name(int i) {
        std::string digits = std::to_string(i);
        return "buddy" + std::string(5 - digits.size(), '0') + digits;
    }
    static std::string ReplaceLineEnds(const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "\r\n") == 0) {
                out += "*|";
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    int contacts_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One run of the client in a folder of its own, with its probe lines read from a pipe.
class ClientRun {
  public:
    ClientRun(const fs::path& executable, const fs::path& home,
              const std::vector<std::string>& arguments) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!entry.starts_with("CORVID_HOME=") && !entry.starts_with("XDG_RUNTIME_DIR=") &&
                !entry.starts_with("QT_QPA_PLATFORM="))
                environment.push_back(entry);
        }
        environment.push_back("CORVID_HOME=" + home.string());
        environment.push_back("XDG_RUNTIME_DIR=" + home.string()); // an instance of its own
        environment.push_back("CORVID_STARTUP_PROBE=1");
        environment.push_back("QT_QPA_PLATFORM=" + Platform());
        std::vector<std::string> args = {executable.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        startNs_ = NowNs();
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~ClientRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }
    long long StartNs() const { return startNs_; }

    // The rest of the first probe line that starts with the word, e.g. "shown".
    std::optional<std::string> Await(const std::string& word) {
        const auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
        const std::string prefix = "corvid-probe " + word + " ";
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.starts_with(prefix))
                    return line.substr(prefix.size());
            }
            pollfd readable{out_, POLLIN, 0};
            if (::poll(&readable, 1, 200) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof(chunk));
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

    // Resident and peak resident memory in KiB.
    std::pair<long, long> Memory() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        long rss = 0;
        long peak = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmRSS:"))
                rss = std::atol(line.c_str() + 6);
            else if (line.starts_with("VmHWM:"))
                peak = std::atol(line.c_str() + 6);
        }
        return {rss, peak};
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    long long startNs_ = 0;
    std::string buffer_;
};

fs::path FreshHome(const std::string& name) {
    const fs::path home =
        fs::temp_directory_path() / ("corvid-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(home);
    fs::create_directories(home / "data");
    fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
    return home;
}

// Milliseconds from spawn to the window shown, and resident KiB then; nullopt if it never
// showed.
std::optional<std::pair<double, long>> TimeToWindow(const fs::path& executable) {
    const fs::path home = FreshHome("shown");
    std::optional<std::pair<double, long>> result;
    {
        ClientRun run(executable, home, {});
        if (const std::optional<std::string> shown = run.Await("shown"))
            result = {static_cast<double>(std::atoll(shown->c_str()) - run.StartNs()) / 1e6,
                      run.Memory().first};
    }
    fs::remove_all(home);
    return result;
}

// Each iteration starts the floor, then the client; the ratios are of the medians.
void BM_StartupToWindowShown(benchmark::State& state) {
    if (!fs::exists(CorvidExecutable()) || !fs::exists(FloorExecutable())) {
        state.SkipWithError("build the corvid and startup_floor targets first");
        return;
    }
    std::vector<double> clientMs, floorMs, clientKiB, floorKiB;
    for (auto _ : state) {
        const auto floor = TimeToWindow(FloorExecutable());
        const auto client = TimeToWindow(CorvidExecutable());
        if (!floor || !client) {
            state.SkipWithError("a window never showed");
            break;
        }
        state.SetIterationTime(client->first / 1e3);
        floorMs.push_back(floor->first);
        clientMs.push_back(client->first);
        floorKiB.push_back(static_cast<double>(floor->second));
        clientKiB.push_back(static_cast<double>(client->second));
    }
    const double floorMedian = Median(floorMs);
    state.counters["median_ms"] = Median(clientMs);
    state.counters["floor_ms"] = floorMedian;
    state.counters["ratio"] = floorMedian > 0 ? Median(clientMs) / floorMedian : 0;
    state.counters["rss_MiB"] = Median(clientKiB) / 1024;
    state.counters["floor_rss_MiB"] = Median(floorKiB) / 1024;
    state.counters["rss_over_floor_MiB"] = (Median(clientKiB) - Median(floorKiB)) / 1024;
    state.SetLabel(Platform());
}

void BM_SignedInWith5000Contacts(benchmark::State& state) {
    if (!fs::exists(CorvidExecutable())) {
        state.SkipWithError("build the corvid target first");
        return;
    }
    long rssTotal = 0;
    long peakTotal = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        StandInHomeServer server(kContacts);
        const fs::path home = FreshHome("signed-in");
        // Remembered credentials and automatic sign-in, as a returning user has them.
        CSettingsStore(home / "corvid.conf", MachineNumber(home))
            .SaveCredentials({"bench", "secret", "", "", "", ""}, true);
        ClientRun client(CorvidExecutable(), home,
                         {"--home", "127.0.0.1:" + std::to_string(server.Port())});
        const std::optional<std::string> signedIn = client.Await("signed-in");
        if (!signedIn) {
            state.SkipWithError("the client never signed in");
            break;
        }
        // "NS records N": when the list stopped changing, and its size.
        state.SetIterationTime(
            static_cast<double>(std::atoll(signedIn->c_str()) - client.StartNs()) / 1e9);
        records = std::strtoul(signedIn->substr(signedIn->rfind(' ') + 1).c_str(), nullptr, 10);
        const auto [rss, peak] = client.Memory();
        rssTotal += rss;
        peakTotal += peak;
        fs::remove_all(home);
    }
    state.counters["rss_MiB"] = benchmark::Counter(static_cast<double>(rssTotal) / 1024,
                                                   benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = benchmark::Counter(static_cast<double>(peakTotal) / 1024,
                                                    benchmark::Counter::kAvgIterations);
    state.counters["records"] = static_cast<double>(records);
}

} // namespace

// 21 starts of each: one start of either program varies by a fifth from the next, and a median
// of 7 moved the ratio by as much from run to run.
BENCHMARK(BM_StartupToWindowShown)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignedInWith5000Contacts)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
