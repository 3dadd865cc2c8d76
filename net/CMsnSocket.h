// An MSN connection: hands command lines and "MSG" units to its client. The notification
// and switchboard connections are this with different owners.
#pragma once

#include "net/CSocketConnection.h"
#include "net/MsnFramer.h"
#include "net/MsnSocketClient.h"

#include <atomic>

namespace corvid {

class CMsnSocket : public CSocketConnection {
  public:
    explicit CMsnSocket(Dispatcher& dispatcher);
    ~CMsnSocket() override;

    // Set right after construction, before Connect.
    void SetClient(MsnSocketClient* client) { client_ = client; }

  protected:
    void OnData(const char* bytes, std::size_t count) override;
    void OnConnectionEvent(ConnEvent code) override;

  private:
    std::atomic<MsnSocketClient*> client_{nullptr};
    MsnFramer framer_; // reader thread only
};

} // namespace corvid
