// The line protocol inside TLS on the second listener, with certificates made for the test.
#include "TestServer.h"
#include "WireClient.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

namespace corvidserver::test {
namespace {

using corvid::test::TestCertificates;
using Strings = std::vector<std::string>;

class TlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(certificates_.Ok()) << "the openssl program could not make certificates";
        ServerConfig config = TestServer::Defaults();
        config.tlsCert = certificates_.CertFile();
        config.tlsKey = certificates_.KeyFile();
        config.tlsPort = 0;
        ASSERT_TRUE(server_.Start(config));
        ASSERT_NE(server_.TlsPort(), 0);
        for (const char* name : {"alice", "bob"}) {
            ASSERT_EQ(WireClient::Register(server_.Port(), name, std::string(name) + "-pw",
                                           std::string(name) + "@example.org"),
                      "OK");
        }
    }

    TestCertificates certificates_{"localhost"};
    TestServer server_;
};

TEST_F(TlsTest, SignsInOverTlsAndTalksWithPlainUsers) {
    WireClient alice;
    ASSERT_TRUE(alice.Connect(server_.TlsPort()));
    std::string failure;
    ASSERT_TRUE(alice.StartTls(certificates_.CaFile(), "localhost", &failure)) << failure;
    ASSERT_TRUE(alice.Send("LOGIN:alice:" + WireClient::Rot13("alice-pw") + ":font:5345"));
    EXPECT_EQ(alice.Next(), "BUDDIES:*|");
    EXPECT_EQ(alice.Next(), "BLOCKS:0");

    WireClient bob;
    ASSERT_EQ(bob.Login(server_.Port(), "bob", "bob-pw"), (Strings{"BUDDIES:*|", "BLOCKS:0"}));
    ASSERT_TRUE(bob.Send("IM:alice:f:over plain"));
    EXPECT_EQ(alice.Next(), "IM_IN:bob:f:bob@example.org:over plain");
    ASSERT_TRUE(alice.Send("IM:bob:f:over TLS: with colons"));
    EXPECT_EQ(bob.Next(), "IM_IN:alice:f:alice@example.org:over TLS: with colons");
}

TEST_F(TlsTest, WrongHostAndUntrustedCertificatesAreRefusedByTheClient) {
    WireClient wrongHost;
    ASSERT_TRUE(wrongHost.Connect(server_.TlsPort()));
    std::string failure;
    EXPECT_FALSE(wrongHost.StartTls(certificates_.CaFile(), "wrong.example", &failure));
    EXPECT_NE(failure.find("certificate verify failed"), std::string::npos) << failure;

    TestCertificates otherCa("localhost");
    ASSERT_TRUE(otherCa.Ok());
    WireClient untrusted;
    ASSERT_TRUE(untrusted.Connect(server_.TlsPort()));
    failure.clear();
    EXPECT_FALSE(untrusted.StartTls(otherCa.CaFile(), "localhost", &failure));
    EXPECT_NE(failure.find("certificate verify failed"), std::string::npos) << failure;

    // Plain text on the TLS port ends that connection and no other.
    WireClient plain;
    ASSERT_TRUE(plain.Connect(server_.TlsPort()));
    ASSERT_TRUE(plain.Send("LOGIN:alice:" + WireClient::Rot13("alice-pw") + ":font:5345"));
    EXPECT_TRUE(plain.WaitClosed());
    WireClient alice;
    ASSERT_TRUE(alice.Connect(server_.TlsPort()));
    ASSERT_TRUE(alice.StartTls(certificates_.CaFile(), "localhost", &failure)) << failure;
    ASSERT_TRUE(alice.Send("LOGIN:alice:" + WireClient::Rot13("alice-pw") + ":font:5345"));
    EXPECT_EQ(alice.NextStartingWith("BLOCKS:"), "BLOCKS:0");
}

} // namespace
} // namespace corvidserver::test
