#pragma once
// Stands in front of the page server. The cpp-httplib of Debian 12 (0.11) keeps reading a
// header line that never ends, so its memory has no bound. The gate takes the public
// connections itself, reads each request head within a size and a time bound, refuses what
// does not fit, and passes only whole, bounded heads to the page server over a private socket,
// relaying its answer back. One request per connection.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvidserver {

class WebGate {
  public:
    struct Limits {
        size_t maxHeadBytes = 16 * 1024;
        int headSeconds = 5;      // the whole head, however slowly it comes
        int answerSeconds = 10;   // the page server's answer, relayed
        size_t maxAnswerBytes = 4 * 1024 * 1024;
        int workers = 8;
        size_t maxWaiting = 64;   // accepted connections waiting for a worker; more are closed
    };

    WebGate(int listener, std::string pageServerPath, Limits limits);
    ~WebGate();
    WebGate(const WebGate&) = delete;
    WebGate& operator=(const WebGate&) = delete;

    void Start();
    // Closes the listener, ends the workers after their current connection.
    void Stop();

  private:
    void AcceptLoop();
    void Work();
    void Serve(int client);

    int listener_;
    int wake_[2] = {-1, -1}; // wakes the accept loop on Stop()
    std::string pageServerPath_;
    Limits limits_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<int> waiting_;
    bool stopping_ = false;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

} // namespace corvidserver
