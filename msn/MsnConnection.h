// A connection to an MSN server (notification or switchboard) as the MSN client uses it;
// MsnSocketConnection is the real one.
#pragma once

#include "net/MsnSocketClient.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corvid {

class MsnConnection {
  public:
    virtual ~MsnConnection() = default;
    // Blocking (a worker thread, never the user-interface thread): connects and starts the
    // reader. `cancel` turning true, or Close(), ends it at once with false.
    virtual bool Open(const std::string& host, std::string_view port,
                      const std::atomic<bool>* cancel) = 0;
    // Why the last Open failed, in a few plain words ("Name or service not known",
    // "Connection refused"); empty when it is not known.
    virtual std::string FailureReason() const { return {}; }
    // All the bytes or none; false when they did not go out.
    virtual bool Send(std::string_view bytes) = 0;
    // Ends the connection; the client hears nothing more from it (no loss either).
    virtual void Close() = 0;
};

enum class MsnConnectionKind { Notification, Switchboard };

// Makes a connection whose lines, messages and loss go to `client`.
using MsnConnectionFactory =
    std::function<std::unique_ptr<MsnConnection>(MsnConnectionKind, MsnSocketClient& client)>;

} // namespace corvid
