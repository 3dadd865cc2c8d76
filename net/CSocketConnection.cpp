#include "net/CSocketConnection.h"

#include "net/DebugLog.h"
#include "net/TcpDialer.h"
#include "net/TlsTunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace corvid {

namespace {

constexpr std::size_t kReadSize = 260;
constexpr int kReadWaitMs = 100;

bool FormatAddress(const sockaddr_storage& address, std::string& text) {
    char buffer[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address.ss_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr;
    else if (address.ss_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    if (!raw || inet_ntop(address.ss_family, raw, buffer, sizeof buffer) == nullptr)
        return false;
    text = buffer;
    return true;
}

std::size_t ClampToInt(std::size_t count) {
    return count > static_cast<std::size_t>(INT_MAX) ? static_cast<std::size_t>(INT_MAX) : count;
}

} // namespace

std::string_view ConnEventTrace(ConnEvent code) {
    switch (code) {
    case ConnEvent::Established:
        return "Connection Established\r\n";
    case ConnEvent::Failed:
        return "Connection Failed\r\n";
    case ConnEvent::Dropped:
        return "Connection Abandonned\r\n";
    case ConnEvent::ZeroLength:
        return "Zero Length Message\r\n";
    }
    return "Unknown Socket event\n";
}

CSocketConnection::CSocketConnection(Dispatcher& dispatcher)
    : dispatcher_(dispatcher), channel_(dispatcher.openChannel()) {}

CSocketConnection::~CSocketConnection() {
    Close();
    // Only when destroyed on its own reader thread, against the rules; better than terminate.
    if (reader_.joinable())
        reader_.detach();
    if (writer_.joinable())
        writer_.detach();
}

bool CSocketConnection::Connect(const std::string& host, std::string_view port,
                                const std::atomic<bool>* cancel) {
    const std::uint16_t number = ParsePort(port);
    if (number == 0) {
        std::lock_guard life(lifeMutex_);
        connectFailure_ = "no valid port";
        return false;
    }
    return Connect(host, number, cancel);
}

void CSocketConnection::UseTls(std::string extraCaFile) {
    std::lock_guard life(lifeMutex_);
    tls_ = true;
    tlsCaFile_ = std::move(extraCaFile);
}

void CSocketConnection::UsePlain() {
    std::lock_guard life(lifeMutex_);
    tls_ = false;
    tlsCaFile_.clear();
}

std::string CSocketConnection::ConnectFailure() const {
    std::lock_guard life(lifeMutex_);
    return connectFailure_;
}

bool CSocketConnection::Connect(const std::string& host, std::uint16_t port,
                                const std::atomic<bool>* cancel) {
    {
        std::lock_guard life(lifeMutex_);
        if (fd_.load() >= 0) {
            connectFailure_ = "already connected";
            return false;
        }
        connectFailure_.clear();
        if (closing_.load()) {
            // Closed before: start afresh with a channel of its own.
            channel_ = dispatcher_.openChannel();
            closing_ = false;
        }
    }
    bool tls = false;
    std::string caFile;
    {
        std::lock_guard life(lifeMutex_);
        tls = tls_;
        caFile = tlsCaFile_;
    }
    // Close() sets closing_, which ends the dial; so does the owner's own cancel flag.
    std::string failure;
    int fd = DialTcp(host, port, DialLimits{connectLimit_, &closing_, cancel}, &failure);
    if (fd >= 0 && tls) {
        fd = StartTlsTunnel(fd, TlsTrust{host, caFile},
                            DialLimits{connectLimit_, &closing_, cancel}, &failure);
    }
    std::lock_guard life(lifeMutex_);
    if (fd < 0) {
        connectFailure_ = failure.empty() ? "could not connect" : failure;
        return false;
    }
    // A Close during the connect wins: the caller has given the connection up.
    int wake[2] = {-1, -1};
    if (closing_.load() || fd_.load() >= 0 || (cancel && cancel->load()) ||
        ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        connectFailure_ = "cancelled";
        return false;
    }
    {
        std::lock_guard lock(queueMutex_);
        pending_.clear();
        inFlight_ = 0;
        accepting_ = true;
        stopWriter_ = false;
        lost_ = false;
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
    // The writer hands over whole units, batched while it waits: holding a small one back for
    // the peer's acknowledgement would only delay a conversation by the peer's ack timer.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fd_ = fd;
    writer_ = std::thread([this, fd, wakeRead = wake[0]] { WriterLoop(fd, wakeRead); });
    return true;
}

bool CSocketConnection::StartReader() {
    std::lock_guard life(lifeMutex_);
    if (reader_.joinable() || fd_.load() < 0) {
        connectFailure_ = "not connected";
        return false;
    }
    readerExists_ = true;
    reader_ = std::thread([this] { ReaderLoop(); });
    return true;
}

int CSocketConnection::Send(const char* bytes, std::size_t count) {
    std::lock_guard lock(queueMutex_);
    if (!accepting_)
        return lost_ ? -1 : 0;
    if (bytes == nullptr)
        return 0;
    return QueueLocked(std::string_view(bytes, count));
}

int CSocketConnection::SendBuilt(const std::function<std::string()>& build) {
    std::lock_guard lock(queueMutex_);
    if (!accepting_)
        return lost_ ? -1 : 0;
    return QueueLocked(build());
}

int CSocketConnection::QueueLocked(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX))
        return 0;
    if (bytes.size() > queueLimit_ || pending_.size() + inFlight_ > queueLimit_ - bytes.size()) {
        // The peer has left this much untaken: it is gone as far as we can tell.
        DebugLog("Send queue full\r\n");
        MarkLostLocked();
        Abandon();
        return -1;
    }
    pending_.append(bytes);
    queued_.notify_one();
    return static_cast<int>(bytes.size());
}

void CSocketConnection::SetQueueLimit(std::size_t bytes) {
    std::lock_guard lock(queueMutex_);
    queueLimit_ = bytes;
}

std::size_t CSocketConnection::QueuedBytes() const {
    std::lock_guard lock(queueMutex_);
    return pending_.size() + inFlight_;
}

void CSocketConnection::StopWriterLocked() {
    accepting_ = false;
    stopWriter_ = true;
    queued_.notify_one();
    if (wakeWrite_ >= 0) {
        const char wake = 1;
        [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &wake, 1);
    }
}

void CSocketConnection::MarkLostLocked() {
    if (!accepting_)
        return;
    lost_ = true;
    pending_.clear();
    StopWriterLocked();
}

void CSocketConnection::WriterLoop(int fd, int wake) {
    std::string chunk;
    std::size_t at = 0;
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopWriter_ || !pending_.empty(); });
        if (stopWriter_)
            break;
        // Everything queued so far, in one piece: each Send's bytes stay together.
        chunk.clear();
        chunk.swap(pending_);
        at = 0;
        inFlight_ = chunk.size();
        lock.unlock();
        const WriteEnd end = WriteOut(fd, wake, chunk, at);
        lock.lock();
        if (end == WriteEnd::Lost) {
            inFlight_ = 0;
            if (!stopWriter_) {
                MarkLostLocked();
                Abandon(); // the reader finds the socket shut down and reports the loss
            }
            return;
        }
        if (end == WriteEnd::Stopped)
            break;
    }
    inFlight_ = 0;
    if (lost_)
        return;
    // Closed: hand over what the system takes without waiting (a last command before the
    // close, as a rule) and drop the rest.
    std::string rest = chunk.substr(std::min(at, chunk.size()));
    rest += pending_;
    pending_.clear();
    lock.unlock();
    std::size_t done = 0;
    while (done < rest.size()) {
        ssize_t sent =
            ::send(fd, rest.data() + done, rest.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            break;
        done += static_cast<std::size_t>(sent);
    }
}

