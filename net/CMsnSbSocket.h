// The connection of one MSN switchboard conversation.
#pragma once

#include "net/CMsnSocket.h"

namespace corvid {

class CMsnSbSocket : public CMsnSocket {
  public:
    using CMsnSocket::CMsnSocket;
};

} // namespace corvid
