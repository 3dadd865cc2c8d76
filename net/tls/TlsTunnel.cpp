/*
 * Wraps a connected socket in a client TLS session and gives the caller a plain socket in its
 * place. StartTlsTunnel sets up verification against the system authorities plus an optional extra
 * file and the expected host name or address, then runs the handshake non-blocking under the
 * deadline and cancel flags of DialLimits. After that it makes a Unix socket pair; a detached
 * thread running Relay owns the TLS session, the network socket and one end of the pair, carrying
 * decrypted bytes to that end and bytes read from it into TLS. The caller uses the other end, and
 * closing it ends the relay.
 */
#include "net/TlsTunnel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace corvid {

namespace {

using Clock = std::chrono::steady_clock;

// One deleter for both OpenSSL types, chosen by overload.
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;
using ContextPtr = std::unique_ptr<SSL_CTX, SslFree>;

void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool IsAddressLiteral(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Takes the newest queued OpenSSL error and empties the queue so later calls see no stale errors;
// an empty queue during a handshake means the peer closed.
std::string OpenSslReason() {
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return "The connection ended during the TLS handshake";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Either optional flag being set counts as a cancel.
bool Cancelled(const DialLimits& limits) {
    return (limits.cancelled && limits.cancelled->load()) ||
           (limits.alsoCancelled && limits.alsoCancelled->load());
}

// Carries bytes both ways until either side ends; owns everything it is given.
void Relay(ContextPtr context, SslPtr ssl, int net, int local) {
    std::string toNet, toLocal;
    bool netWantsWrite = false;
    char buffer[16384];
    // Cap on decrypted data waiting for the local end; at the cap TLS is no longer read, so a slow
    // reader holds back the server.
    constexpr std::size_t kMaxHeld = 256 * 1024;
    for (;;) {
        // From TLS to the local end.
        while (toLocal.size() < kMaxHeld) {
            int n = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (n > 0) {
                toLocal.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            int error = SSL_get_error(ssl.get(), n);
            if (error == SSL_ERROR_WANT_READ)
                break;
            // A TLS read can need the socket to become writable first; netWantsWrite makes the
            // poll below wait for POLLOUT.
            if (error == SSL_ERROR_WANT_WRITE) {
                netWantsWrite = true;
                break;
            }
            // Closed or failed: hand over what came, then end.
            while (!toLocal.empty()) {
                ssize_t w = ::send(local, toLocal.data(), toLocal.size(), MSG_NOSIGNAL);
                if (w <= 0)
                    break;
                toLocal.erase(0, static_cast<std::size_t>(w));
            }
            ::close(net);
            ::close(local);
            return;
        }
        if (!toLocal.empty()) {
            // One non-blocking send per round; what is left waits for POLLOUT on the local end.
            ssize_t w = ::send(local, toLocal.data(), toLocal.size(), MSG_NOSIGNAL);
            if (w > 0)
                toLocal.erase(0, static_cast<std::size_t>(w));
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
        // From the local end into TLS.
        if (toNet.empty()) {
            // A new chunk is read from the local end only once the previous one went fully into
            // TLS, since a retried SSL_write must carry the same bytes.
            ssize_t n = ::recv(local, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0)
                toNet.assign(buffer, static_cast<std::size_t>(n));
        }
        netWantsWrite = false;
        while (!toNet.empty()) {
            int n = SSL_write(ssl.get(), toNet.data(), static_cast<int>(toNet.size()));
            if (n > 0) {
                toNet.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            int error = SSL_get_error(ssl.get(), n);
            if (error == SSL_ERROR_WANT_WRITE) {
                netWantsWrite = true;
                break;
            }
            if (error == SSL_ERROR_WANT_READ)
                break;
            ::close(net);
            ::close(local);
            return;
        }
        // The network side waits for input while there is room and for output when TLS asked; the
        // local side waits for input when nothing is pending and for output while data waits for
        // it.
        pollfd fds[2] = {
            {net,
             static_cast<short>((toLocal.size() < kMaxHeld ? POLLIN : 0) |
                                (netWantsWrite ? POLLOUT : 0)),
             0},
            {local,
             static_cast<short>((toNet.empty() ? POLLIN : 0) | (toLocal.empty() ? 0 : POLLOUT)), 0},
        };
        // Data TLS already holds must not wait for the socket.
        bool held = SSL_pending(ssl.get()) > 0 && toLocal.size() < kMaxHeld;
        // No time-out: the relay sleeps until one side is ready.
        if (!held && ::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
    }
    SSL_shutdown(ssl.get());
    ::close(net);
    ::close(local);
}

} // namespace

// Takes ownership of socket: it is closed on every failure and belongs to the relay thread on
// success.
int StartTlsTunnel(int socket, const TlsTrust& trust, const DialLimits& limits,
                   std::string* failure) {
    // OpenSSL writes to the socket with write(), not send(MSG_NOSIGNAL): a server that goes
    // away in the middle of a record must not end the whole program with SIGPIPE.
    static std::once_flag noBrokenPipeSignal;
    std::call_once(noBrokenPipeSignal, [] { std::signal(SIGPIPE, SIG_IGN); });
    auto fail = [&](const std::string& why) {
        ::close(socket);
        if (failure)
            *failure = why;
        return -1;
    };
    ContextPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return fail("TLS is not available: " + OpenSslReason());
    // TLS 1.2 is the lowest version offered.
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context.get());
    if (!trust.extraCaFile.empty() &&
        SSL_CTX_load_verify_locations(context.get(), trust.extraCaFile.c_str(), nullptr) != 1)
        return fail("cannot read the CA file " + trust.extraCaFile + ": " + OpenSslReason());
    SslPtr ssl(SSL_new(context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), socket) != 1)
        return fail("TLS is not available: " + OpenSslReason());
    // Lets a retried SSL_write pass the same bytes from a different buffer address.
    SSL_set_mode(ssl.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // An address literal is checked against the certificate's IP entries and sent without SNI; a
    // name is sent as SNI and checked against the certificate's names.
    if (IsAddressLiteral(trust.host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), trust.host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl.get(), trust.host.c_str());
        SSL_set1_host(ssl.get(), trust.host.c_str());
    }

    SetNonBlocking(socket);
    const auto deadline = Clock::now() + limits.total;
    for (;;) {
        int result = SSL_connect(ssl.get());
        if (result == 1)
            break;
        int error = SSL_get_error(ssl.get(), result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            long verify = SSL_get_verify_result(ssl.get());
            // When verification failed, its reason is reported instead of the queued OpenSSL
            // error.
            if (verify != X509_V_OK) {
                ERR_clear_error();
                return fail(std::string("The server's certificate was refused: ") +
                            X509_verify_cert_error_string(verify));
            }
            return fail("The TLS handshake failed: " + OpenSslReason());
        }
        // Waits in slices so that a cancel ends it soon.
        pollfd p{socket, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        for (;;) {
            if (Cancelled(limits))
                return fail("cancelled");
            if (Clock::now() > deadline)
                return fail("The TLS handshake timed out");
            // 50 ms slices; any non-zero result, even an error, goes back to SSL_connect, which
            // then reports the failure.
            int ready = ::poll(&p, 1, 50);
            if (ready != 0)
                break;
        }
    }

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail("no socket pair for TLS");
    // Only the relay's end is non-blocking; the caller's end stays in blocking mode.
    SetNonBlocking(pair[1]);
    // context and ssl move into the thread, which frees them and closes both sockets when it ends.
    std::thread(Relay, std::move(context), std::move(ssl), socket, pair[1]).detach();
    return pair[0];
}

} // namespace corvid
