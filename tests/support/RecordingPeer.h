// A one-connection loopback server that records what a client sends and sends what the
// test gives it: a stand-in for a server whose replies the test wants to choose.
#pragma once

#include <mutex>
#include <string>
#include <thread>

namespace corvid::test {

class RecordingPeer {
  public:
    RecordingPeer();
    ~RecordingPeer();
    RecordingPeer(const RecordingPeer&) = delete;
    RecordingPeer& operator=(const RecordingPeer&) = delete;

    std::string Port() const { return std::to_string(port_); }
    // Everything received so far.
    std::string Received() const;
    // Waits until the received bytes contain text.
    bool WaitFor(const std::string& text) const;
    bool Send(const std::string& bytes);
    // Closes the accepted connection (the client sees its peer go).
    void Disconnect();

  private:
    void Serve();
    int listener_ = -1;
    int peer_ = -1;
    unsigned short port_ = 0;
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

} // namespace corvid::test
