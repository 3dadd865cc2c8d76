#include "WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace corvidserver::test {

namespace {

const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
    const char* at = std::strchr(kDigits, c);
    return c != '\0' && at ? static_cast<int>(at - kDigits) : -1;
}

} // namespace

WireClient::~WireClient() {
    Close();
}

bool WireClient::Connect(uint16_t port, const char* from) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            Close();
            return false;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    closed_ = false;
    buffer_.clear();
    return true;
}

bool WireClient::StartTls(const std::string& caFile, const std::string& host,
                          std::string* failure) {
    tlsContext_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(tlsContext_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(tlsContext_, caFile.c_str(), nullptr) != 1) {
        return false;
    }
    tls_ = SSL_new(tlsContext_);
    SSL_set_fd(tls_, fd_);
    SSL_set_tlsext_host_name(tls_, host.c_str());
    SSL_set1_host(tls_, host.c_str());
    if (SSL_connect(tls_) == 1) {
        return true;
    }
    if (failure) {
        char text[256];
        ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
        *failure = text;
    }
    ERR_clear_error();
    return false;
}

void WireClient::Close() {
    if (tls_) {
        SSL_free(tls_);
        tls_ = nullptr;
    }
    if (tlsContext_) {
        SSL_CTX_free(tlsContext_);
        tlsContext_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool WireClient::SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = tls_ ? SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size()))
                         : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool WireClient::Send(std::string_view line) {
    std::string wire = Base64(line);
    wire += "\r\n";
    wire += '\0';
    return SendRaw(wire);
}

bool WireClient::Fill(Duration wait) {
    if (fd_ < 0 || closed_) {
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if ((!tls_ || SSL_pending(tls_) == 0) && ::poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    char chunk[8192];
    ssize_t n = tls_ ? SSL_read(tls_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

// A reply ends at its first "="; the run of "=", CR and LF after it belongs to it too.
std::optional<std::string> WireClient::CutReply() {
    size_t eq = buffer_.find('=');
    if (eq == std::string::npos) {
        return std::nullopt;
    }
    size_t end = eq;
    while (end < buffer_.size() &&
           (buffer_[end] == '=' || buffer_[end] == '\r' || buffer_[end] == '\n')) {
        ++end;
    }
    // Wait for the LF that closes the run unless more text already follows.
    if (end == buffer_.size() && buffer_.back() != '\n') {
        return std::nullopt;
    }
    std::string text = buffer_.substr(0, eq);
    buffer_.erase(0, end);
    lastWireSize_ = end;
    return Unbase64(text).value_or("<undecodable>");
}

std::optional<std::string> WireClient::Next(Duration wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (auto reply = CutReply()) {
            return reply;
        }
        auto left =
            std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Fill(left)) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> WireClient::NextStartingWith(std::string_view prefix, Duration wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto left =
            std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
        auto reply = Next(left.count() > 0 ? left : Duration(0));
        if (!reply || reply->rfind(prefix, 0) == 0) {
            return reply;
        }
    }
}

std::vector<std::string> WireClient::Drain(Duration wait) {
    std::vector<std::string> out;
    while (auto reply = Next(wait)) {
        out.push_back(*reply);
    }
    return out;
}

bool WireClient::WaitClosed(Duration wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (!closed_) {
        auto left =
            std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        Fill(left);
    }
    return true;
}

std::vector<std::string> WireClient::Login(uint16_t port, std::string_view user,
                                           std::string_view password) {
    std::vector<std::string> replies;
    if (!Connect(port) ||
        !Send("LOGIN:" + std::string(user) + ":" + Rot13(password) + ":font:5345")) {
        return replies;
    }
    while (auto reply = Next()) {
        replies.push_back(*reply);
        if (reply->rfind("BLOCKS:", 0) == 0 || reply->rfind("ERROR", 0) == 0) {
            break;
        }
    }
    return replies;
}

std::string WireClient::Base64(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = 0;
        size_t n = std::min<size_t>(3, bytes.size() - i);
        for (size_t k = 0; k < 3; ++k) {
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (size_t k = 0; k < 4; ++k) {
            out += k <= n ? kDigits[v >> (18 - 6 * k) & 63] : '=';
        }
    }
    return out;
}

std::optional<std::string> WireClient::Unbase64(std::string_view text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = Sextet(c);
        if (v < 0) {
            return std::nullopt;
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

std::string WireClient::Rot13(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            char base = std::islower(static_cast<unsigned char>(c)) ? 'a' : 'A';
            c = static_cast<char>(base + (c - base + 13) % 26);
        }
        out += c;
    }
    return out;
}

std::string WireClient::Register(uint16_t port, std::string_view user, std::string_view password,
                                 std::string_view email) {
    WireClient client;
    if (!client.Connect(port)) {
        return {};
    }
    std::string line =
        "REGISTER:" + std::string(user) + ":" + Rot13(password) + ":" + std::string(email);
    client.SendRaw(Base64(line) + "\r\n");
    auto reply = client.Next();
    if (!reply || !client.WaitClosed()) {
        return "<not closed>";
    }
    return *reply;
}

} // namespace corvidserver::test
