// The web side over real loopback sockets: pages, the member list, the banner rotation, and
// requests that are malformed, oversized or never finished while others are still served.
#include "Store.h"
#include "StoreEngines.h"
#include "WebPages.h"
#include "WebSite.h"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace corvidserver::test {
namespace {

namespace fs = std::filesystem;

// A raw TCP connection: what a browser, the client's fetcher or an attacker sends.
class RawConnection {
  public:
    // A receiveBuffer above 0 keeps the connection's buffer that small, so that an answer
    // not read stays stuck at the sender.
    explicit RawConnection(uint16_t port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Ok() const { return fd_ >= 0; }

    // False once the server has stopped taking bytes.
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Everything up to the server's close, or what came within the wait.
    std::string ReadAll(std::chrono::milliseconds wait = std::chrono::milliseconds(20000)) {
        std::string data;
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return data;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return data;
            }
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return data;
            }
            data.append(buffer, static_cast<size_t>(n));
        }
    }

    // The first bytes that come.
    std::string ReadSome() {
        pollfd p{fd_, POLLIN, 0};
        char buffer[4096];
        if (::poll(&p, 1, 20000) <= 0) {
            return {};
        }
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    // Closes at once with a reset, the unread answer thrown away.
    void Reset() {
        linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct Response {
    int status = 0;
    std::string headers;
    std::string body;
};

Response Parse(const std::string& raw) {
    Response response;
    size_t end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) {
        return response;
    }
    response.status = std::stoi(raw.substr(9, 3));
    response.headers = raw.substr(0, end);
    response.body = raw.substr(end + 4);
    return response;
}

Response Get(uint16_t port, const std::string& target) {
    RawConnection connection(port);
    if (!connection.Ok() ||
        !connection.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                         std::to_string(port) + "\r\nConnection: close\r\n\r\n")) {
        return {};
    }
    return Parse(connection.ReadAll());
}

class WebSiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("corvid-web-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "banners");
        std::string error;
        store_ = Store::Open((dir_ / "server.db").string(), error);
        ASSERT_TRUE(store_) << error;
    }
    void TearDown() override {
        if (web_) {
            web_->Stop();
        }
        web_.reset();
        store_.reset();
        fs::remove_all(dir_);
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / "banners" / name, std::ios::binary) << bytes;
    }

    // On the SQLite file of SetUp unless given a database.
    void StartWeb(int threads = 8, std::string database = {}) {
        WebConfig config;
        config.port = 0;
        config.bannersDir = (dir_ / "banners").string();
        config.threads = threads;
        config.readTimeoutSeconds = 2;
        web_ = std::make_unique<WebSite>(
            config, database.empty() ? (dir_ / "server.db").string() : database);
        std::string error;
        ASSERT_TRUE(web_->Start(error)) << error;
    }

    fs::path dir_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<WebSite> web_;
};

TEST_F(WebSiteTest, ServesTheFixedPages) {
    StartWeb();
    struct Case {
        const char* path;
        const char* contains;
    };
    for (const Case& c : {Case{"/", "Corvid"}, Case{"/help.html", "Signing in"},
                          Case{"/email.html", "e-mail"},
                          Case{"/imscripts/members.php", "No members yet"}}) {
        Response response = Get(web_->Port(), c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_NE(response.headers.find("text/html"), std::string::npos) << c.path;
        EXPECT_NE(response.body.find(c.contains), std::string::npos) << c.path;
    }
    Response missing = Get(web_->Port(), "/nothing-here");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("Not Found"), std::string::npos);
}

TEST_F(WebSiteTest, MemberListShowsEscapedNamesOnly) {
    ASSERT_TRUE(store_->CreateAccount({"alice", "Alice", "alice@example.org", "secret-alice"}));
    ASSERT_TRUE(
        store_->CreateAccount({"<b>bob</b>", "<b>Bob</b>&\"x'", "bob@example.org", "hash-bob"}));
    StartWeb();
    Response response = Get(web_->Port(), "/imscripts/members.php");
    ASSERT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("<li>Alice</li>"), std::string::npos);
    EXPECT_NE(response.body.find("<li>&lt;b&gt;Bob&lt;/b&gt;&amp;&quot;x&#39;</li>"),
              std::string::npos);
    EXPECT_EQ(response.body.find("<b>Bob"), std::string::npos);
    for (const char* hidden : {"example.org", "secret-alice", "hash-bob"}) {
        EXPECT_EQ(response.body.find(hidden), std::string::npos) << hidden;
    }
    // Accounts made while the web side runs show at the next request: it reads the live store.
    ASSERT_TRUE(store_->CreateAccount({"carol", "Carol", "c@example.org", "s"}));
    EXPECT_NE(Get(web_->Port(), "/imscripts/members.php").body.find("<li>Carol</li>"),
              std::string::npos);
}

