// A one-client TCP server on 127.0.0.1 for connection tests, driven from the test thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvid::test {

class LoopbackServer {
  public:
    // Listens on an ephemeral port. A receiveBuffer above 0 fixes the accepted connection's
    // receive buffer at about that size, so that a server that reads nothing is full soon.
    explicit LoopbackServer(int receiveBuffer = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Takes the pending connection; false when none came in time.
    bool Accept();
    bool Send(std::string_view bytes);
    // Reads until `count` bytes came, the peer closed or the deadline passed.
    std::string Receive(std::size_t count,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // True when the peer has closed its side (reads end of stream) within the deadline.
    bool PeerClosed(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    void CloseClient();

    // A port on which nothing listens (bound once, then released).
    static std::uint16_t UnusedPort();

  private:
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace corvid::test
