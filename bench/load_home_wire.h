/*
 * Gives the load tool its client side of the home protocol: each command goes out Base64-encoded
 * and framed with CRLF, and each reply is cut from the byte stream where a run of '=' and CR is
 * followed by LF. Loop owns one epoll instance and every connection it opens. Open connects a
 * socket and registers it, Send queues a command and flushes it, and Poll hands ready events to
 * Flush and Read. Read passes each complete reply to the caller's callback. Per-connection state
 * lives in a vector indexed by descriptor, which grows in steps of 1024.
 */
#pragma once
// The load tool's own minimal home-protocol wire code and a small epoll loop over many
// non-blocking loopback connections. Shares nothing with the server.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace loadhome {

// Standard Base64 with '=' padding. Each group of up to 3 bytes becomes 4 characters, and a final
// group of n bytes writes n + 1 digits before padding, so 2 bytes give 3 digits and one '='.
inline std::string Base64(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k) {
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (size_t k = 0; k < 4; ++k) {
            out += k <= n ? digits[v >> (18 - 6 * k) & 63] : '=';
        }
    }
    return out;
}

// Skips every character outside the alphabet, including '=', CR, LF and zero bytes, and emits a
// byte whenever 8 bits have gathered. Older bits may shift out of acc, but only its low bits are
// read; leftover bits at the end are dropped.
inline std::string Unbase64(std::string_view text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) {
            continue;
        }
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(acc >> bits & 0xFF);
        }
    }
    return out;
}

// Shifts ASCII letters 13 places within their case and leaves everything else alone, so "load1-pw"
// becomes "ybnq1-cj". Applying it twice gives back the input.
inline std::string Rot13(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            char base = c >= 'a' ? 'a' : 'A';
            c = static_cast<char>(base + (c - base + 13) % 26);
        }
    }
    return out;
}

// Many connections on one epoll loop, indexed by descriptor.
class Loop {
  public:
    using ReplyFn = std::function<void(int fd, const std::string& reply)>;
    using CloseFn = std::function<void(int fd)>;

    Loop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
    // Closes every descriptor still marked open, then the epoll instance.
    ~Loop() {
        for (size_t fd = 0; fd < conns_.size(); ++fd) {
            if (conns_[fd].open) {
                ::close(static_cast<int>(fd));
            }
        }
        ::close(epoll_);
    }

    // Blocking connect (loopback answers at once), then non-blocking use. -1 on failure.
    int Open(uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        // TCP_NODELAY stops small commands from waiting on earlier unacknowledged ones, which
        // would inflate the measured latency.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Resizing may move every Conn, so a Conn reference held across a call to Open becomes
        // invalid.
        if (conns_.size() <= static_cast<size_t>(fd)) {
            conns_.resize(static_cast<size_t>(fd) + 1024);
        }
        // Fresh state replaces whatever an earlier connection on the same descriptor number left
        // behind.
        conns_[static_cast<size_t>(fd)] = Conn{};
        conns_[static_cast<size_t>(fd)].open = true;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        ++open_;
        return fd;
    }

    // The open flag makes a second Close on the same descriptor do nothing.
    void Close(int fd) {
        Conn& c = conns_[static_cast<size_t>(fd)];
        if (c.open) {
            c.open = false;
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
            --open_;
        }
    }

    // One command as the desktop client sends it; `withZero` false for registration.
    void Send(int fd, std::string_view line, bool withZero = true) {
        Conn& c = conns_[static_cast<size_t>(fd)];
        // relay_floor strips leading zero bytes and spaces from each line, so the optional zero
        // byte after CRLF does not disturb the next command.
        c.out += Base64(line);
        c.out += "\r\n";
        if (withZero) {
            c.out += '\0';
        }
        Flush(fd);
    }

    // Waits up to `ms` once and handles what is ready.
    void Poll(int ms, const ReplyFn& onReply, const CloseFn& onClose) {
        // At most 256 events are taken per call; the rest are reported by the next call.
        epoll_event events[256];
        int n = ::epoll_wait(epoll_, events, 256, ms);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (events[i].events & EPOLLOUT) {
                Flush(fd);
            }
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                Read(fd, onReply, onClose);
            }
        }
    }

    size_t OpenCount() const { return open_; }

  private:
    struct Conn {
        bool open = false;
        bool wantOut = false;
        std::string in, out;
    };

    // Sends until the buffer is empty or send stops accepting bytes. EPOLLOUT is watched only
    // while bytes remain, and epoll is changed only when that need flips.
    void Flush(int fd) {
        Conn& c = conns_[static_cast<size_t>(fd)];
        while (!c.out.empty()) {
            ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            c.out.erase(0, static_cast<size_t>(n));
        }
        bool want = !c.out.empty();
        // A closed descriptor is no longer in epoll, so it is not modified.
        if (want != c.wantOut && c.open) {
            c.wantOut = want;
            epoll_event ev{};
            ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
            ev.data.fd = fd;
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
        }
    }

    // Makes one recv per event; epoll is level-triggered here, so data still waiting raises the
    // event again on the next Poll. On a zero read or a real error, the connection is closed
    // before onClose runs.
    void Read(int fd, const ReplyFn& onReply, const CloseFn& onClose) {
        Conn& c = conns_[static_cast<size_t>(fd)];
        char chunk[16384];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            Close(fd);
            onClose(fd);
            return;
        }
        if (n < 0) {
            return;
        }
        c.in.append(chunk, static_cast<size_t>(n));
        // A reply is Base64 up to the first "=", then a run of "=", CR and LF.
        std::vector<std::string> replies;
        size_t start = 0;
        for (;;) {
            // For "abc==\r\n", eq is at index 3 and end moves past "==\r" to the LF, so the reply
            // is the Base64 "abc" and start moves past the LF.
            size_t eq = c.in.find('=', start);
            if (eq == std::string::npos) {
                break;
            }
            size_t end = eq;
            while (end < c.in.size() && (c.in[end] == '=' || c.in[end] == '\r')) {
                ++end;
            }
            // A tail without its LF stays in the buffer for the next read.
            if (end == c.in.size() || c.in[end] != '\n') {
                break;
            }
            replies.push_back(Unbase64(std::string_view(c.in).substr(start, eq - start)));
            start = end + 1;
        }
        c.in.erase(0, start);
        // Handlers may open connections (and so move conns_); nothing of `c` is used after.
        for (const auto& reply : replies) {
            // A handler may close this connection, and the remaining replies are then dropped.
            if (!conns_[static_cast<size_t>(fd)].open) {
                return;
            }
            onReply(fd, reply);
        }
    }

    int epoll_;
    std::vector<Conn> conns_;
    size_t open_ = 0;
};

} // namespace loadhome
