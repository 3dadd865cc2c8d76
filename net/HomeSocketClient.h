// What a home-service connection tells its protocol client.
#pragma once

#include <string>

namespace corvid {

class HomeSocketClient {
  public:
    virtual ~HomeSocketClient() = default;
    // User-interface thread: one frame, its text followed by one "=".
    virtual void OnFrame(const std::string& unit) = 0;
    // Reader thread: the connection failed or dropped. Must not wait for the user-interface
    // thread (notify, never send), which may be waiting to close this connection.
    virtual void OnConnectionLost() = 0;
};

} // namespace corvid
