// MakeFetchSession for programs that link libcurl in.
#include "net/curl/CFetchSession.h"

namespace corvid {

std::unique_ptr<IFetchSession> MakeFetchSession(const FetchOptions& options) {
    return CFetchSession::Create(options);
}

} // namespace corvid
