// MakeFetchSession for the client: the libcurl session comes from corvid-fetch.so beside the
// program, loaded by the first fetch.
#include "net/IFetchSession.h"
#include "ui/PluginLibrary.h"

namespace corvid {

std::unique_ptr<IFetchSession> MakeFetchSession(const FetchOptions& options) {
    using Make = IFetchSession* (*)(const FetchOptions&);
    // Fetches run on worker threads: the static's initialisation is thread-safe.
    static const Make make =
        reinterpret_cast<Make>(PluginEntry("corvid-fetch.so", "corvid_make_fetch_session"));
    return std::unique_ptr<IFetchSession>(make ? make(options) : nullptr);
}

} // namespace corvid
