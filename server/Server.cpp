/*
 * Runs the server on one Asio loop. Start opens the store, binds the plain listener and, when a
 * certificate is set, the TLS one, then starts the Redis link if configured, builds the Hub and
 * the shared session context, and begins accepting and the idle sweep. Password hashing runs on
 * the hashers_ pool, and each result is posted back to the loop. Sessions sit in sessions_ by id
 * and remove themselves through the context's callback. Shutdown runs once on the loop: it closes
 * listeners, cancels timers and signals, closes every session and stops the cluster, so that
 * io_.run() can return.
 */
#include "Server.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace corvidserver {

namespace {

constexpr auto kSweepInterval = std::chrono::milliseconds(500);
constexpr size_t kReadChunk = 64 * 1024;

} // namespace

// A hashThreads below 1 still gives one hashing thread; 0 or -3 both yield a pool of 1. The single
// 64 KiB readBuffer_ is handed to every session through the context.
Server::Server(ServerConfig config)
    : config_(std::move(config)), hashers_(static_cast<size_t>(std::max(1, config_.hashThreads))),
      readBuffer_(kReadChunk) {}

// Joining the pool first means no hashing work that captured this is still running while sessions
// and members are torn down.
Server::~Server() {
    hashers_.join();
    sessions_.clear();
}

void Server::Log(const std::string& line) const {
    if (config_.log) {
        std::string out = "corvid-server: " + line + "\n";
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
}

bool Server::Start(std::string& error) {
    store_ = Store::Open(config_.dbPath, error);
    if (!store_) {
        error = "cannot open database " + Store::Describe(config_.dbPath) + ": " + error;
        return false;
    }
    // The work runs on the pool and done is posted to io_, so completions always run on the loop
    // thread.
    auto offload = [this](std::function<void()> work, std::function<void()> done) {
        // The work guard keeps the loop running until the result is back on it.
        asio::post(hashers_, [this, work = std::move(work), done = std::move(done),
                              guard = asio::make_work_guard(io_)]() mutable {
            work();
            asio::post(io_, std::move(done));
        });
    };
    Hub::Log log;
    if (config_.log) {
        log = [this](const std::string& line) { Log(line); };
    }
    // Each timer is kept in delayed_ so Shutdown can cancel it; the handler erases its own entry,
    // and done is skipped when the wait was cancelled or shutdown has begun.
    auto defer = [this](std::chrono::milliseconds wait, std::function<void()> done) {
        auto timer = std::make_shared<asio::steady_timer>(io_, wait);
        delayed_.insert(timer);
        timer->async_wait([this, timer, done = std::move(done)](const asio::error_code& ec) {
            delayed_.erase(timer);
            if (!ec && !stopping_) {
                done();
            }
        });
    };
    // A failure of either listener aborts Start.
    if (!Listen(acceptor_, config_.host, config_.port, error) ||
        (!config_.tlsCert.empty() && !StartTls(error))) {
        return false;
    }
    asio::error_code ec;
    // Read back from the socket, so a configured port 0 becomes the port the system chose.
    port_ = acceptor_.local_endpoint(ec).port();
    // Bound before the Hub starts: the node's default name holds the port.
    if (!config_.redis.empty() && !StartCluster(log, error)) {
        return false;
    }
    HubLimits limits;
    // Both throttles share the same wait settings; only their free-attempt counts differ.
    for (ThrottleSettings* throttle : {&limits.signIn, &limits.registration}) {
        throttle->firstWait = std::chrono::milliseconds(config_.attemptWaitMs);
        throttle->maxWait = std::chrono::milliseconds(config_.attemptMaxWaitMs);
    }
    limits.signIn.freeAttempts = config_.signInFree;
    limits.registration.freeAttempts = config_.registerFree;
    hub_ = std::make_unique<Hub>(*store_, PasswordHasher(config_.kdfIterations), offload, limits,
                                 log, defer, cluster_.get());
    // The unauthenticated idle limit never exceeds the general one: idle 300 s and unauthenticated
    // 600 s give 300 s for both. The last callback lets a closing session drop itself from
    // sessions_.
    context_.emplace(SessionContext{
        *hub_, readBuffer_, std::chrono::seconds(config_.idleSeconds),
        std::chrono::seconds(std::min(config_.idleSeconds, config_.unauthenticatedIdleSeconds)),
        config_.floodPerSecond, config_.maxLine, config_.maxSignedInLine, config_.maxOutput, log,
        [this](uint64_t id) { sessions_.erase(id); }});

    if (config_.handleSignals) {
        signals_.add(SIGINT);
        signals_.add(SIGTERM);
        signals_.async_wait([this](const asio::error_code& signalEc, int) {
            if (!signalEc) {
                Shutdown();
            }
        });
    }
    Accept();
    if (tls_) {
        AcceptTls();
    }
    Sweep();
    return true;
}

bool Server::StartCluster(const Hub::Log& log, std::string& error) {
    RedisAddress address;
    if (!RedisAddress::Parse(config_.redis, address)) {
        error = "bad Redis address " + config_.redis;
        return false;
    }
    std::string node = config_.node;
    // The default node name is the host name plus the bound port; host "a" on port 5000 gives
    // "a:5000". Passing sizeof host - 1 leaves the zeroed last byte as a terminator if the name is
    // truncated.
    if (node.empty()) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        node = std::string(host) + ":" + std::to_string(port_);
    }
    cluster_ = std::make_unique<RedisCluster>(io_, address, node, log);
    return cluster_->Start(error);
}

