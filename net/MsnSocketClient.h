// What an MSN connection (notification server or switchboard) tells its protocol client.
#pragma once

#include <string>

namespace corvid {

class MsnSocketClient {
  public:
    virtual ~MsnSocketClient() = default;
    // User-interface thread: one command line without its CR LF.
    virtual void OnCommand(const std::string& line) = 0;
    // User-interface thread: an "MSG" line, its CR LF and its payload, cut at its first
    // zero byte.
    virtual void OnMessage(const std::string& unit) = 0;
    // Reader thread: the connection failed or dropped. Must not wait for the user-interface
    // thread (notify, never send), which may be waiting to close this connection.
    virtual void OnConnectionLost() = 0;
};

} // namespace corvid
