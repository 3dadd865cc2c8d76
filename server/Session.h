#pragma once
// One client connection on the event loop: cuts and decodes lines, applies flood control and
// the per-connection bounds, queues replies, and hands commands to the Hub.

#include "FloodGate.h"
#include "LineCutter.h"
#include "Peer.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvidserver {

class Hub;

struct SessionContext {
    Hub& hub;
    // Shared by every session: the loop is single-threaded and a read is consumed at once, so
    // no connection needs a buffer of its own while it waits.
    std::vector<char>& readBuffer;
    std::chrono::seconds idle;
    std::chrono::seconds unauthenticatedIdle;
    int floodPerSecond;
    size_t maxLine;
    size_t maxSignedInLine;
    size_t maxOutput;
    std::function<void(const std::string&)> log;
    std::function<void(uint64_t id)> closed; // the session is finished; drop it
};

class Session : public Peer, public std::enable_shared_from_this<Session> {
  public:
    using Clock = std::chrono::steady_clock;

    Session(asio::ip::tcp::socket socket, uint64_t id, SessionContext& context);
    // The same line protocol inside TLS; the handshake comes first.
    Session(asio::ip::tcp::socket socket, asio::ssl::context& tls, uint64_t id,
            SessionContext& context);

    void Start();
    // Closes at once, dropping what is queued. Safe to call more than once.
    void Close(const char* why);
    // Closes the connection if it has been silent too long.
    void CheckIdle(Clock::time_point now);

    uint64_t Id() const override { return id_; }
    void Deliver(std::string_view line) override;
    size_t Queued() const override { return outbox_.size() + writing_.size(); }
    void Disconnect() override;
    std::string RemoteAddress() const override { return address_; }

  private:
    // TLS sessions are few: each keeps its stream and a read buffer of its own.
    struct Tls {
        Tls(asio::ip::tcp::socket socket, asio::ssl::context& context)
            : stream(std::move(socket), context) {}
        asio::ssl::stream<asio::ip::tcp::socket> stream;
        std::array<char, 16 * 1024> buffer{};
    };

    asio::ip::tcp::socket& Lowest() { return tls_ ? tls_->stream.next_layer() : socket_; }
    void Begin();
    void WaitForInput();
    void ReadAvailable();
    // Bytes read from the connection.
    void Consume(const char* data, size_t size);
    void Process(std::vector<std::string>& lines);
    void StartWrite();
    // Writes what the replies of this turn of the loop queued, in one go.
    void Flush();

    asio::ip::tcp::socket socket_; // moved into tls_ for a TLS session
    std::unique_ptr<Tls> tls_;
    uint64_t id_;
    SessionContext& context_;
    std::string address_;
    LineCutter cutter_;
    FloodGate flood_;
    std::string outbox_;
    std::string writing_;
    Clock::time_point lastInput_;
    Clock::time_point closingSince_{};
    bool closing_ = false; // finish writing, then close
    bool overflowed_ = false;
    bool flushQueued_ = false;
    bool closed_ = false;
};

} // namespace corvidserver
