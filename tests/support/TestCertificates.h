#pragma once
// Throwaway certificates made with the openssl program at test time: a CA and a server
// certificate it signs for one host name (and 127.0.0.1). Nothing of it is kept.

#include <string>

namespace corvid::test {

class TestCertificates {
  public:
    // Makes everything in a new temporary folder; Ok() tells whether it worked.
    explicit TestCertificates(const std::string& host);
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    bool Ok() const { return ok_; }
    std::string CaFile() const { return dir_ + "/ca.pem"; }
    std::string CertFile() const { return dir_ + "/server.pem"; }
    std::string KeyFile() const { return dir_ + "/server.key"; }

  private:
    std::string dir_;
    bool ok_ = false;
};

} // namespace corvid::test