TEST_F(WebSiteTest, MemberListReadsPostgresAndOutlivesADroppedConnection) {
    std::string error;
    const std::string url = corvid::test::PostgresProcess::Shared().CreateDatabase(error);
    ASSERT_FALSE(url.empty()) << error;
    auto store = Store::Open(url, error);
    ASSERT_TRUE(store) << error;
    for (const char* name : {"Bob", "alice", "<Carol>"}) {
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        ASSERT_TRUE(store->CreateAccount({key, name, key + "@example.org", "secret-" + key}));
    }
    // Past the page's 5,000 names the rest are counted.
    {
        pqxx::connection admin(url);
        pqxx::nontransaction(admin).exec(
            "INSERT INTO accounts(key, name, email, secret) "
            "SELECT 'z' || n, 'Z' || n, 'z@example.org', 's' FROM generate_series(1, 5000) n");
    }
    StartWeb(8, url);
    auto page = [&] { return Get(web_->Port(), "/imscripts/members.php"); };
    Response response = page();
    ASSERT_EQ(response.status, 200);
    const size_t carol = response.body.find("<li>&lt;Carol&gt;</li>");
    const size_t alice = response.body.find("<li>alice</li>");
    const size_t bob = response.body.find("<li>Bob</li>");
    ASSERT_NE(carol, std::string::npos);
    ASSERT_NE(bob, std::string::npos);
    EXPECT_LT(carol, alice) << "names come in the byte order of their keys";
    EXPECT_LT(alice, bob);
    EXPECT_NE(response.body.find("and 3 more"), std::string::npos);
    EXPECT_EQ(response.body.find("secret-"), std::string::npos);

    ASSERT_TRUE(EndOtherSessions(url));
    ASSERT_TRUE(store->CreateAccount({"dave", "Dave", "d@example.org", "s"}));
    EXPECT_NE(page().body.find("and 4 more"), std::string::npos);
}

