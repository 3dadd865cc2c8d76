#include "ui/NetworkWatch.h"

#include "ui/PluginLibrary.h"

namespace corvid {

std::unique_ptr<NetworkWatch> WatchNetwork(std::function<void()> back) {
    using Make = NetworkWatch* (*)(std::function<void()>*);
    const auto make =
        reinterpret_cast<Make>(PluginEntry("corvid-netwatch.so", "corvid_watch_network"));
    return std::unique_ptr<NetworkWatch>(make ? make(&back) : nullptr);
}

} // namespace corvid
