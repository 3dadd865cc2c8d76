// corvid-tls.so: the TLS tunnel over OpenSSL, which the client loads when it first reaches a
// home server inside TLS.
#include "net/TlsTunnel.h"

extern "C" __attribute__((visibility("default"))) int
corvid_start_tls_tunnel(int socket, const corvid::TlsTrust& trust,
                        const corvid::DialLimits& limits, std::string* failure) {
    return corvid::StartTlsTunnel(socket, trust, limits, failure);
}