TEST_F(WebSiteTest, BannerLinkAndPictureTurnTogether) {
    const std::string first("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14); // a NUL inside
    const std::string second = "\x89PNG\r\n\x1a\nsecond";
    WriteFile("a.gif", first);
    WriteFile("a.url", "  https://example.org/first \n");
    WriteFile("b.png", second);
    WriteFile("b.url", "/help.html\n");
    WriteFile("c.png.url", "javascript:alert(1)\n"); // no picture of its own: ignored
    WriteFile("notes.txt", "not a picture");
    StartWeb();
    ASSERT_EQ(web_->BannerCount(), 2u);

    const uint16_t port = web_->Port();
    const std::string site = "http://127.0.0.1:" + std::to_string(port);
    // Link first, picture second, as the client fetches them.
    EXPECT_EQ(Get(port, "/imscripts/imbanner.php?newurl").body, site + "/help.html");
    Response picture = Get(port, "/imscripts/imbanner.php?newbanner");
    EXPECT_EQ(picture.body, second);
    EXPECT_NE(picture.headers.find("image/png"), std::string::npos);
    EXPECT_EQ(Get(port, "/imscripts/imbanner.php?newurl").body, "https://example.org/first");
    EXPECT_EQ(Get(port, "/imscripts/imbanner.php?newbanner").body, first);
    EXPECT_EQ(Get(port, "/imscripts/imbanner.php?newurl").body, site + "/help.html");
    EXPECT_EQ(Get(port, "/imscripts/imbanner.php").status, 404);
}

TEST_F(WebSiteTest, SidecarLinksMustBeWebAddressesOrLocalPaths) {
    struct Case {
        const char* link;
        bool accepted;
    };
    const Case cases[] = {
        {"http://example.org/", true},  {"HTTPS://example.org/x?y=1", true},
        {"/members", true},             {"/", true},
        {"//evil.example/", false},     {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},  {"corvid:alice", false},
        {"http://a b", false},          {"http://", false},
        {"", false},                    {"relative.html", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BannerRotation::IsAcceptableLink(c.link), c.accepted) << c.link;
    }
}

TEST_F(WebSiteTest, WithoutBannersThePictureIsAnErrorPage) {
    StartWeb();
    Response picture = Get(web_->Port(), "/imscripts/imbanner.php?newbanner");
    EXPECT_EQ(picture.status, 404);
    EXPECT_NE(picture.body.find("Not Found"), std::string::npos);
}

TEST_F(WebSiteTest, MalformedRequestsHarmNoOneElse) {
    // A banner larger than the sockets' buffers, for a reader that leaves in the middle.
    WriteFile("big.png", std::string(1000 * 1000, 'x'));
    // Two threads only, so that stuck connections would soon starve the rest.
    StartWeb(2);
    const uint16_t port = web_->Port();

    // Slow and half requests: a request line without its end, a head without its blank line.
    RawConnection slowLine(port);
    ASSERT_TRUE(slowLine.Send("GET /help.ht"));
    RawConnection halfHead(port);
    ASSERT_TRUE(halfHead.Send("GET / HTTP/1.1\r\nHost: x\r\n"));
    RawConnection silent(port);

    struct Case {
        const char* name;
        std::string bytes;
        int status; // 0: any refusal, or the connection closed
    };
    const Case cases[] = {
        {"garbage", std::string("\x01\x02\xff\xfe garbage\r\n\r\n", 16), 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"bad method", "BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n", 0},
        {"huge header", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(200000, 'a') +
                            "\r\n\r\n",
         431},
        // A header line that never ends is cut off at the bound, not buffered on and on.
        {"endless header", "GET / HTTP/1.1\r\nX-Big: " + std::string(4 * 1024 * 1024, 'a'), 431},
        {"many headers", "GET / HTTP/1.1\r\n" + [] {
             std::string lines;
             for (int i = 0; i < 5000; ++i) {
                 lines += "X-" + std::to_string(i) + ": v\r\n";
             }
             return lines;
         }() + "\r\n",
         431},
        {"huge target", "GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         431},
        {"body on a page",
         "POST /help.html HTTP/1.1\r\nHost: x\r\nContent-Length: 999999\r\n\r\n", 413},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 413},
        {"padded length", "GET / HTTP/1.1\r\ncontent-length:  05\r\n\r\nhello", 413},
    };
    for (const Case& c : cases) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.Ok()) << c.name;
        connection.Send(c.bytes); // may be cut short when the server gives up first
        Response response = Parse(connection.ReadAll());
        if (c.status != 0) {
            EXPECT_EQ(response.status, c.status) << c.name;
        } else {
            EXPECT_NE(response.status, 200) << c.name;
        }
        // Others are still served meanwhile.
        EXPECT_EQ(Get(port, "/help.html").status, 200) << "after " << c.name;
    }
    EXPECT_EQ(Get(port, "/").status, 200);
    {
        // A length of zero is no body.
        RawConnection connection(port);
        ASSERT_TRUE(connection.Send("GET /help.html HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
        EXPECT_EQ(Parse(connection.ReadAll()).status, 200);
    }
    {
        // A reader that goes away in the middle of an answer: the server lives on.
        RawConnection connection(port, 4096);
        ASSERT_TRUE(connection.Send("GET /imscripts/imbanner.php?newbanner HTTP/1.1\r\n\r\n"));
        EXPECT_FALSE(connection.ReadSome().empty());
        connection.Reset();
    }
    EXPECT_EQ(Get(port, "/imscripts/imbanner.php?newbanner").body.size(), 1000u * 1000u);
    // The slow ones are given up on once their time is over.
    EXPECT_EQ(Parse(halfHead.ReadAll()).status, 408);
    EXPECT_EQ(Parse(slowLine.ReadAll()).status, 408);
}

TEST(WebPagesTest, HtmlEscapeLeavesNoMarkup) {
    EXPECT_EQ(HtmlEscape("a<b>&\"c'd"), "a&lt;b&gt;&amp;&quot;c&#39;d");
    EXPECT_EQ(HtmlEscape("plain name"), "plain name");
    EXPECT_EQ(HtmlEscape(""), "");
}

} // namespace
} // namespace corvidserver::test
