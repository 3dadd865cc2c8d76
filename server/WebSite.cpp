#include "WebSite.h"

#include "WebPages.h"

#include <httplib.h>

namespace corvidserver {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

bool IsPlainHost(const std::string& host) {
    if (host.empty() || host.size() > 255) {
        return false;
    }
    for (unsigned char c : host) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') {
            return false;
        }
    }
    return true;
}

} // namespace

WebSite::WebSite(WebConfig config, std::string dbPath)
    : config_(std::move(config)), dbPath_(std::move(dbPath)) {}

WebSite::~WebSite() { Stop(); }

bool WebSite::Start(std::string& error) {
    banners_.Load(config_.bannersDir);
    if (!members_.Open(dbPath_, error)) {
        error = "web side: cannot read the store: " + error;
        return false;
    }
    http_ = std::make_unique<httplib::Server>();
    const int threads = config_.threads;
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http_->set_read_timeout(config_.readTimeoutSeconds, 0);
    http_->set_write_timeout(config_.writeTimeoutSeconds, 0);
    http_->set_keep_alive_timeout(config_.readTimeoutSeconds);
    http_->set_keep_alive_max_count(20);
    // Only GET is served: no request has a body worth reading.
    http_->set_payload_max_length(4096);
    Route();

    int port = 0;
    if (config_.port == 0) {
        port = http_->bind_to_any_port(config_.host);
    } else if (http_->bind_to_port(config_.host, config_.port)) {
        port = config_.port;
    }
    if (port <= 0) {
        error = "web side: cannot listen on " + config_.host + ":" + std::to_string(config_.port);
        http_.reset();
        return false;
    }
    port_ = static_cast<uint16_t>(port);
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    return true;
}

void WebSite::Stop() {
    if (http_) {
        http_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string WebSite::Address() const {
    const bool v6 = config_.host.find(':') != std::string::npos;
    return (v6 ? "[" + config_.host + "]" : config_.host) + ":" + std::to_string(port_);
}

std::string WebSite::SiteOf(const std::string& hostHeader) const {
    return "http://" + (IsPlainHost(hostHeader) ? hostHeader : Address());
}

void WebSite::Route() {
    auto page = [](std::string (*make)()) {
        return [make](const httplib::Request&, httplib::Response& response) {
            response.set_content(make(), kHtml);
        };
    };
    http_->Get("/", page(&HomePage));
    http_->Get("/index.html", page(&HomePage));
    http_->Get("/help.html", page(&HelpPage));
    http_->Get("/email.html", page(&EmailPage));
    http_->Get("/imscripts/members.php", [this](const httplib::Request&, httplib::Response& response) {
        size_t more = 0;
        std::vector<std::string> names = members_.Names(kMaxListedMembers, more);
        response.set_content(MemberListPage(names, more), kHtml);
    });
    // "?newurl" answers the link as plain text, "?newbanner" the picture.
    http_->Get("/imscripts/imbanner.php", [this](const httplib::Request& request,
                                                 httplib::Response& response) {
        const bool wantsLink = request.has_param("newurl");
        if (banners_.Empty() || (!wantsLink && !request.has_param("newbanner"))) {
            response.status = 404;
            response.set_content(NotFoundPage(), kHtml);
            return;
        }
        if (wantsLink) {
            const Banner& banner = banners_.Advance();
            std::string link = banner.link;
            if (!link.empty() && link[0] == '/') {
                link = SiteOf(request.get_header_value("Host")) + link;
            }
            response.set_content(link, "text/plain; charset=utf-8");
            return;
        }
        const Banner& banner = banners_.Current();
        response.set_content(banner.picture, banner.contentType.c_str());
    });
    http_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) {
            return;
        }
        if (response.status == 404) {
            response.set_content(NotFoundPage(), kHtml);
        } else {
            response.set_content(std::to_string(response.status) + "\n", "text/plain");
        }
    });
    http_->set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"}});
}

} // namespace corvidserver
