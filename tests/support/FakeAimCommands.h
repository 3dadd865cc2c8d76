// Counts how often the code under test asks the AIM client to send its configuration.
#pragma once

#include "contacts/AimCommands.h"

namespace corvid {

class FakeAimCommands : public AimCommands {
  public:
    void SendConfig() override { ++configsSent; }

    int configsSent = 0;
};

} // namespace corvid
