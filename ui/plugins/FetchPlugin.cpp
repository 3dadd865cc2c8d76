// corvid-fetch.so: the libcurl fetch session, which the client loads on its first fetch.
#include "net/curl/CFetchSession.h"

extern "C" __attribute__((visibility("default"))) corvid::IFetchSession*
corvid_make_fetch_session(const corvid::FetchOptions& options) {
    return corvid::CFetchSession::Create(options).release();
}