CSocketConnection::WriteEnd CSocketConnection::WriteOut(int fd, int wake, const std::string& chunk,
                                                        std::size_t& at) {
    using Clock = std::chrono::steady_clock;
    // The limit runs from the last byte the peer took.
    auto deadline = Clock::now() + sendLimit_.load();
    while (at < chunk.size()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            DebugLog("Send timed out\r\n");
            return WriteEnd::Lost;
        }
        pollfd waits[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        const int waitMs = left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count() + 1);
        int ready = ::poll(waits, 2, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return WriteEnd::Lost;
        if (waits[1].revents != 0)
            return WriteEnd::Stopped;
        if (ready == 0)
            continue; // the deadline check above decides
        // MSG_NOSIGNAL: a peer that went away must not kill the program with SIGPIPE.
        ssize_t sent =
            ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return WriteEnd::Lost;
        }
        at += static_cast<std::size_t>(sent);
        deadline = Clock::now() + sendLimit_.load();
        std::lock_guard lock(queueMutex_);
        inFlight_ = chunk.size() - at;
    }
    return WriteEnd::Done;
}

int CSocketConnection::Receive(char* bytes, std::size_t capacity, int timeoutMs) {
    int fd = fd_.load();
    if (fd < 0)
        return -1;
    if (bytes == nullptr || capacity == 0)
        return 0;
    pollfd waitFor{fd, POLLIN, 0};
    if (::poll(&waitFor, 1, timeoutMs) <= 0)
        return 0;
    ssize_t got = ::recv(fd, bytes, ClampToInt(capacity), 0);
    if (got > 0)
        return static_cast<int>(got);
    if (got < 0 && errno == EINTR)
        return 0;
    return -1;
}

