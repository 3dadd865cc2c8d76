// StartTlsTunnel for the client: the tunnel comes from corvid-tls.so beside the program, loaded
// by the first connection that asks for TLS.
#include "net/TlsTunnel.h"
#include "ui/PluginLibrary.h"

#include <unistd.h>

namespace corvid {

int StartTlsTunnel(int socket, const TlsTrust& trust, const DialLimits& limits,
                   std::string* failure) {
    using Start = int (*)(int, const TlsTrust&, const DialLimits&, std::string*);
    // Connections are made on worker threads: the static's initialisation is thread-safe.
    static const Start start =
        reinterpret_cast<Start>(PluginEntry("corvid-tls.so", "corvid_start_tls_tunnel"));
    if (start)
        return start(socket, trust, limits, failure);
    ::close(socket); // the tunnel takes the socket in every case
    if (failure)
        *failure = "TLS is not available: corvid-tls.so is missing beside the program";
    return -1;
}

} // namespace corvid
