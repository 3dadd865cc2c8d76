#include "net/CSocketConnection.h"

#include "net/DebugLog.h"
#include "net/TcpDialer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // Close() sets closing_, which ends the dial; so does the owner's own cancel flag.
    std::string failure;
    int fd = DialTcp(host, port, DialLimits{connectLimit_, &closing_, cancel}, &failure);
    std::lock_guard life(lifeMutex_);
    if (fd < 0) {
        connectFailure_ = failure.empty() ? "could not connect" : failure;
        return false;
    }
    // A Close during the connect wins: the caller has given the connection up.
    if (closing_.load() || fd_.load() >= 0 || (cancel && cancel->load())) {
        ::close(fd);
        connectFailure_ = "cancelled";
        return false;
    }
    fd_ = fd;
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

int CSocketConnection::Send(const char* bytes, std::size_t count, int timeoutMs) {
    std::lock_guard lock(sendMutex_);
    return SendLocked(bytes, count, timeoutMs);
}

int CSocketConnection::SendBuilt(const std::function<std::string()>& build, int timeoutMs) {
    std::lock_guard lock(sendMutex_);
    std::string bytes = build();
    return SendLocked(bytes.data(), bytes.size(), timeoutMs);
}

int CSocketConnection::SendLocked(const char* bytes, std::size_t count, int timeoutMs) {
    int fd = fd_.load();
    if (fd < 0 || bytes == nullptr || count == 0 || count > static_cast<std::size_t>(INT_MAX))
        return 0;
    const int limitMs = timeoutMs < 0 ? static_cast<int>(sendLimit_.count()) : timeoutMs;
    std::size_t done = 0;
    while (done < count) {
        pollfd waitFor{fd, POLLOUT, 0};
        int ready = ::poll(&waitFor, 1, limitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // The peer took nothing for the whole limit: it is gone as far as we can tell.
            DebugLog("Send timed out\r\n");
            Abandon();
            return -1;
        }
        // MSG_NOSIGNAL: a peer that went away must not kill the program with SIGPIPE.
        ssize_t sent = ::send(fd, bytes + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(sent);
    }
    return static_cast<int>(count);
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
        Abandon();
        return;
    }
    std::lock_guard life(lifeMutex_);
    // In this order: a reader waiting for the user-interface thread is released first, and
    // the closing mark is set before the shutdown makes its read fail, so no Dropped follows.
    closing_ = true;
    dispatcher_.closeChannel(channel_);
    int fd = fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    if (reader_.joinable())
        reader_.join();
    readerExists_ = false;
    readerId_ = std::thread::id();
    if (fd >= 0) {
        std::lock_guard lock(sendMutex_);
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
        DebugLog(ConnEventTrace(ConnEvent::Dropped));
        OnConnectionEvent(ConnEvent::Dropped);
    }
}

} // namespace corvid
