#include "support/TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvid::test {

TestCertificates::TestCertificates(const std::string& host) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvid-tls-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        return;
    }
    dir_ = pattern;
    std::ofstream(dir_ + "/server.ext") << "subjectAltName=DNS:" << host << ",IP:127.0.0.1\n"
                                        << "basicConstraints=CA:FALSE\n";
    const std::string quiet = " >/dev/null 2>&1";
    const std::string steps[] = {
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Corvid-Test-CA -keyout '" +
            dir_ + "/ca.key' -out '" + dir_ + "/ca.pem'",
        "openssl req -newkey rsa:2048 -nodes -subj /CN=" + host + " -keyout '" + dir_ +
            "/server.key' -out '" + dir_ + "/server.csr'",
        "openssl x509 -req -days 2 -in '" + dir_ + "/server.csr' -CA '" + dir_ +
            "/ca.pem' -CAkey '" + dir_ + "/ca.key' -CAcreateserial -extfile '" + dir_ +
            "/server.ext' -out '" + dir_ + "/server.pem'",
    };
    for (const auto& step : steps) {
        if (std::system((step + quiet).c_str()) != 0) {
            return;
        }
    }
    ok_ = true;
}

TestCertificates::~TestCertificates() {
    std::error_code ec;
    if (!dir_.empty()) {
        std::filesystem::remove_all(dir_, ec);
    }
}

} // namespace corvid::test
