#include "WebSite.h"

#include "WebPages.h"

#include <httplib.h>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace corvidserver {

namespace {

// The page server accepts on a listener made here: a Unix socket that only the gate reaches.
class PageServer : public httplib::Server {
  public:
    void UseListener(int fd) { svr_sock_ = fd; }
};

// The public listener; -1 with a reason.
int ListenTcp(const std::string& host, uint16_t port, uint16_t& bound, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        error = "cannot resolve " + host;
        return -1;
    }
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    int yes = 1;
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    }
    if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
        error = std::string(std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        ::freeaddrinfo(found);
        return -1;
    }
    ::freeaddrinfo(found);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    bound = ntohs(address.ss_family == AF_INET6
                      ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

int ListenUnix(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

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
    // Debian's cpp-httplib sends without MSG_NOSIGNAL: a gate that has given up on an answer
    // would otherwise end the whole server with SIGPIPE. Nothing in the server wants the signal.
    std::signal(SIGPIPE, SIG_IGN);
    banners_.Load(config_.bannersDir);
    if (!members_.Open(dbPath_, error)) {
        error = "web side: cannot read the store: " + error;
        return false;
    }
    auto pages = std::make_unique<PageServer>();
    PageServer& pageServer = *pages;
    http_ = std::move(pages);
    const int threads = config_.threads;
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http_->set_read_timeout(config_.readTimeoutSeconds, 0);
    http_->set_write_timeout(config_.writeTimeoutSeconds, 0);
    http_->set_keep_alive_timeout(config_.readTimeoutSeconds);
    http_->set_keep_alive_max_count(1); // the gate passes one request per connection
    // Only GET is served: no request has a body worth reading.
    http_->set_payload_max_length(4096);
    Route();

    const std::string portText = std::to_string(config_.port);
    const std::string cannotListen = "web side: cannot listen on " + config_.host + ":" + portText;
    int listener = ListenTcp(config_.host, config_.port, port_, error);
    if (listener < 0) {
        error = cannotListen + ": " + error;
        http_.reset();
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp && std::strlen(tmp) < 60 ? tmp : "/tmp") +
                          "/corvid-web-XXXXXX";
    const char* made = ::mkdtemp(pattern.data()); // mode 0700
    const std::string socketPath = made ? pattern + "/pages" : std::string();
    const int pageListener = made ? ListenUnix(socketPath) : -1;
    if (pageListener < 0) {
        error = "web side: cannot make its private socket in " + pattern;
        ::close(listener);
        if (made) {
            ::rmdir(pattern.c_str());
        }
        http_.reset();
        return false;
    }
    privateDir_ = pattern;
    pageServer.UseListener(pageListener);
    thread_ = std::thread([this] {
        http_->listen_after_bind();
        pageServerEnded_ = true;
    });
    WebGate::Limits limits;
    limits.headSeconds = config_.readTimeoutSeconds;
    limits.answerSeconds = config_.readTimeoutSeconds + config_.writeTimeoutSeconds;
    limits.workers = config_.threads;
    gate_ = std::make_unique<WebGate>(listener, socketPath, limits);
    gate_->Start();
    return true;
}

void WebSite::Stop() {
    if (gate_) {
        gate_->Stop();
    }
    if (http_) {
        // The listener may not be accepting yet: wait until it is, so that stop() ends it.
        while (thread_.joinable() && !http_->is_running() && !pageServerEnded_) {
            std::this_thread::yield();
        }
        http_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (!privateDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(privateDir_, ignored);
        privateDir_.clear();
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
