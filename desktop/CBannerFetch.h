// The banner's two fetches on a worker thread: the link address, then the picture address,
// with one plain fetcher; then the bodies are handed over. One fetch runs at a time.
#pragma once

#include "net/FetchOptions.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace corvid {

class CFetchCancel;

struct BannerBodies {
    std::string picture; // empty when its fetch failed
    std::string link;    // empty when its fetch failed
};

class CBannerFetch {
  public:
    // Runs on the worker as its last act; it hands the bodies to the user-interface thread and
    // may wait there. It is not called for a fetch cancelled by destruction.
    using Delivery = std::function<void(BannerBodies&)>;

    // Banner bodies are small: a picture larger than this is refused as a failed fetch.
    static FetchOptions DefaultOptions();

    explicit CBannerFetch(Delivery deliver, FetchOptions options = DefaultOptions());
    // Cancels a running fetch and waits for its worker. A worker waiting in the delivery
    // must have been released first (the delivery's channel closed).
    ~CBannerFetch();
    CBannerFetch(const CBannerFetch&) = delete;
    CBannerFetch& operator=(const CBannerFetch&) = delete;

    // False, and nothing started, while the previous fetch still runs: a slow server never
    // piles up workers, and no two fetches share their bodies.
    bool Start(const std::string& pictureUrl, const std::string& linkUrl);
    bool Running() const { return running_; }

  private:
    void Run(std::string pictureUrl, std::string linkUrl);

    Delivery deliver_;
    FetchOptions options_;
    std::shared_ptr<CFetchCancel> cancel_;
    std::thread worker_;
    std::atomic<bool> running_{false};
};

} // namespace corvid
