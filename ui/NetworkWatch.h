// Hears the system say that the network is back (Qt Network's QNetworkInformation, in the
// plugin corvid-netwatch.so, so that Qt Network stays off the client's start).
#pragma once

#include <functional>
#include <memory>

namespace corvid {

class NetworkWatch {
  public:
    virtual ~NetworkWatch() = default;
};

// `back` runs on the user-interface thread each time the network becomes reachable again.
// Null where the plugin is missing or the platform offers no backend that tells reachability.
std::unique_ptr<NetworkWatch> WatchNetwork(std::function<void()> back);

} // namespace corvid
