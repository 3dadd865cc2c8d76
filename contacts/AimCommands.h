// What the contact store asks of the AIM client.
#pragma once

namespace corvid {

class AimCommands {
  public:
    virtual ~AimCommands() = default;
    // Rebuilds the stored configuration from the contact store and sends it to the server.
    virtual void SendConfig() = 0;
};

} // namespace corvid
