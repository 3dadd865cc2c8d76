// Opens TCP connections without ever holding the caller for long: name look-up and connect
// have a time limit, and a cancel flag ends either within a few tens of milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace corvid {

// How soon a connection whose path died without a word (a laptop moved to another network, a
// NAT that forgot it) counts as lost: data the peer leaves unacknowledged this long fails the
// socket, and an idle one is probed after a short quiet and given up after a few unanswered
// probes. The reader then sees the failure (ETIMEDOUT) and reports the loss as any other.
struct TcpLiveness {
    static constexpr std::chrono::milliseconds kUserTimeout{20000};
    static constexpr std::chrono::seconds kKeepIdle{15};
    static constexpr std::chrono::seconds kKeepInterval{5};
    static constexpr int kKeepCount = 3;
};

struct DialLimits {
    std::chrono::milliseconds total{20000}; // look-up and connect together
    // Checked every slice; either flag set ends the attempt. nullptr: not used.
    const std::atomic<bool>* cancelled = nullptr;
    const std::atomic<bool>* alsoCancelled = nullptr;
};

// A connected, blocking, close-on-exec socket with the liveness options above, or -1. Any address
// family: a literal IPv4 or IPv6 address (brackets allowed) is used as it stands, a name is looked
// up and each of its addresses is tried in turn. When it fails and `failure` is given, that says
// why in a few plain words (the resolver's or the system's text: "Name or service not known",
// "Connection refused", "timed out", ...).
int DialTcp(const std::string& host, std::uint16_t port, const DialLimits& limits = {},
            std::string* failure = nullptr);

// The port as decimal text (as the text table holds it); 0 when it is not a port.
std::uint16_t ParsePort(std::string_view text);

} // namespace corvid
