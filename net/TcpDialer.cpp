#include "net/TcpDialer.h"

#include "net/DebugLog.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace corvid {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kSlice{50};

struct Address {
    sockaddr_storage storage{};
    socklen_t size = 0;
    int family = AF_UNSPEC;
};

bool Cancelled(const DialLimits& limits) {
    return (limits.cancelled && limits.cancelled->load()) ||
           (limits.alsoCancelled && limits.alsoCancelled->load());
}

std::vector<Address> Collect(const addrinfo* list) {
    std::vector<Address> out;
    for (const addrinfo* it = list; it; it = it->ai_next) {
        if (it->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Address address;
        std::memcpy(&address.storage, it->ai_addr, it->ai_addrlen);
        address.size = it->ai_addrlen;
        address.family = it->ai_family;
        out.push_back(address);
    }
    return out;
}

// A look-up that can be abandoned: getaddrinfo cannot be interrupted, so it runs on a thread
// of its own that finishes in its own time and leaves its result in shared state.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<Address> addresses;
    std::string failure;
};

// The resolver's own words for a failed look-up.
std::string LookupFailure(int code, int systemError) {
    if (code == EAI_SYSTEM)
        return std::strerror(systemError);
    return gai_strerror(code);
}

void SetFailure(std::string* failure, std::string text) {
    if (failure)
        *failure = std::move(text);
}

std::vector<Address> Resolve(const std::string& host, std::uint16_t port, const DialLimits& limits,
                             Clock::time_point deadline, std::string* failure) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const std::string service = std::to_string(port);
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
        std::vector<Address> out = Collect(found);
        freeaddrinfo(found);
        return out;
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service] {
            addrinfo nameHints{};
            nameHints.ai_family = AF_UNSPEC;
            nameHints.ai_socktype = SOCK_STREAM;
            nameHints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
            addrinfo* list = nullptr;
            std::vector<Address> out;
            std::string why;
            const int code = getaddrinfo(host.c_str(), service.c_str(), &nameHints, &list);
            if (code == 0) {
                out = Collect(list);
                freeaddrinfo(list);
                if (out.empty())
                    why = "the name has no usable address";
            } else {
                why = LookupFailure(code, errno);
            }
            std::lock_guard lock(lookup->mutex);
            lookup->addresses = std::move(out);
            lookup->failure = std::move(why);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        SetFailure(failure, "the name look-up could not be started");
        return {};
    }
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        if (Cancelled(limits) || Clock::now() >= deadline) {
            DebugLog("Name look-up abandoned\n");
            SetFailure(failure, Cancelled(limits) ? "cancelled" : "the name look-up timed out");
            return {};
        }
        lookup->done.wait_for(lock, kSlice);
    }
    if (lookup->addresses.empty())
        SetFailure(failure, lookup->failure);
    return std::move(lookup->addresses);
}

// An idle dead socket is given up well within a minute.
static_assert(TcpLiveness::kKeepIdle + TcpLiveness::kKeepInterval * TcpLiveness::kKeepCount <
              std::chrono::seconds(45));

void SetLiveness(int fd) {
    const int timeout = static_cast<int>(TcpLiveness::kUserTimeout.count());
    const int on = 1;
    const int idle = static_cast<int>(TcpLiveness::kKeepIdle.count());
    const int interval = static_cast<int>(TcpLiveness::kKeepInterval.count());
    const int count = TcpLiveness::kKeepCount;
    // Best effort: a system without one of them still connects, as before.
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// -1 on failure; the socket is left blocking once connected.
int ConnectOne(const Address& address, const DialLimits& limits, Clock::time_point deadline,
               std::string* failure) {
    // Closes the socket and says why, with the system's text for `error`.
    auto fail = [&](int fd, int error, const char* text = nullptr) {
        if (fd >= 0)
            ::close(fd);
        SetFailure(failure, text ? text : std::strerror(error));
        return -1;
    };
    int fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0)
        return fail(-1, errno);
    int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.size);
    if (result != 0 && errno != EINPROGRESS)
        return fail(fd, errno);
    while (result != 0) {
        if (Cancelled(limits))
            return fail(fd, 0, "cancelled");
        if (Clock::now() >= deadline)
            return fail(fd, 0, "timed out");
        pollfd waitFor{fd, POLLOUT, 0};
        int ready = ::poll(&waitFor, 1, static_cast<int>(kSlice.count()));
        if (ready < 0 && errno != EINTR)
            return fail(fd, errno);
        if (ready > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                return fail(fd, errno);
            if (error != 0)
                return fail(fd, error);
            result = 0;
        }
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(fd, errno);
    SetLiveness(fd);
    return fd;
}

} // namespace

std::uint16_t ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return 0;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value > 0xFFFF ? 0 : static_cast<std::uint16_t>(value);
}

int DialTcp(const std::string& hostText, std::uint16_t port, const DialLimits& limits,
            std::string* failure) {
    std::string host = hostText;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || host.find('\0') != std::string::npos) {
        SetFailure(failure, "no host name");
        return -1;
    }
    if (port == 0) {
        SetFailure(failure, "no valid port");
        return -1;
    }
    const Clock::time_point deadline = Clock::now() + limits.total;
    for (const Address& address : Resolve(host, port, limits, deadline, failure)) {
        int fd = ConnectOne(address, limits, deadline, failure);
        if (fd >= 0)
            return fd;
        if (Cancelled(limits) || Clock::now() >= deadline)
            break;
    }
    return -1;
}

} // namespace corvid
