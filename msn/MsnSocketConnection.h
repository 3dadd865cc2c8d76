// The real MSN connection: a CMsnNsSocket or CMsnSbSocket whose units reach the client on the
// user-interface thread of the dispatcher.
#pragma once

#include "msn/MsnConnection.h"
#include "net/CMsnSocket.h"

#include <memory>

namespace corvid {

class Dispatcher;

class MsnSocketConnection : public MsnConnection {
  public:
    MsnSocketConnection(Dispatcher& dispatcher, MsnConnectionKind kind, MsnSocketClient& client);
    ~MsnSocketConnection() override;

    bool Open(const std::string& host, std::string_view port,
              const std::atomic<bool>* cancel) override;
    std::string FailureReason() const override { return socket_->ConnectFailure(); }
    bool Send(std::string_view bytes) override;
    void Close() override;

    // The factory of real connections on that dispatcher.
    static MsnConnectionFactory Factory(Dispatcher& dispatcher);

  private:
    std::unique_ptr<CMsnSocket> socket_;
};

} // namespace corvid
