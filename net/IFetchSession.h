// One fetch session as a fetcher sees it: made by the first fetch and kept for later ones.
// The libcurl session (net/curl) stands behind it, linked in or loaded on first use.
#pragma once

#include "net/FetchFailure.h"
#include "net/FetchOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class CFetchCancel;

class IFetchSession {
  public:
    using StatusSink = std::function<void(const std::string&)>;

    struct Request {
        std::string url;
        std::vector<std::string> headerLines; // extra request headers, one "Name: value" each
        std::string agent;                    // empty: our own name
        bool secure = false;                  // https only, redirects handed back
    };

    struct Outcome {
        FetchFailure failure = FetchFailure::None;
        std::uint32_t statusCode = 0;
        std::string headers;          // the final response's raw header block
        std::string message;          // why it failed
        bool responseStarted = false; // a status line had come when it failed
        double rate = 0;              // kilobytes per second of the body
    };

    virtual ~IFetchSession() = default;

    // One blocking fetch; the body (emptied first) receives the final response's body bytes.
    virtual Outcome Perform(const Request& request, std::string& body, CFetchCancel& cancel) = 0;
    // Every status text goes to the sink, on the fetching thread.
    virtual void SetStatusSink(StatusSink sink) = 0;
    virtual const std::string& StatusText() const = 0;
    // The status text, cut to 511 characters.
    virtual void SetStatus(std::string text) = 0;
};

// A new session, empty when none can be set up. Defined once per program: by
// net/curl/LinkedFetchSession.cpp where libcurl is linked in (tests, benches, tools), or by the
// client's loader of the fetch plugin (ui/plugins/FetchPluginLoader.cpp).
std::unique_ptr<IFetchSession> MakeFetchSession(const FetchOptions& options);

} // namespace corvid
