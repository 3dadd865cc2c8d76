// corvid-server: the home-service server.
#include "Options.h"
#include "Server.h"
#include "WebSite.h"

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

// Every connection is a descriptor; take all the system allows.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The folder of the running program, where the default banners are.
std::filesystem::path ProgramFolder() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// The web side, when wanted. A default address that is taken only costs the web pages; an
// address given on the command line must work.
bool StartWeb(const corvidserver::ServerConfig& config,
              std::unique_ptr<corvidserver::WebSite>& web, std::string& error) {
    if (!config.web.enabled) {
        return true;
    }
    corvidserver::WebConfig webConfig = config.web;
    if (webConfig.bannersDir.empty()) {
        webConfig.bannersDir = (ProgramFolder() / "banners").string();
    }
    web = std::make_unique<corvidserver::WebSite>(webConfig, config.dbPath);
    if (web->Start(error)) {
        return true;
    }
    web.reset();
    if (config.web.addressGiven) {
        return false;
    }
    if (config.log) {
        std::cerr << "corvid-server: " << error << " (serving without web pages)\n";
    }
    error.clear();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace corvidserver;
    ServerConfig config;
    bool help = false;
    std::string error;
    if (!Options::Parse(std::vector<std::string>(argv + 1, argv + argc), config, help, error)) {
        std::cerr << "corvid-server: " << error << "\n" << Options::Usage();
        return 2;
    }
    if (help) {
        std::cout << Options::Usage();
        return 0;
    }
    RaiseDescriptorLimit();
    std::error_code fsError;
    auto folder = std::filesystem::path(config.dbPath).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, fsError);
    }
    config.handleSignals = true;
    Server server(config);
    if (!server.Start(error)) {
        std::cerr << "corvid-server: " << error << "\n";
        return 1;
    }
    std::unique_ptr<WebSite> web;
    if (!StartWeb(config, web, error)) {
        std::cerr << "corvid-server: " << error << "\n";
        return 1;
    }
    // Tests and scripts read this first line to learn the port; the web side's follows in the
    // same write.
    std::printf("listening %s\n", server.ListenAddress().c_str());
    if (server.TlsPort() != 0)
        std::printf("listening with TLS %s\n", server.TlsListenAddress().c_str());
    if (web) {
        std::printf("web %s\n", web->Address().c_str());
    }
    std::fflush(stdout);
    server.Run();
    if (web) {
        web->Stop();
    }
    return 0;
}
