#include "Server.h"

#include <algorithm>
#include <cstdio>

namespace corvidserver {

namespace {

constexpr auto kSweepInterval = std::chrono::milliseconds(500);
constexpr size_t kReadChunk = 64 * 1024;

} // namespace

Server::Server(ServerConfig config)
    : config_(std::move(config)), hashers_(static_cast<size_t>(std::max(1, config_.hashThreads))),
      readBuffer_(kReadChunk) {}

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
        error = "cannot open database " + config_.dbPath + ": " + error;
        return false;
    }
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
    HubLimits limits;
    for (ThrottleSettings* throttle : {&limits.signIn, &limits.registration}) {
        throttle->firstWait = std::chrono::milliseconds(config_.attemptWaitMs);
        throttle->maxWait = std::chrono::milliseconds(config_.attemptMaxWaitMs);
    }
    limits.signIn.freeAttempts = config_.signInFree;
    limits.registration.freeAttempts = config_.registerFree;
    hub_ = std::make_unique<Hub>(*store_, PasswordHasher(config_.kdfIterations), offload, limits,
                                 log, defer);
    context_.emplace(SessionContext{
        *hub_, readBuffer_, std::chrono::seconds(config_.idleSeconds),
        std::chrono::seconds(std::min(config_.idleSeconds, config_.unauthenticatedIdleSeconds)),
        config_.floodPerSecond, config_.maxLine, config_.maxSignedInLine, config_.maxOutput, log,
        [this](uint64_t id) { sessions_.erase(id); }});

    asio::error_code ec;
    auto address = asio::ip::make_address(config_.host, ec);
    if (ec) {
        error = "bad listen address " + config_.host;
        return false;
    }
    asio::ip::tcp::endpoint endpoint(address, config_.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + config_.host + ":" + std::to_string(config_.port) + ": " +
                ec.message();
        return false;
    }
    port_ = acceptor_.local_endpoint(ec).port();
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
    Sweep();
    return true;
}

std::string Server::ListenAddress() const {
    bool v6 = config_.host.find(':') != std::string::npos;
    return (v6 ? "[" + config_.host + "]" : config_.host) + ":" + std::to_string(port_);
}

void Server::Run() {
    io_.run();
    hashers_.join();
}

void Server::Stop() {
    asio::post(io_, [this] { Shutdown(); });
}

void Server::Accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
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
        auto session = std::make_shared<Session>(std::move(socket), ++nextId_, *context_);
        sessions_.emplace(nextId_, session);
        session->Start();
        Accept();
    });
}

void Server::Sweep() {
    sweepTimer_.expires_after(kSweepInterval);
    sweepTimer_.async_wait([this](const asio::error_code& ec) {
        if (ec || stopping_) {
            return;
        }
        auto now = Session::Clock::now();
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
    if (stopping_) {
        return;
    }
    stopping_ = true;
    Log("shutting down");
    asio::error_code ec;
    acceptor_.close(ec);
    sweepTimer_.cancel();
    acceptRetry_.cancel();
    signals_.cancel(ec);
    for (const auto& timer : delayed_) {
        timer->cancel();
    }
    std::vector<std::shared_ptr<Session>> all;
    for (const auto& [id, session] : sessions_) {
        all.push_back(session);
    }
    for (const auto& session : all) {
        session->Close("server shutting down");
    }
}

} // namespace corvidserver
