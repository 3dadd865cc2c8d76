// load_home: starts a fresh corvid-server on an ephemeral loopback port with a throwaway
// database and measures it: message throughput and latency between signed-in pairs, or the
// server's memory per idle signed-in session (--idle). With --cluster, two nodes linked through
// a Redis of its own are measured against one node, run for run. Talks to 127.0.0.1 only, stops
// by itself.
#include "load_home_wire.h"
#include "support/RedisProcess.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace loadhome;

// Command-line settings with their defaults; ParseArgs fills them and main reads them. An idle
// count above 0 switches from the message benchmark to the memory measurement, and floor or
// cluster choose what each run is compared with.
struct Args {
    std::string server;
    int users = 1000;
    int messages = 100; // per pair, both directions together
    // Sessions to sign in and hold for the memory measurement; 0 means the message benchmark runs
    // instead.
    int idle = 0;
    int kdfIterations = 10000;
    // Deadline for one run, counted from when that run's servers have started; registration,
    // sign-in and messaging all share it.
    int limitSeconds = 600;
    int inFlight = 1;  // messages each pair keeps under way
    std::string floor; // relay_floor: measured beside the server, run for run
    int runs = 1;
    std::string db; // a PostgreSQL URL to run the server on instead of a temporary SQLite file
    bool cluster = false; // two nodes through Redis against one node, in turns
};

// Reads argv strictly as option/value pairs from argv[1] on, and an unknown option fails at once.
// Numbers go through atoi, so a non-numeric value becomes 0 and then fails the range checks for
// users, messages, in-flight and runs.
bool ParseArgs(int argc, char** argv, Args& args) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        std::string value = argv[i + 1];
        if (option == "--server") {
            args.server = value;
        } else if (option == "--users") {
            args.users = std::atoi(value.c_str());
        } else if (option == "--messages") {
            args.messages = std::atoi(value.c_str());
        } else if (option == "--idle") {
            args.idle = std::atoi(value.c_str());
        } else if (option == "--kdf-iterations") {
            args.kdfIterations = std::atoi(value.c_str());
        } else if (option == "--time-limit") {
            args.limitSeconds = std::atoi(value.c_str());
        } else if (option == "--in-flight") {
            args.inFlight = std::atoi(value.c_str());
        } else if (option == "--floor") {
            args.floor = value;
        } else if (option == "--runs") {
            args.runs = std::atoi(value.c_str());
        } else if (option == "--db") {
            args.db = value;
        } else if (option == "--cluster") {
            // Any value other than "on" leaves cluster off, but the value is still consumed as the
            // option's pair.
            args.cluster = value == "on";
        } else {
            return false;
        }
    }
    // argc must be odd so that no option is left without its value; the loop above would silently
    // skip a trailing lone option. users needs at least 2 to form one pair. --db allows one run
    // only, because dropDb removes only the temporary SQLite files, so a second run would not
    // start from a fresh database.
    return argc % 2 == 1 && !args.server.empty() && args.users >= 2 && args.users <= 60000 &&
           args.idle >= 0 && args.idle <= 60000 && args.messages >= 1 && args.inFlight >= 1 &&
           args.runs >= 1 && (args.db.empty() || args.runs == 1);
}

