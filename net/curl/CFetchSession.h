// One libcurl session of a fetcher: its handles and connection cache, the transfer callbacks
// and the status text. Made by the first fetch and kept for later ones.
#pragma once

#include "net/IFetchSession.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class CFetchCancel;

class CFetchSession : public IFetchSession {
  public:
    // Empty when libcurl cannot be set up.
    static std::unique_ptr<CFetchSession> Create(const FetchOptions& options);
    ~CFetchSession() override;
    CFetchSession(const CFetchSession&) = delete;
    CFetchSession& operator=(const CFetchSession&) = delete;

    Outcome Perform(const Request& request, std::string& body, CFetchCancel& cancel) override;
    void SetStatusSink(StatusSink sink) override { sink_ = std::move(sink); }
    const std::string& StatusText() const override { return statusText_; }
    void SetStatus(std::string text) override;

    // The progress text after `total` body bytes in `elapsed`: the rate appears once a whole
    // second has passed.
    static std::string ReadStatus(std::uint64_t total, std::chrono::duration<double> elapsed);
    // Kilobytes per second; 0 before any time has passed.
    static double Rate(std::uint64_t total, std::chrono::duration<double> elapsed);

  private:
    CFetchSession() = default;
    bool Setup(const FetchOptions& options);
    CURLcode Run(CFetchCancel& cancel, bool& cancelled);

    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr; // drives the easy handle and keeps the connection cache
    FetchOptions options_;
    std::string caBundle_; // the system's authorities and the extra ones, as one PEM text
    std::string caError_;  // why the extra authorities could not be read
    std::vector<char> errorBuffer_;
    StatusSink sink_;
    std::string statusText_;
};

} // namespace corvid
