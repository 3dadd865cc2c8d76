// What the plain and the secure fetcher share: the results of the last fetch, the session,
// the limits and the cancel.
#pragma once

#include "net/FetchFailure.h"
#include "net/FetchOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corvid {

class CFetchCancel;
class IFetchSession;

class CHttpFetcher {
  public:
    // Receives every status text on the fetching thread (in place of a status window).
    using StatusSink = std::function<void(const std::string&)>;

    CHttpFetcher(const CHttpFetcher&) = delete;
    CHttpFetcher& operator=(const CHttpFetcher&) = delete;

    // The status line and header lines of the last completed fetch as the server sent them,
    // each ended by CR LF, then the empty line that ended them; empty after a failed fetch.
    const std::string& ResponseHeaders() const { return responseHeaders_; }
    // The HTTP status of the last completed fetch; 0 after a failed one.
    std::uint32_t StatusCode() const { return statusCode_; }
    // Why the body of the last fetch broke off once the response had begun.
    const std::string& ErrorText() const { return errorText_; }
    // Kilobytes per second of the last fetch's body.
    double TransferRate() const { return transferRate_; }
    // The last status text: the reason after a failed fetch, empty after a completed one.
    std::string StatusText() const;
    FetchFailure Failure() const { return failure_; }

    // Safe from any thread while a fetch runs: it ends at once with false (Failure()
    // Cancelled), and so does every later fetch of this fetcher or of any fetcher that
    // shares its cancel.
    void Cancel();
    const std::shared_ptr<CFetchCancel>& Canceller() const { return options_.cancel; }

  protected:
    explicit CHttpFetcher(FetchOptions options);
    ~CHttpFetcher();

    bool FetchUrl(const std::string& url, std::string& body, std::string_view extraHeaders,
                  const std::string& agent, StatusSink statusSink, bool secure);

  private:
    FetchOptions options_;
    std::unique_ptr<IFetchSession> session_;
    double transferRate_ = 0;
    std::uint32_t statusCode_ = 0;
    std::string errorText_;
    std::string responseHeaders_;
    std::string failureText_; // the status text when there is no session
    FetchFailure failure_ = FetchFailure::None;
};

} // namespace corvid