// Lifts the soft open-file limit to the hard limit, since every signed-in user holds its own
// socket in this process. A failure is ignored; connections beyond the limit then fail in
// Loop::Open and are counted as failures.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The server under test, killed when this goes.
class ServerProcess {
  public:
    bool Start(const std::string& program, const Args& args, const std::string& dir,
               std::vector<std::string> extra = {}) {
        int out[2];
        if (pipe(out) != 0) {
            return false;
        }
        // Without --db every node started in a run gets the same SQLite file in the temporary
        // directory; this is how two cluster nodes share one database.
        std::string db = args.db.empty() ? dir + "/load.db" : args.db;
        std::string kdf = std::to_string(args.kdfIterations);
        pid_ = fork();
        // Only the child runs this branch. Its stdout becomes the pipe's write end, so the line
        // parsed below arrives there.
        if (pid_ == 0) {
            dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // Fixed options for every server: loopback on an ephemeral port, plus the values for
            // --flood, --kdf-iterations and --attempt-wait. Any extra options are appended after
            // them.
            std::vector<std::string> all = {
                program,   "--listen",         "127.0.0.1:0", "--db",           db,  "--flood",
                "1000000", "--kdf-iterations", kdf,           "--attempt-wait", "0", "--web",
                "off",     "--quiet"};
            all.insert(all.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (auto& arg : all) {
                // The strings in `all` are non-const and stay alive until execv, so their data()
                // pointers can serve as argv.
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only if execv fails. _exit skips the atexit handlers and stdio buffers the
            // child inherited. The pipe then closes with no line, so the parent's Start returns
            // false.
            _exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            return false;
        }
        // Reading byte by byte stops exactly at the newline. The parent closed its copy of the
        // write end above, so a child that exits early ends this loop with EOF instead of blocking
        // it.
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        size_t colon = line.rfind(':');
        if (line.rfind("listening ", 0) != 0 || colon == std::string::npos) {
            return false;
        }
        port_ = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
        return port_ != 0;
    }

    // A graceful stop first; a server that does not end within five seconds is killed.
    ~ServerProcess() {
        // pid_ is not positive when Start never forked or fork failed. kill with such a value
        // would signal a process group, so nothing is sent.
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        // 50 polls of 100 ms make the five-second grace period; waitpid also reaps the child, so
        // it leaves no zombie.
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                return;
            }
            usleep(100 * 1000);
        }
        std::fprintf(stderr, "server did not stop on SIGTERM; killing it\n");
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    // Scans /proc/<pid>/status for the "VmRSS:" key, whose value is in KiB. Returns -1 if the file
    // cannot be read or has no such line, for example once the process is gone.
    long RssKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string key;
        while (status >> key) {
            if (key == "VmRSS:") {
                long kib = 0;
                status >> kib;
                return kib;
            }
            // Discards the rest of a line whose first word is not the key.
            status.ignore(1 << 20, '\n');
        }
        return -1;
    }

    // User and system CPU time the process has used, in seconds.
    double CpuSeconds() const {
        // The command name in /proc/<pid>/stat sits in parentheses and may contain spaces, so
        // parsing starts two characters after the last ')'. Returns 0 if the file cannot be read.
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos) {
            return 0;
        }
        // Fields after the command name: state is the 3rd, utime the 14th, stime the 15th.
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        // i starts at 3 because the first token after the name is the state field. Fields 14 and
        // 15 are summed as clock ticks: 250 ticks at 100 per second give 2.5 s.
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i >= 14) {
                ticks += std::atof(field.c_str());
            }
        }
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    uint16_t Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// User i is named load<i>, e.g. load7. Registration, sign-in and messaging all derive the name
// from the index, and the password is the name plus "-pw" passed through Rot13.
std::string UserName(int i) {
    return "load" + std::to_string(i);
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs `loop` until `done()` or the deadline; false on time-out.
template <typename Done>
bool RunUntil(Loop& loop, Clock::time_point deadline, Done done, const Loop::ReplyFn& onReply,
              const Loop::CloseFn& onClose) {
    // done() is checked before each poll, so a condition that already holds returns true at once.
    // Each Poll waits at most 100 ms, which bounds how late the deadline is noticed.
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        loop.Poll(100, onReply, onClose);
    }
    return true;
}