void CSocketConnection::Close() {
    if (std::this_thread::get_id() == readerId_.load()) {
        // The reader cannot wait for itself: it stops at its next turn, without an event.
        closing_ = true;
        dispatcher_.closeChannel(channel_);
        {
            std::lock_guard lock(queueMutex_);
            StopWriterLocked();
        }
        Abandon();
        return;
    }
    std::lock_guard life(lifeMutex_);
    // In this order: a reader waiting for the user-interface thread is released first, and
    // the closing mark is set before the shutdown makes its read fail, so no Dropped follows.
    closing_ = true;
    dispatcher_.closeChannel(channel_);
    {
        std::lock_guard lock(queueMutex_);
        StopWriterLocked();
    }
    // The writer wakes from any wait at once and ends without waiting for the peer.
    if (writer_.joinable())
        writer_.join();
    int fd = fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    if (reader_.joinable())
        reader_.join();
    readerExists_ = false;
    readerId_ = std::thread::id();
    {
        std::lock_guard lock(queueMutex_);
        pending_.clear();
        pending_.shrink_to_fit();
        inFlight_ = 0;
        for (int* end : {&wakeRead_, &wakeWrite_}) {
            if (*end >= 0)
                ::close(*end);
            *end = -1;
        }
    }
    if (fd >= 0) {
        ::close(fd);
        fd_ = -1;
    }
}

bool CSocketConnection::LocalAddress(std::string& address) const {
    int fd = fd_.load();
    if (fd >= 0) {
        sockaddr_storage local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            return FormatAddress(local, address);
    }
    char name[261] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return false;
    sockaddr_storage first{};
    bool ok = found->ai_addrlen <= sizeof first;
    if (ok)
        std::memcpy(&first, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    return ok && FormatAddress(first, address);
}

void CSocketConnection::OnData(const char*, std::size_t) {}

void CSocketConnection::OnConnectionEvent(ConnEvent) {}

bool CSocketConnection::Deliver(std::function<void()> work) {
    if (closing_.load())
        return false;
    return dispatcher_.call(channel_, std::move(work));
}

void CSocketConnection::Abandon() {
    int fd = fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void CSocketConnection::ReaderLoop() {
    readerId_ = std::this_thread::get_id();
    char buffer[kReadSize];
    while (!closing_.load()) {
        int count = Receive(buffer, sizeof buffer, kReadWaitMs);
        if (count < 0)
            break;
        if (count > 0)
            OnData(buffer, static_cast<std::size_t>(count));
        std::this_thread::yield();
    }
    if (!closing_.load()) {
        {
            // Nothing more is queued for a connection that is gone.
            std::lock_guard lock(queueMutex_);
            MarkLostLocked();
        }
        DebugLog(ConnEventTrace(ConnEvent::Dropped));
        OnConnectionEvent(ConnEvent::Dropped);
    }
}

} // namespace corvid
