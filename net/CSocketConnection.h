// One client TCP connection with a reader thread; subclasses cut the byte stream into units.
#pragma once

#include "core/Dispatcher.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace corvid {

enum class ConnEvent { Established = 0, Failed = 1, Dropped = 2, ZeroLength = 3 };

// The text each event leaves in the debug log.
std::string_view ConnEventTrace(ConnEvent code);

class CSocketConnection {
  public:
    // Units reach the client on the user-interface thread of `dispatcher`.
    explicit CSocketConnection(Dispatcher& dispatcher);
    CSocketConnection(const CSocketConnection&) = delete;
    CSocketConnection& operator=(const CSocketConnection&) = delete;
    // Closes first. Never destroy a connection on its own reader thread.
    virtual ~CSocketConnection();

    // Blocking TCP connect over any address family, within the connect limit. Close() from
    // another thread, or `cancel` turning true, ends it at once with false. A literal address
    // is used as it stands (IPv6 with or without brackets), any other name is looked up.
    bool Connect(const std::string& host, std::uint16_t port,
                 const std::atomic<bool>* cancel = nullptr);
    // The port as decimal text (as the text table holds it); false when it is not a port.
    bool Connect(const std::string& host, std::string_view port,
                 const std::atomic<bool>* cancel = nullptr);
    bool StartReader();
    // Why the last Connect or StartReader failed, in a few plain words; empty after success.
    std::string ConnectFailure() const;

    // Safe from any thread. Sends the whole buffer or nothing is counted as sent: returns
    // `count` once every byte is out, 0 when the connection is not open or there is nothing
    // to send, -1 on failure. A peer that takes no byte for timeoutMs (-1: the send limit)
    // is lost: the connection is shut down and the reader reports it as dropped.
    int Send(const char* bytes, std::size_t count, int timeoutMs = -1);
    int SendBytes(std::string_view bytes, int timeoutMs = -1) {
        return Send(bytes.data(), bytes.size(), timeoutMs);
    }
    // Limits for this connection (defaults: 20 s to connect, 8 s for a send to make progress).
    void SetConnectLimit(std::chrono::milliseconds limit) { connectLimit_ = limit; }
    void SetSendLimit(std::chrono::milliseconds limit) { sendLimit_ = limit; }
    // Returns the bytes read; 0 when the wait ended without data; -1 when the peer closed,
    // the read failed or the connection is not open.
    int Receive(char* bytes, std::size_t capacity, int timeoutMs);

    // Ends the connection without a Dropped event. Safe on the user-interface thread while
    // the reader waits for it; on the reader thread itself it only starts the ending.
    void Close();

    bool IsOpen() const { return fd_.load() >= 0; }
    bool IsReaderRunning() const { return readerExists_.load(); }
    // The address this machine uses for the connection (or, before connecting, the first
    // address of the local host name), as text: dotted IPv4 or IPv6.
    bool LocalAddress(std::string& address) const;

  protected:
    // Reader thread. The base does nothing.
    virtual void OnData(const char* bytes, std::size_t count);
    virtual void OnConnectionEvent(ConnEvent code);

    // Runs work on the user-interface thread and waits for it. False, without running it
    // or without waiting for its end, once the connection is closing.
    bool Deliver(std::function<void()> work);
    // Builds the bytes and sends them under the send lock, so that numbering and sending
    // are one step for every thread (AIM frame sequence numbers).
    int SendBuilt(const std::function<std::string()>& build, int timeoutMs = -1);
    // Shuts the socket down from the reader thread (a framing error): the reader then ends
    // and raises Dropped unless Close came first.
    void Abandon();
    bool IsClosing() const { return closing_.load(); }

  private:
    void ReaderLoop();
    int SendLocked(const char* bytes, std::size_t count, int timeoutMs);

    Dispatcher& dispatcher_;
    Dispatcher::ChannelId channel_;
    std::atomic<int> fd_{-1};
    std::atomic<bool> closing_{false};
    std::atomic<bool> readerExists_{false};
    std::atomic<std::thread::id> readerId_{};
    std::chrono::milliseconds connectLimit_{20000};
    std::chrono::milliseconds sendLimit_{8000};
    std::thread reader_;
    std::string connectFailure_; // guarded by lifeMutex_
    std::mutex sendMutex_; // one whole send at a time; also guards closing the descriptor
    mutable std::mutex lifeMutex_; // Connect, StartReader and Close
};

} // namespace corvid