// Registers users [0, count) over short connections, a bounded number at a time.
bool RegisterAll(Loop& loop, uint16_t port, int count, Clock::time_point deadline) {
    // At most 64 registrations are under way at once. A slot is freed only when the server closes
    // the connection, not by its reply.
    constexpr int kInFlight = 64;
    int next = 0, ok = 0, finished = 0, inFlight = 0;
    // Refills the window. A connection that fails to open counts as finished but not as ok, so the
    // loop still ends and the final check reports the shortfall.
    auto launch = [&] {
        while (inFlight < kInFlight && next < count) {
            int fd = loop.Open(port);
            if (fd < 0) {
                ++finished;
                ++next;
                continue;
            }
            std::string name = UserName(next++);
            loop.Send(fd,
                      "REGISTER:" + name + ":" + Rot13(name + "-pw") + ":" + name + "@example.org",
                      false);
            ++inFlight;
        }
    };
    launch();
    bool done = RunUntil(
        loop, deadline, [&] { return finished == count; },
        [&](int, const std::string& reply) { ok += reply == "OK"; },
        [&](int) {
            --inFlight;
            ++finished;
            launch();
        });
    if (ok != count) {
        std::fprintf(stderr, "registered %d of %d\n", ok, count);
    }
    // done is false on time-out. An ok count below count means some replies were not OK or some
    // connections failed to open.
    return done && ok == count;
}

// Signs users [0, count) in; returns user -> descriptor.
std::vector<int> SignInAll(Loop& loop, const std::vector<uint16_t>& ports, int count,
                           Clock::time_point deadline, const Loop::ReplyFn& afterLogin) {
    // Up to 256 sign-ins are pending at once. Unlike registration, these connections stay open,
    // because the returned descriptors carry the later traffic.
    constexpr int kInFlight = 256;
    std::vector<int> fds(static_cast<size_t>(count), -1);
    std::unordered_map<int, int> userOf;
    int next = 0, signedIn = 0, pending = 0, failed = 0;
    auto launch = [&] {
        while (pending < kInFlight && next < count) {
            // Users take the nodes in turn, so that every pair (2k, 2k+1) is split over two.
            int fd = loop.Open(ports[static_cast<size_t>(next) % ports.size()]);
            if (fd < 0) {
                ++failed;
                ++next;
                continue;
            }
            std::string name = UserName(next);
            fds[static_cast<size_t>(next)] = fd;
            userOf[fd] = next++;
            loop.Send(fd, "LOGIN:" + name + ":" + Rot13(name + "-pw") + ":font:5345");
            ++pending;
        }
    };
    launch();
    RunUntil(
        loop, deadline, [&] { return signedIn + failed == count; },
        [&](int fd, const std::string& reply) {
            // A reply starting "BLOCKS:" completes a sign-in; relay_floor sends it after
            // "BUDDIES:". Any reply starting "ERROR" counts as a failure. Other replies go to
            // afterLogin when one is given.
            if (reply.rfind("BLOCKS:", 0) == 0) {
                ++signedIn;
                --pending;
                launch();
            } else if (reply.rfind("ERROR", 0) == 0) {
                ++failed;
                --pending;
                launch();
            } else if (afterLogin) {
                afterLogin(fd, reply);
            }
        },
        [&](int) {});
    // Any failure or time-out returns an empty vector, which callers treat as failure. Connections
    // opened so far stay open until the Loop is destroyed.
    if (signedIn != count) {
        std::fprintf(stderr, "signed in %d of %d\n", signedIn, count);
        return {};
    }
    return fds;
}

