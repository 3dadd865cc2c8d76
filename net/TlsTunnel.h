// TLS for a plain socket connection whose readers and writers know only descriptors: the
// handshake runs at once (certificate verification always on, host name checked), then a thread
// of its own carries the bytes between the TLS connection and one end of a socket pair, whose
// other end the caller uses as it would the plain socket.
#pragma once

#include "net/TcpDialer.h"

#include <string>

namespace corvid {

struct TlsTrust {
    // The name (or literal address) the certificate must carry.
    std::string host;
    // Certificate authorities trusted beside the system's; empty: the system's only.
    std::string extraCaFile;
};

// Takes `socket` (connected, blocking) in every case. Returns the caller's end of the pair, or
// -1 with a plain reason in `failure` ("The server's certificate was refused: hostname
// mismatch"). The handshake keeps to `limits` (time and cancel flags). The relay ends, closing
// everything, when either side closes.
int StartTlsTunnel(int socket, const TlsTrust& trust, const DialLimits& limits,
                   std::string* failure);

} // namespace corvid
