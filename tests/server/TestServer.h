#pragma once
// A real corvid-server in this process: its own event-loop thread, an ephemeral loopback port
// and a database in a temporary folder that outlives restarts until the object goes.

#include "Server.h"
#include "ServerConfig.h"

#include <memory>
#include <string>
#include <thread>

namespace corvidserver::test {

class TestServer {
  public:
    TestServer();
    ~TestServer();

    bool Start(ServerConfig config = Defaults());
    void Stop();
    uint16_t Port() const { return port_; }
    uint16_t TlsPort() const { return tlsPort_; }
    const std::string& DbPath() const { return dbPath_; }

    static ServerConfig Defaults();

  private:
    std::string dir_;
    std::string dbPath_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    uint16_t port_ = 0;
    uint16_t tlsPort_ = 0;
};

} // namespace corvidserver::test
