#include "desktop/CBannerFetch.h"

#include "net/CFetchCancel.h"
#include "net/CWebFetcher.h"

namespace corvid {

FetchOptions CBannerFetch::DefaultOptions() {
    FetchOptions options;
    options.maxBodyBytes = 2 * 1024 * 1024;
    return options;
}

CBannerFetch::CBannerFetch(Delivery deliver, FetchOptions options)
    : deliver_(std::move(deliver)), options_(std::move(options)) {
    cancel_ = options_.cancel ? options_.cancel : std::make_shared<CFetchCancel>();
    options_.cancel = cancel_;
}

CBannerFetch::~CBannerFetch() {
    cancel_->Cancel();
    if (worker_.joinable())
        worker_.join();
}

bool CBannerFetch::Start(const std::string& pictureUrl, const std::string& linkUrl) {
    if (running_ || cancel_->IsCancelled())
        return false;
    if (worker_.joinable())
        worker_.join(); // it has ended: only its thread is left
    running_ = true;
    worker_ = std::thread(&CBannerFetch::Run, this, pictureUrl, linkUrl);
    return true;
}

void CBannerFetch::Run(std::string pictureUrl, std::string linkUrl) {
    BannerBodies bodies;
    {
        CWebFetcher fetcher(options_);
        if (!fetcher.Fetch(linkUrl, bodies.link))
            bodies.link.clear();
        if (!fetcher.Fetch(pictureUrl, bodies.picture))
            bodies.picture.clear();
    }
    if (!cancel_->IsCancelled())
        deliver_(bodies);
    running_ = false;
}

} // namespace corvid
