#include "support/RecordingPeer.h"

#include "support/WaitUntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvid::test {

RecordingPeer::RecordingPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

RecordingPeer::~RecordingPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    Disconnect();
    thread_.join();
    ::close(listener_);
    if (peer_ >= 0)
        ::close(peer_);
}

void RecordingPeer::Serve() {
    int peer = ::accept(listener_, nullptr, nullptr);
    if (peer < 0)
        return;
    {
        std::lock_guard lock(mutex_);
        peer_ = peer;
    }
    char buffer[4096];
    for (;;) {
        ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string RecordingPeer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool RecordingPeer::WaitFor(const std::string& text) const {
    return WaitUntil([&] { return Received().find(text) != std::string::npos; });
}

bool RecordingPeer::Send(const std::string& bytes) {
    WaitUntil([&] {
        std::lock_guard lock(mutex_);
        return peer_ >= 0;
    });
    std::lock_guard lock(mutex_);
    return peer_ >= 0 &&
           ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
}

void RecordingPeer::Disconnect() {
    std::lock_guard lock(mutex_);
    if (peer_ >= 0)
        ::shutdown(peer_, SHUT_RDWR);
}

} // namespace corvid::test
