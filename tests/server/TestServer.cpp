#include "TestServer.h"

#include <cstdlib>
#include <filesystem>

namespace corvidserver::test {

TestServer::TestServer() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvid-server-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) {
        dir_ = made;
    }
    dbPath_ = dir_ + "/test.db";
}

TestServer::~TestServer() {
    Stop();
    std::error_code ec;
    if (!dir_.empty()) {
        std::filesystem::remove_all(dir_, ec);
    }
}

ServerConfig TestServer::Defaults() {
    ServerConfig config;
    config.port = 0;
    config.kdfIterations = 1000; // keeps the suite quick; the cost is stored with each hash
    config.log = false;
    // Tests register and sign in many users from one address; the throttle's own tests turn
    // it back on.
    config.attemptWaitMs = 0;
    return config;
}

bool TestServer::Start(ServerConfig config) {
    Stop();
    config.host = "127.0.0.1";
    config.port = 0;
    config.dbPath = dbPath_;
    server_ = std::make_unique<Server>(config);
    std::string error;
    if (dir_.empty() || !server_->Start(error)) {
        server_.reset();
        return false;
    }
    port_ = server_->Port();
    tlsPort_ = server_->TlsPort();
    thread_ = std::thread([server = server_.get()] { server->Run(); });
    return true;
}

void TestServer::Stop() {
    if (server_) {
        server_->Stop();
        thread_.join();
        server_.reset();
    }
}

} // namespace corvidserver::test
