// Opens TCP connections without ever holding the caller for long: name look-up and connect
// have a time limit, and a cancel flag ends either within a few tens of milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace corvid {

struct DialLimits {
    std::chrono::milliseconds total{20000}; // look-up and connect together
    // Checked every slice; either flag set ends the attempt. nullptr: not used.
    const std::atomic<bool>* cancelled = nullptr;
    const std::atomic<bool>* alsoCancelled = nullptr;
};

// A connected, blocking, close-on-exec socket, or -1. Any address family: a literal IPv4 or
// IPv6 address (brackets allowed) is used as it stands, a name is looked up and each of its
// addresses is tried in turn.
// When it fails and `failure` is given, that says why in a few plain words (the resolver's or
// the system's text: "Name or service not known", "Connection refused", "timed out", ...).
int DialTcp(const std::string& host, std::uint16_t port, const DialLimits& limits = {},
            std::string* failure = nullptr);

// The port as decimal text (as the text table holds it); 0 when it is not a port.
std::uint16_t ParsePort(std::string_view text);

} // namespace corvid
