#pragma once
// A raw home-protocol client for the server's tests: its own Base64 and reply cutting, written
// from the wire rules rather than from the server's code, over a real loopback socket.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace corvidserver::test {

class WireClient {
  public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kWait{5000};

    WireClient() = default;
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    // `from` picks the local loopback address (127.0.0.2 and on), so that tests can play
    // clients on different addresses.
    bool Connect(uint16_t port, const char* from = nullptr);
    void Close();
    // After Connect: TLS over the connection, trusting only `caFile` and checking that the
    // certificate names `host`. False, with OpenSSL's reason in `failure`, when refused.
    bool StartTls(const std::string& caFile, const std::string& host,
                  std::string* failure = nullptr);

    // As the client sends: Base64 of the line, CR LF, one zero byte.
    bool Send(std::string_view line);
    bool SendRaw(std::string_view bytes);
    bool SendKeepAlive() { return SendRaw(" \r\n"); }

    // The next decoded reply line, or nothing within `wait` (or on a closed connection).
    std::optional<std::string> Next(Duration wait = kWait);
    // Skips replies until one starts with `prefix`; returns it.
    std::optional<std::string> NextStartingWith(std::string_view prefix, Duration wait = kWait);
    // Every reply that arrives within `wait`.
    std::vector<std::string> Drain(Duration wait = Duration(300));
    // Bytes the last reply took on the wire: its Base64 text and the "=", CR, LF run after it.
    size_t LastWireSize() const { return lastWireSize_; }
    // True once the server has closed the connection (reading and dropping replies meanwhile).
    bool WaitClosed(Duration wait = kWait);

    // Convenience: a full sign-in; returns the replies up to and including "BLOCKS".
    std::vector<std::string> Login(uint16_t port, std::string_view user, std::string_view password);

    static std::string Base64(std::string_view bytes);
    static std::optional<std::string> Unbase64(std::string_view text);
    static std::string Rot13(std::string_view text);
    // "REGISTER" over its own short connection, as the client does; returns the reply word.
    static std::string Register(uint16_t port, std::string_view user, std::string_view password,
                                std::string_view email);

  private:
    // Reads more bytes into buffer_; false on close, error or time-out.
    bool Fill(Duration wait);
    std::optional<std::string> CutReply();

    int fd_ = -1;
    ssl_ctx_st* tlsContext_ = nullptr;
    ssl_st* tls_ = nullptr;
    bool closed_ = false;
    std::string buffer_;
    size_t lastWireSize_ = 0;
};

} // namespace corvidserver::test
