// The secure fetcher against our HTTPS test server (a throwaway authority) over loopback:
// trust, redirects handed back, extra request headers, and what the debug log may show.
#include "net/CSecureWebFetcher.h"
#include "net/FetchHeaders.h"

#include "support/PeerProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace corvid {

// Names the failure in assertion messages.
inline void PrintTo(FetchFailure failure, std::ostream* out) {
    *out << FetchFailureName(failure);
}

namespace {

using namespace std::chrono_literals;

// What the Passport sign-in sends, ticket and all.
const std::string kPassportHeaders =
    "Authorization: Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Emsn%2Ecom,"
    "sign-in=someone%40example.com,pwd=t0psecret,lc=1033,id=507,tw=40,fs=1,"
    "ru=http%3A%2F%2Fmessenger%2Emsn%2Ecom,ct=1062764229,kpp=1,kv=5,ver=2.1.0173.1,tpf=abc\r\n"
    "Cookie: MSPAuth=t0psecret\r\n";

class SecureWebFetcherTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char folder[] = "/tmp/corvid-fetch-XXXXXX";
        if (mkdtemp(folder))
            folder_ = new std::filesystem::path(folder);
        peer_ = new test::PeerProcess("http_server.py", {"--tls", folder});
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
        if (folder_)
            std::filesystem::remove_all(*folder_);
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(folder_);
        ASSERT_TRUE(peer_->Running());
        ASSERT_NE(peer_->Port("https"), "");
    }

    static std::string Url(const std::string& path) {
        return "https://" + peer_->Address("https") + path;
    }
    static std::string Ca() { return (*folder_ / "ca.pem").string(); }
    static FetchOptions Trusting(const std::string& caFile) {
        FetchOptions options;
        options.extraCaFile = caFile;
        return options;
    }

    static test::PeerProcess* peer_;
    static std::filesystem::path* folder_;
};

test::PeerProcess* SecureWebFetcherTest::peer_ = nullptr;
std::filesystem::path* SecureWebFetcherTest::folder_ = nullptr;

struct TrustCase {
    std::string name;
    std::string caFile; // relative to the peer's folder unless absolute
    std::string role;
    FetchFailure failure;
};

TEST_F(SecureWebFetcherTest, OnlyATrustedCertificateForTheHostIsAccepted) {
    const std::vector<TrustCase> cases = {
        {"our authority", "ca.pem", "https", FetchFailure::None},
        {"the system's authorities only", "", "https", FetchFailure::Certificate},
        {"other authorities", "/etc/ssl/certs/ca-certificates.crt", "https",
         FetchFailure::Certificate},
        {"a key, no authority", "server.key", "https", FetchFailure::Certificate},
        {"a missing file", "missing.pem", "https", FetchFailure::Certificate},
        {"a name the certificate lacks", "ca.pem", "https-wrongname", FetchFailure::Certificate},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.caFile.rfind('/', 0) == 0 && !std::filesystem::exists(c.caFile))
            continue;
        const std::string port = peer_->Port(c.role);
        if (port.empty()) {
            ADD_FAILURE() << "the peer has no " << c.role;
            continue;
        }
        const std::string host = c.role == "https-wrongname" ? "127.0.0.2" : "127.0.0.1";
        const std::string caFile =
            c.caFile.empty() || c.caFile[0] == '/' ? c.caFile : (*folder_ / c.caFile).string();
        CSecureWebFetcher fetcher(Trusting(caFile));
        std::string body;
        const bool ok =
            fetcher.Fetch("https://" + host + ":" + port + "/status?code=200", body, "");
        EXPECT_EQ(ok, c.failure == FetchFailure::None) << fetcher.StatusText();
        EXPECT_EQ(fetcher.Failure(), c.failure);
        EXPECT_EQ(body, ok ? "status 200" : "");
        EXPECT_EQ(fetcher.StatusCode(), ok ? 200u : 0u);
    }
}

TEST_F(SecureWebFetcherTest, ARedirectIsHandedBackWithItsLocation) {
    CSecureWebFetcher fetcher(Trusting(Ca()));
    const std::string target = Url("/echo");
    for (const char* code : {"302", "301", "307"}) {
        SCOPED_TRACE(code);
        std::string body;
        ASSERT_TRUE(fetcher.Fetch(Url("/redirect?code=" + std::string(code) + "&to=" + target),
                                  body, kPassportHeaders))
            << fetcher.StatusText();
        EXPECT_EQ(std::to_string(fetcher.StatusCode()), code);
        EXPECT_EQ(fetcher.ResponseHeaders().rfind("HTTP/1.1 " + std::string(code) + " ", 0), 0u);
        EXPECT_EQ(FindHeader(fetcher.ResponseHeaders(), "Location"), target);
        EXPECT_EQ(body, "moved");
    }
}