// Both sender and receiver run in this process on the same steady clock, so an arrival time minus
// the embedded send time is the delay through the server.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// `nodes` share one database; users are registered on the first and signed in to each in turn.
int RunMessages(const Args& args, const std::vector<ServerProcess*>& nodes,
                Clock::time_point deadline, double& rate, double& cpuPerMessage) {
    // Returns 0 only when every expected message arrived before the deadline. rate and
    // cpuPerMessage are set whenever at least one message arrived; on earlier failures they keep
    // the caller's values.
    Loop loop;
    std::vector<uint16_t> ports;
    for (auto* node : nodes) {
        ports.push_back(node->Port());
    }
    // Only the difference across the messaging phase is used, so CPU spent on registration and
    // sign-in is left out.
    auto cpuOfAll = [&] {
        double sum = 0;
        for (auto* node : nodes) {
            sum += node->CpuSeconds();
        }
        return sum;
    };
    auto t0 = Clock::now();
    // Registration goes only to the first node. With two nodes, the second finds these users
    // through the shared database.
    if (!RegisterAll(loop, ports[0], args.users, deadline)) {
        return 1;
    }
    auto t1 = Clock::now();
    auto fds = SignInAll(loop, ports, args.users, deadline, nullptr);
    if (fds.empty()) {
        return 1;
    }
    auto t2 = Clock::now();
    std::printf("registered %d users in %.2f s (%.0f/s), signed in in %.2f s (%.0f/s)\n",
                args.users, Seconds(t1 - t0), args.users / Seconds(t1 - t0), Seconds(t2 - t1),
                args.users / Seconds(t2 - t1));

    // Pairs (2k, 2k+1) play ping-pong: every IM_IN is answered until the pair has sent M.
    int pairs = args.users / 2;
    // Maps each descriptor to its user index for the reply handler. With an odd user count, the
    // last user is signed in but belongs to no pair.
    std::unordered_map<int, int> userOf;
    for (int u = 0; u < 2 * pairs; ++u) {
        userOf[fds[static_cast<size_t>(u)]] = u;
    }
    std::vector<int> sent(static_cast<size_t>(pairs), 0);
    std::vector<int64_t> latencies;
    latencies.reserve(static_cast<size_t>(pairs) * static_cast<size_t>(args.messages));
    int64_t expected = static_cast<int64_t>(pairs) * args.messages;
    // from ^ 1 is the partner, so 6 and 7 talk to each other. sent[from / 2] counts both
    // directions of a pair together, and the send time in ns goes after ":t:".
    auto send = [&](int from) {
        int to = from ^ 1;
        sent[static_cast<size_t>(from / 2)]++;
        loop.Send(fds[static_cast<size_t>(from)],
                  "IM:" + UserName(to) + ":Arial||10||0||0||0||0:t:" + std::to_string(NowNs()));
    };
    auto start = Clock::now();
    double cpuStart = cpuOfAll();
    // Each pair starts with min(inFlight, messages) messages from alternating senders; with
    // inFlight 3, pair p sends from 2p, 2p+1, 2p. After that, each arrival triggers at most one
    // send, so the number in flight never grows.
    for (int p = 0; p < pairs; ++p) {
        for (int k = 0; k < args.inFlight && k < args.messages; ++k) {
            send(2 * p + k % 2);
        }
    }
    bool finished = RunUntil(
        loop, deadline, [&] { return static_cast<int64_t>(latencies.size()) == expected; },
        [&](int fd, const std::string& reply) {
            if (reply.rfind("IM_IN:", 0) != 0) {
                return;
            }
            // rfind takes the last ":t:", so the timestamp is read from the end of the IM_IN line
            // whatever the server puts before it.
            size_t mark = reply.rfind(":t:");
            if (mark == std::string::npos) {
                return;
            }
            latencies.push_back(NowNs() - std::atoll(reply.c_str() + mark + 3));
            // The receiver answers, so the next message travels back the other way. Once the
            // pair's count reaches messages, arrivals only drain what is still in flight.
            int user = userOf[fd];
            if (sent[static_cast<size_t>(user / 2)] < args.messages) {
                send(user);
            }
        },
        [&](int) {});
    // Measured from the first send to the last arrival, or to the deadline on time-out.
    auto elapsed = Seconds(Clock::now() - start);
    double cpu = cpuOfAll() - cpuStart;
    if (latencies.empty()) {
        std::fprintf(stderr, "no message arrived\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    // Nearest rank on the sorted list, in microseconds. With 1000 latencies, q 0.99 takes index
    // int(0.99 * 999) = 989, and q 1.0 takes the maximum.
    auto pct = [&](double q) {
        return static_cast<double>(latencies[static_cast<size_t>(q * (latencies.size() - 1))]) /
               1000.0;
    };
    // The rate counts only delivered messages, even after a time-out.
    rate = static_cast<double>(latencies.size()) / elapsed;
    cpuPerMessage = cpu / static_cast<double>(latencies.size());
    std::printf("messages: %zu of %lld delivered in %.2f s: %.0f messages/s over %d pairs, "
                "%d in flight each\n",
                latencies.size(), static_cast<long long>(expected), elapsed, rate, pairs,
                args.inFlight);
    std::printf("server CPU (%zu node%s): %.2f s, %.2f us per message\n", nodes.size(),
                nodes.size() > 1 ? "s together" : "", cpu, cpuPerMessage * 1e6);
    std::printf("latency send -> IM_IN: p50 %.0f us, p99 %.0f us, max %.0f us\n", pct(0.50),
                pct(0.99), pct(1.0));
    return finished ? 0 : 1;
}

// Takes RSS three times: at start, after registering over short connections, and after all
// sessions are signed in and held open. The growth between the last two, divided by idle, is the
// per-session cost: 20000 KiB over 10000 sessions gives 20000 * 1024 / 10000 = 2048 bytes.
int RunIdle(const Args& args, ServerProcess& server, Clock::time_point deadline) {
    Loop loop;
    long start = server.RssKiB();
    if (!RegisterAll(loop, server.Port(), args.idle, deadline)) {
        return 1;
    }
    long registered = server.RssKiB();
    auto fds = SignInAll(loop, {server.Port()}, args.idle, deadline, nullptr);
    if (fds.empty()) {
        return 1;
    }
    // Let the server finish its writes and settle.
    auto settle = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < settle) {
        // Polls with handlers that do nothing, so replies are drained and discarded while the
        // server settles.
        loop.Poll(
            100, [](int, const std::string&) {}, [](int) {});
    }
    long after = server.RssKiB();
    std::printf("idle: %d sessions signed in and open (%zu connections)\n", args.idle,
                loop.OpenCount());
    std::printf("server VmRSS: %ld KiB at start, %ld KiB after registering, %ld KiB with all "
                "sessions\n",
                start, registered, after);
    std::printf("memory per idle session: %.0f bytes\n", (after - registered) * 1024.0 / args.idle);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Args args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(stderr,
                     "usage: load_home --server PATH [--users N] [--messages M] [--idle N]\n"
                     "                 [--kdf-iterations K] [--time-limit S] [--in-flight K]\n"
                     "                 [--floor RELAY_FLOOR_PATH] [--runs R] [--cluster on]\n"
                     "                 [--db POSTGRESQL_URL (an empty database; one run)]\n");
        return 2;
    }
    RaiseDescriptorLimit();
    // SIGPIPE is ignored so that writing to a connection the server has closed fails with an error
    // instead of ending the process; Loop's send also passes MSG_NOSIGNAL.
    signal(SIGPIPE, SIG_IGN);
    char dirTemplate[] = "/tmp/load_home-XXXXXX";
    // mkdtemp fills in the XXXXXX; dir points into dirTemplate, which lives until main returns.
    char* dir = mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    // One Redis, started only with --cluster, serves every run.
    std::unique_ptr<corvid::test::RedisProcess> redis;
    if (args.cluster) {
        redis = std::make_unique<corvid::test::RedisProcess>();
        if (!redis->Running()) {
            std::fprintf(stderr, "no Redis: %s\n", redis->Failure().c_str());
            return 1;
        }
    }
    // One run of `program` on a fresh database; the message rate goes to `rate`.
    auto runOnce = [&](const std::string& program, double& rate, double& cpu) {
        ServerProcess server;
        // --idle with --cluster: one node linked to Redis, to see what the link costs a session.
        std::vector<std::string> extra;
        if (args.cluster && args.idle > 0) {
            extra = {"--redis", redis->Address()};
        }
        if (!server.Start(program, args, dir, extra)) {
            std::fprintf(stderr, "could not start %s\n", program.c_str());
            return 1;
        }
        auto deadline = Clock::now() + std::chrono::seconds(args.limitSeconds);
        int result = args.idle > 0 ? RunIdle(args, server, deadline)
                                   : RunMessages(args, {&server}, deadline, rate, cpu);
        return result;
    };
    // Two nodes of `program` linked through `redis`, on one database.
    auto runCluster = [&](const std::string& program, const std::string& redis, double& rate,
                          double& cpu) {
        // Both nodes get the same database path and differ only in their --node name. If either
        // start fails, any node already started is stopped by its destructor on return.
        ServerProcess one, two;
        if (!one.Start(program, args, dir, {"--redis", redis, "--node", "one"}) ||
            !two.Start(program, args, dir, {"--redis", redis, "--node", "two"})) {
            std::fprintf(stderr, "could not start two nodes of %s\n", program.c_str());
            return 1;
        }
        auto deadline = Clock::now() + std::chrono::seconds(args.limitSeconds);
        return RunMessages(args, {&one, &two}, deadline, rate, cpu);
    };
    // Removes the SQLite file with its -wal and -shm companions, so the next run registers into an
    // empty database. A missing file is ignored, and a PostgreSQL database given by --db is never
    // touched.
    auto dropDb = [&] {
        std::string db = std::string(dir) + "/load.db";
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::remove((db + suffix).c_str());
        }
    };
    int rc = 0;
    std::vector<double> ratios, cpuRatios;
    // rc collects failures with |=, so any failed run makes the exit code 1, and the loop stops
    // after the first failure.
    for (int run = 0; run < args.runs && rc == 0; ++run) {
        double floorRate = 0, serverRate = 0, floorCpu = 0, serverCpu = 0;
        if (args.cluster && args.idle == 0) {
            // One node and two take turns; every message of the two crosses Redis.
            std::printf("run %d, one node:\n", run + 1);
            rc |= runOnce(args.server, floorRate, floorCpu);
            dropDb();
            std::printf("run %d, two nodes through Redis:\n", run + 1);
            rc |= runCluster(args.server, redis->Address(), serverRate, serverCpu);
            dropDb();
            ratios.push_back(serverRate / floorRate);
            // Here the CPU ratio is two nodes over one node, so a value above 1 means the Redis
            // link adds CPU per message.
            cpuRatios.push_back(floorCpu > 0 ? serverCpu / floorCpu : 0);
            std::printf("run %d: two nodes %.0f messages/s, one node %.0f messages/s, ratio %.2f; "
                        "CPU per message two/one %.2f\n",
                        run + 1, serverRate, floorRate, ratios.back(), cpuRatios.back());
            continue;
        }
        // The floor is compared only in message mode; with --idle it is ignored.
        if (!args.floor.empty() && args.idle == 0) {
            // The floor and the server take turns, so that a busy machine weighs on both alike.
            std::printf("run %d, floor:\n", run + 1);
            rc |= runOnce(args.floor, floorRate, floorCpu);
            dropDb();
            std::printf("run %d, server:\n", run + 1);
        }
        rc |= runOnce(args.server, serverRate, serverCpu);
        dropDb();
        // Ratios are recorded only when a floor run delivered at least one message.
        if (floorRate > 0) {
            ratios.push_back(serverRate / floorRate);
            // CPU per message barely moves when other work shares the machine; the rate does.
            cpuRatios.push_back(serverCpu > 0 ? floorCpu / serverCpu : 0);
            std::printf("run %d: server/floor rate %.2f, CPU per message floor/server %.2f\n",
                        run + 1, ratios.back(), cpuRatios.back());
        }
    }
    // Sorts in place and takes the upper middle as the median: with 4 runs, index 2 of 0..3.
    auto summary = [](const char* what, std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        std::printf("%s over %zu runs: min %.2f, median %.2f, max %.2f\n", what, values.size(),
                    values.front(), values[values.size() / 2], values.back());
    };
    if (!ratios.empty() && args.cluster) {
        summary("two nodes/one node message rate", ratios);
        summary("two nodes/one node server CPU per message", cpuRatios);
    } else if (!ratios.empty()) {
        summary("server/floor message rate", ratios);
        summary("floor/server CPU per message", cpuRatios);
    }
    // The files go first because rmdir only deletes an empty directory.
    dropDb();
    ::rmdir(dir);
    return rc;
}
