#include "net/CHttpFetcher.h"

#include "net/CFetchCancel.h"
#include "net/FetchHeaders.h"
#include "net/IFetchSession.h"

#include <cstdlib>

namespace corvid {

CHttpFetcher::CHttpFetcher(FetchOptions options) : options_(std::move(options)) {
    if (!options_.extraCaFile) {
        const char* named = std::getenv("CORVID_CA_FILE");
        options_.extraCaFile = named ? named : "";
    }
    if (!options_.cancel)
        options_.cancel = std::make_shared<CFetchCancel>();
}

CHttpFetcher::~CHttpFetcher() = default;

std::string CHttpFetcher::StatusText() const {
    return session_ ? session_->StatusText() : failureText_;
}

void CHttpFetcher::Cancel() {
    options_.cancel->Cancel();
}

bool CHttpFetcher::FetchUrl(const std::string& url, std::string& body,
                            std::string_view extraHeaders, const std::string& agent,
                            StatusSink statusSink, bool secure) {
    responseHeaders_.clear();
    statusCode_ = 0;
    errorText_.clear();
    body.clear();
    failure_ = FetchFailure::None;

    if (!session_) {
        session_ = MakeFetchSession(options_);
        if (!session_) {
            failure_ = FetchFailure::Transfer;
            failureText_ = "Cannot set up the internet session";
            return false;
        }
    }
    if (statusSink)
        session_->SetStatusSink(std::move(statusSink));

    IFetchSession::Request request{url, {}, agent, secure};
    if (!SplitHeaderLines(extraHeaders, request.headerLines)) {
        failure_ = FetchFailure::Refused;
        session_->SetStatus("Malformed request header");
        return false;
    }
    IFetchSession::Outcome outcome = session_->Perform(request, body, *options_.cancel);
    transferRate_ = outcome.rate;
    failure_ = outcome.failure;
    if (failure_ != FetchFailure::None) {
        session_->SetStatus(outcome.message);
        if (outcome.responseStarted)
            errorText_ = outcome.message;
        return false;
    }
    statusCode_ = outcome.statusCode;
    responseHeaders_ = std::move(outcome.headers);
    session_->SetStatus("");
    return true;
}

} // namespace corvid
