#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvid::test {

namespace {

int ListenOnLoopback(std::uint16_t& port, bool listen, int receiveBuffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Before listening: the window offered to the connecting side depends on it.
    if (fd >= 0 && receiveBuffer > 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        (listen && ::listen(fd, 4) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

int Remaining(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

LoopbackServer::LoopbackServer(int receiveBuffer) {
    listener_ = ListenOnLoopback(port_, true, receiveBuffer);
}

LoopbackServer::~LoopbackServer() {
    CloseClient();
    if (listener_ >= 0)
        ::close(listener_);
}

bool LoopbackServer::Accept() {
    pollfd wait{listener_, POLLIN, 0};
    if (listener_ < 0 || ::poll(&wait, 1, 10000) <= 0)
        return false;
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
}

bool LoopbackServer::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string LoopbackServer::Receive(std::size_t count, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    std::string got;
    while (got.size() < count) {
        pollfd wait{client_, POLLIN, 0};
        if (::poll(&wait, 1, Remaining(end)) <= 0)
            break;
        char buffer[4096];
        std::size_t want = std::min(sizeof buffer, count - got.size());
        ssize_t n = ::recv(client_, buffer, want, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

bool LoopbackServer::PeerClosed(std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        pollfd wait{client_, POLLIN, 0};
        if (::poll(&wait, 1, Remaining(end)) <= 0)
            return false;
        char buffer[256];
        ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
}

void LoopbackServer::CloseClient() {
    if (client_ >= 0)
        ::close(client_);
    client_ = -1;
}

std::uint16_t LoopbackServer::UnusedPort() {
    std::uint16_t port = 0;
    int fd = ListenOnLoopback(port, false);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace corvid::test
