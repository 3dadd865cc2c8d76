#pragma once
// The web side of corvid-server: the banner and its link, the help, e-mail and home pages and
// the member list, served over HTTP by cpp-httplib on threads of its own, away from the
// message-routing loop, behind a gate that bounds every request (WebGate). It reads the store
// through its own read-only connection.

#include "BannerRotation.h"
#include "MemberDirectory.h"
#include "WebGate.h"
#include "WebConfig.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace corvidserver {

class WebSite {
  public:
    // Names on the member list page at most.
    static constexpr size_t kMaxListedMembers = 5000;

    WebSite(WebConfig config, std::string dbPath);
    ~WebSite();
    WebSite(const WebSite&) = delete;
    WebSite& operator=(const WebSite&) = delete;

    // Loads the banners, opens the store and starts serving; false with a reason.
    bool Start(std::string& error);
    // Waits for the requests being served.
    void Stop();
    // "ADDR:PORT" actually bound.
    std::string Address() const;
    uint16_t Port() const { return port_; }
    size_t BannerCount() const { return banners_.Size(); }

  private:
    void Route();
    // "http://host:port" of the request's Host header when it is a plain host name, else of
    // the bound address.
    std::string SiteOf(const std::string& hostHeader) const;

    WebConfig config_;
    std::string dbPath_;
    BannerRotation banners_;
    MemberDirectory members_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<WebGate> gate_;
    std::thread thread_;
    std::atomic<bool> pageServerEnded_{false};
    std::string privateDir_; // holds the page server's socket, for this process's user only
    uint16_t port_ = 0;
};

} // namespace corvidserver
