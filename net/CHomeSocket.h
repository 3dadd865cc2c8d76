// The home service's connection: hands each "="-terminated frame to its client.
#pragma once

#include "net/CSocketConnection.h"
#include "net/HomeFramer.h"
#include "net/HomeSocketClient.h"

#include <atomic>

namespace corvid {

class CHomeSocket : public CSocketConnection {
  public:
    explicit CHomeSocket(Dispatcher& dispatcher);
    ~CHomeSocket() override;

    // Set right after construction, before Connect.
    void SetClient(HomeSocketClient* client) { client_ = client; }

  protected:
    void OnData(const char* bytes, std::size_t count) override;
    void OnConnectionEvent(ConnEvent code) override;

  private:
    std::atomic<HomeSocketClient*> client_{nullptr};
    HomeFramer framer_; // reader thread only
};

} // namespace corvid
