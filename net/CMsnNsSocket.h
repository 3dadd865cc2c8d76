// The connection to the MSN notification server.
#pragma once

#include "net/CMsnSocket.h"

namespace corvid {

class CMsnNsSocket : public CMsnSocket {
  public:
    using CMsnSocket::CMsnSocket;
};

} // namespace corvid
