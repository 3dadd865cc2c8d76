// One client TCP connection with a reader thread; subclasses cut the byte stream into units.
#pragma once

#include "core/Dispatcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // Before Connect: the connections that follow run inside TLS, the certificate checked
    // against the system's authorities and `extraCaFile` (empty: none) and the host name
    // checked; a refusal fails Connect with the reason in ConnectFailure.
    void UseTls(std::string extraCaFile);
    void UsePlain();
    // Why the last Connect or StartReader failed, in a few plain words; empty after success.
    std::string ConnectFailure() const;

    // Safe from any thread and never waits for the peer: queues the whole buffer for the
    // connection's writer thread and returns `count`. Returns 0, queueing nothing, when the
    // connection is not open, is closing or there is nothing to send, and -1 once the
    // connection is lost. The bytes of one call leave contiguous, and calls leave in the order
    // they were queued. A peer that takes no byte for the send limit, or leaves more than the
    // queue limit waiting, is lost: the connection is shut down and the reader reports it as
    // dropped, so nothing queued is dropped without the client hearing of it.
    int Send(const char* bytes, std::size_t count);
    int SendBytes(std::string_view bytes) { return Send(bytes.data(), bytes.size()); }
    // Limits for this connection (defaults: 20 s to connect, 8 s for the peer to take a byte
    // of what waits, 8 MiB waiting).
    void SetConnectLimit(std::chrono::milliseconds limit) { connectLimit_ = limit; }
    void SetSendLimit(std::chrono::milliseconds limit) { sendLimit_ = limit; }
    void SetQueueLimit(std::size_t bytes);
    // Bytes queued and not yet handed to the system.
    std::size_t QueuedBytes() const;
    // Returns the bytes read; 0 when the wait ended without data; -1 when the peer closed,
    // the read failed or the connection is not open.
    int Receive(char* bytes, std::size_t capacity, int timeoutMs);

    // Ends the connection without a Dropped event and never waits for the peer: what the
    // system takes at once of the queued bytes still goes out, the rest is dropped. Safe on
    // the user-interface thread while the reader waits for it; on the reader thread itself it
    // only starts the ending. It never waits for the user-interface thread: called elsewhere,
    // a handler already running there may still be running when it returns, so destroy the
    // connection on the user-interface thread (or after that thread has moved on).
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
    // Builds the bytes and queues them under the queue lock, so that numbering and queueing
    // are one step for every thread (AIM frame sequence numbers). `build` runs only when the
    // bytes can be queued. Returns what Send returns.
    int SendBuilt(const std::function<std::string()>& build);
    // Shuts the socket down from the reader thread (a framing error): the reader then ends
    // and raises Dropped unless Close came first.
    void Abandon();
    bool IsClosing() const { return closing_.load(); }

  private:
    enum class WriteEnd { Done, Stopped, Lost };

    void ReaderLoop();
    void WriterLoop(int fd, int wake);
    WriteEnd WriteOut(int fd, int wake, const std::string& chunk, std::size_t& at);
    int QueueLocked(std::string_view bytes);
    // Both with queueMutex_ held: the writer ends (after handing over what it can without
    // waiting), or the connection is lost and the writer ends at once.
    void StopWriterLocked();
    void MarkLostLocked();

    Dispatcher& dispatcher_;
    Dispatcher::ChannelId channel_;
    std::atomic<int> fd_{-1};
    std::atomic<bool> closing_{false};
    std::atomic<bool> readerExists_{false};
    std::atomic<std::thread::id> readerId_{};
    std::chrono::milliseconds connectLimit_{20000};
    std::atomic<std::chrono::milliseconds> sendLimit_{std::chrono::milliseconds(8000)};
    std::thread reader_;
    std::thread writer_;
    std::string connectFailure_;   // guarded by lifeMutex_
    bool tls_ = false;             // guarded by lifeMutex_
    std::string tlsCaFile_;        // guarded by lifeMutex_
    mutable std::mutex lifeMutex_; // Connect, StartReader and Close

    // The outgoing queue, shared by the senders and the writer thread.
    mutable std::mutex queueMutex_;
    std::condition_variable queued_;
    std::string pending_;      // queued, not yet taken by the writer
    std::size_t inFlight_ = 0; // taken by the writer, not yet handed to the system
    std::size_t queueLimit_ = std::size_t{8} << 20;
    bool accepting_ = false;  // a writer runs and takes what Send queues
    bool stopWriter_ = false; // the writer is to end
    bool lost_ = false;       // lost: Send fails until the next Connect
    int wakeRead_ = -1;       // a pipe that wakes the writer from its wait for the socket
    int wakeWrite_ = -1;
};

} // namespace corvid