bool Server::Listen(asio::ip::tcp::acceptor& acceptor, const std::string& host, uint16_t port,
                    std::string& error) {
    asio::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) {
        error = "bad listen address " + host;
        return false;
    }
    asio::ip::tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // reuse_address lets a restarted server bind while connections from the earlier run linger
        // in TIME_WAIT.
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    return true;
}

bool Server::StartTls(std::string& error) {
    tls_.emplace(asio::ssl::context::tls_server);
    asio::error_code ec;
    tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use,
                      ec);
    tls_->use_certificate_chain_file(config_.tlsCert, ec);
    if (ec) {
        error = "cannot use TLS certificate " + config_.tlsCert + ": " + ec.message();
        return false;
    }
    tls_->use_private_key_file(config_.tlsKey, asio::ssl::context::pem, ec);
    if (ec) {
        error = "cannot use TLS key " + config_.tlsKey + ": " + ec.message();
        return false;
    }
    if (!Listen(tlsAcceptor_, config_.tlsHost, config_.tlsPort, error)) {
        return false;
    }
    // Read back like the plain port, so a TLS port of 0 reports the chosen one.
    tlsPort_ = tlsAcceptor_.local_endpoint(ec).port();
    return true;
}

std::string Server::TlsListenAddress() const {
    if (!tls_) {
        return {};
    }
    // A host holding ':' is taken as IPv6 and bracketed: "::1" with port 7000 gives "[::1]:7000".
    bool v6 = config_.tlsHost.find(':') != std::string::npos;
    return (v6 ? "[" + config_.tlsHost + "]" : config_.tlsHost) + ":" + std::to_string(tlsPort_);
}

std::string Server::ListenAddress() const {
    bool v6 = config_.host.find(':') != std::string::npos;
    return (v6 ? "[" + config_.host + "]" : config_.host) + ":" + std::to_string(port_);
}

void Server::Run() {
    io_.run();
    // The loop has ended, so no new work reaches the pool; this waits for what is left.
    hashers_.join();
}

void Server::Stop() {
    // Posting lets any thread call Stop while Shutdown itself only runs on the loop thread that
    // owns the state.
    asio::post(io_, [this] { Shutdown(); });
}

void Server::Accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        // After shutdown the handler returns without re-arming, so accepting no longer keeps the
        // loop alive.
        if (stopping_) {
            return;
        }
        if (ec) {
            // Out of descriptors or similar: wait instead of spinning on the error.
            Log("accept failed: " + ec.message());
            acceptRetry_.expires_after(std::chrono::milliseconds(100));
            acceptRetry_.async_wait([this](const asio::error_code& waitEc) {
                if (!waitEc && !stopping_) {
                    Accept();
                }
            });
            return;
        }
        // Ids start at 1 and grow by one per accepted connection; accepting is re-armed at once.
        Open(std::make_shared<Session>(std::move(socket), ++nextId_, *context_));
        Accept();
    });
}

void Server::AcceptTls() {
    tlsAcceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (stopping_) {
            return;
        }
        if (ec) {
            Log("TLS accept failed: " + ec.message());
            // Waits instead of spinning on the error, as the plain listener does.
            auto retry = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
            retry->async_wait([this, retry](const asio::error_code& waitEc) {
                if (!waitEc && !stopping_) {
                    AcceptTls();
                }
            });
            return;
        }
        Open(std::make_shared<Session>(std::move(socket), *tls_, ++nextId_, *context_));
        AcceptTls();
    });
}

void Server::Open(std::shared_ptr<Session> session) {
    sessions_.emplace(session->Id(), session);
    session->Start();
}

void Server::Sweep() {
    sweepTimer_.expires_after(kSweepInterval);
    sweepTimer_.async_wait([this](const asio::error_code& ec) {
        if (ec || stopping_) {
            return;
        }
        auto now = Session::Clock::now();
        // Sessions are copied first so the iteration stays valid if a session removes itself from
        // sessions_ during CheckIdle.
        std::vector<std::shared_ptr<Session>> all;
        all.reserve(sessions_.size());
        for (const auto& [id, session] : sessions_) {
            all.push_back(session);
        }
        for (const auto& session : all) {
            session->CheckIdle(now);
        }
        Sweep();
    });
}

void Server::Shutdown() {
    // Both a signal and Stop can lead here; the flag makes the second call do nothing.
    if (stopping_) {
        return;
    }
    stopping_ = true;
    Log("shutting down");
    asio::error_code ec;
    acceptor_.close(ec);
    tlsAcceptor_.close(ec);
    sweepTimer_.cancel();
    acceptRetry_.cancel();
    signals_.cancel(ec);
    for (const auto& timer : delayed_) {
        timer->cancel();
    }
    // Copied for the same reason as in the sweep: Close can make a session erase itself from
    // sessions_.
    std::vector<std::shared_ptr<Session>> all;
    for (const auto& [id, session] : sessions_) {
        all.push_back(session);
    }
    for (const auto& session : all) {
        session->Close("server shutting down");
    }
    if (cluster_) {
        cluster_->Stop();
    }
}

} // namespace corvidserver
