#pragma once
// The listening server: one Asio event loop over every connection, the store, the Hub, a small
// pool for password hashing, the idle sweep and a graceful stop.

#include "Hub.h"
#include "RedisCluster.h"
#include "ServerConfig.h"
#include "Session.h"
#include "Store.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvidserver {

class Server {
  public:
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the store and starts listening; false with a reason on failure.
    bool Start(std::string& error);
    // "ADDR:PORT" actually bound (the port is chosen by the system for port 0).
    std::string ListenAddress() const;
    uint16_t Port() const { return port_; }
    // The TLS listener's "ADDR:PORT" and port; empty and 0 without TLS.
    std::string TlsListenAddress() const;
    uint16_t TlsPort() const { return tlsPort_; }

    // Serves until Stop() or, with handleSignals, SIGTERM/SIGINT; then closes every session.
    void Run();
    // Thread-safe.
    void Stop();

  private:
    bool Listen(asio::ip::tcp::acceptor& acceptor, const std::string& host, uint16_t port,
                std::string& error);
    bool StartTls(std::string& error);
    bool StartCluster(const Hub::Log& log, std::string& error);
    void Accept();
    void AcceptTls();
    void Open(std::shared_ptr<Session> session);
    void Sweep();
    void Shutdown();
    void Log(const std::string& line) const;

    ServerConfig config_;
    asio::io_context io_{1};
    asio::thread_pool hashers_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<RedisCluster> cluster_; // only with --redis
    std::unique_ptr<Hub> hub_;
    std::vector<char> readBuffer_;
    std::optional<SessionContext> context_;
    asio::ip::tcp::acceptor acceptor_{io_};
    asio::ip::tcp::acceptor tlsAcceptor_{io_};
    std::optional<asio::ssl::context> tls_;
    asio::steady_timer sweepTimer_{io_};
    asio::steady_timer acceptRetry_{io_};
    asio::signal_set signals_{io_};
    std::map<uint64_t, std::shared_ptr<Session>> sessions_;
    // Answers held back from guessers; cancelled at shutdown so that the loop can end.
    std::set<std::shared_ptr<asio::steady_timer>> delayed_;
    uint64_t nextId_ = 0;
    uint16_t port_ = 0;
    uint16_t tlsPort_ = 0;
    bool stopping_ = false;
};

} // namespace corvidserver