TEST_F(SecureWebFetcherTest, ExtraHeadersAreSentUnchanged) {
    CSecureWebFetcher fetcher(Trusting(Ca()));
    std::string body;
    ASSERT_TRUE(fetcher.Fetch(Url("/echo"), body, kPassportHeaders + "X-Second: 2\nX-Third: 3"))
        << fetcher.StatusText();
    EXPECT_EQ(body.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << body;
    EXPECT_NE(body.find("\r\n" + kPassportHeaders), std::string::npos) << body;
    EXPECT_NE(body.find("\r\nX-Second: 2\r\nX-Third: 3\r\n"), std::string::npos) << body;

    ASSERT_TRUE(fetcher.Fetch(Url("/echo"), body, ""));
    EXPECT_EQ(body.find("Authorization"), std::string::npos) << "headers are per fetch";
}

TEST_F(SecureWebFetcherTest, HeadersThatWouldSmuggleAnotherAreRefused) {
    const std::vector<std::string> cases = {
        "Authorization: x\rInjected: y",
        std::string("Authorization: x\0Injected: y", 29),
        "no colon here",
        ": no name",
        "Two Words: no",
        " Folded: no",
    };
    CSecureWebFetcher fetcher(Trusting(Ca()));
    for (const std::string& headers : cases) {
        SCOPED_TRACE(headers);
        std::string body = "left over";
        EXPECT_FALSE(fetcher.Fetch(Url("/echo"), body, headers));
        EXPECT_EQ(fetcher.Failure(), FetchFailure::Refused);
        EXPECT_EQ(body, "");
    }
}

TEST_F(SecureWebFetcherTest, APlainAddressIsRefused) {
    CSecureWebFetcher fetcher(Trusting(Ca()));
    std::string body;
    EXPECT_FALSE(
        fetcher.Fetch("http://" + peer_->Address("http") + "/echo", body, kPassportHeaders));
    EXPECT_EQ(fetcher.Failure(), FetchFailure::Refused);
    EXPECT_EQ(body, "");
}

TEST_F(SecureWebFetcherTest, BodiesAndLimitsHoldOverTls) {
    CSecureWebFetcher fetcher(Trusting(Ca()));
    std::string body;
    ASSERT_TRUE(fetcher.Fetch(Url("/bytes?n=200000&mode=chunked"), body, ""));
    ASSERT_EQ(body.size(), 200000u);
    for (std::size_t i = 0; i < body.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(body[i]), i % 256) << "at " << i;

    // The short limit only for the silent peer: a slow (sanitized) build may take longer than
    // it for the large body.
    FetchOptions options = Trusting(Ca());
    options.totalTimeout = 400ms;
    CSecureWebFetcher impatient(options);
    EXPECT_FALSE(impatient.Fetch(Url("/silent"), body, ""));
    EXPECT_EQ(impatient.Failure(), FetchFailure::TimedOut);
}

TEST_F(SecureWebFetcherTest, TheEnvironmentNamesTheDefaultAuthorityFile) {
    // No other thread runs here, so the environment may change.
    ASSERT_EQ(setenv("CORVID_CA_FILE", Ca().c_str(), 1), 0);
    CSecureWebFetcher byDefault;
    CSecureWebFetcher namedNone(Trusting(""));
    unsetenv("CORVID_CA_FILE");
    std::string body;
    EXPECT_TRUE(byDefault.Fetch(Url("/status?code=204"), body, "")) << byDefault.StatusText();
    EXPECT_EQ(byDefault.StatusCode(), 204u);
    EXPECT_FALSE(namedNone.Fetch(Url("/status?code=204"), body, ""));
    EXPECT_EQ(namedNone.Failure(), FetchFailure::Certificate);
}

// The debug log is read once per process, so this runs in a child of its own.
void FetchWithDebugLog(const std::string& url, const std::string& caFile, test::PeerProcess& peer) {
    setenv("CORVID_DEBUG", "1", 1);
    char path[] = "/tmp/corvid-fetch-log-XXXXXX";
    int log = mkstemp(path);
    dup2(log, STDERR_FILENO);
    FetchOptions options;
    options.extraCaFile = caFile;
    CSecureWebFetcher fetcher(options);
    std::string body;
    const bool fetched = fetcher.Fetch(url + "?ticket=t0psecret", body, kPassportHeaders);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    unlink(path);
    // This child never reaches the suite's tear-down.
    peer.Kill();
    std::filesystem::remove_all(std::filesystem::path(caFile).parent_path());
    const std::string written = text.str();
    const bool good = fetched && body.find("t0psecret") != std::string::npos &&
                      written.find("HTTP GET " + url + "\n") != std::string::npos &&
                      written.find("HTTP 200") != std::string::npos &&
                      written.find("t0psecret") == std::string::npos;
    std::_Exit(good ? 0 : 1);
}

TEST_F(SecureWebFetcherTest, TheDebugLogShowsTheAddressButNoSecret) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FetchWithDebugLog(Url("/echo"), Ca(), *peer_), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace corvid
