// The real client core signs in to the real corvid-server over TLS, certificates made for the
// test by a throwaway authority; a certificate for another host, or from an authority not
// trusted, is refused with the reason.
#include "support/TestClient.h"

#include "support/ServerProcess.h"
#include "support/TestCertificates.h"
#include "support/WaitUntil.h"

#include "home/Registration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace corvid {
namespace {

using test::ServerProcess;
using test::TestCertificates;
using test::TestClient;
using test::WaitUntil;

class HomeTlsTest : public ::testing::Test {
  protected:
    HomeTlsTest()
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-tls-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
    }
    ~HomeTlsTest() override {
        clients_.clear();
        server_.reset();
        unsetenv("CORVID_CA_FILE");
        std::filesystem::remove_all(home_);
    }

    void StartServer(const TestCertificates& certificates) {
        server_ = std::make_unique<ServerProcess>(
            home_ / "server.db",
            std::vector<std::string>{"--tls-cert", certificates.CertFile(), "--tls-key",
                                     certificates.KeyFile(), "--tls-listen", "127.0.0.1:0",
                                     "--kdf-iterations", "10000", "--quiet"});
        ASSERT_TRUE(server_->Running());
        ASSERT_FALSE(server_->TlsPort().empty());
        ASSERT_EQ(Register("127.0.0.1", server_->Port(), "alice", "pw", "alice@example.org"), "OK");
    }

    // A client whose home server is `host` on the TLS port, trusting `caFile` beside the system.
    TestClient& TlsClient(const std::string& host, const std::string& caFile) {
        setenv("CORVID_CA_FILE", caFile.c_str(), 1);
        clients_.push_back(std::make_unique<TestClient>(
            server_->Port(), home_ / ("client" + std::to_string(clients_.size())), "", "",
            ServerAddress{host, server_->TlsPort(), true}));
        return *clients_.back();
    }

    std::filesystem::path home_;
    std::unique_ptr<ServerProcess> server_;
    std::vector<std::unique_ptr<TestClient>> clients_;
};

TEST_F(HomeTlsTest, SignsInAndTalksOverTls) {
    TestCertificates certificates("localhost");
    ASSERT_TRUE(certificates.Ok());
    StartServer(certificates);
    const std::string caFile = certificates.CaFile();
    ASSERT_EQ(Register("localhost", server_->TlsPort(), "bob", "pw", "bob@example.org",
                       std::chrono::seconds(30), nullptr, &caFile),
              "OK");

    // By name and by address: the certificate carries both.
    TestClient& alice = TlsClient("localhost", certificates.CaFile());
    ASSERT_TRUE(alice.SignIn("alice", "pw"));
    TestClient& bob = TlsClient("127.0.0.1", certificates.CaFile());
    ASSERT_TRUE(bob.SignIn("bob", "pw"));
    alice.Run([](CMessenger& m) { m.Operations().AddContact("bob", ServiceKind::Home); });
    EXPECT_TRUE(alice.WaitForStatus("bob", StatusCode::Online));
    EXPECT_TRUE(alice.SendTo("bob", "inside TLS: colons and all"));
    EXPECT_TRUE(bob.WaitForLines(1));
    EXPECT_TRUE(alice.feedback.Messages().empty());
}

TEST_F(HomeTlsTest, WrongHostAndUntrustedCertificatesAreRefusedWithTheReason) {
    TestCertificates certificates("corvid.example");
    TestCertificates otherAuthority("localhost");
    ASSERT_TRUE(certificates.Ok());
    ASSERT_TRUE(otherAuthority.Ok());
    StartServer(certificates);

    struct Case {
        std::string host, caFile, reason;
    };
    const Case refused[] = {
        {"localhost", certificates.CaFile(), "hostname mismatch"},
        {"127.0.0.1", otherAuthority.CaFile(), "unable to get local issuer certificate"},
    };
    for (const Case& c : refused) {
        TestClient& client = TlsClient(c.host, c.caFile);
        EXPECT_FALSE(client.SignIn("alice", "pw")) << c.host;
        ASSERT_TRUE(WaitUntil([&] { return !client.feedback.Messages().empty(); }));
        const std::string text = client.feedback.Messages()[0].text;
        EXPECT_NE(text.find("The server's certificate was refused: " + c.reason), std::string::npos)
            << text;
    }
}

} // namespace
} // namespace corvid
