// corvid-server: the home-service server.
#include "Options.h"
#include "Server.h"

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {

// Every connection is a descriptor; take all the system allows.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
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
    // Tests and scripts read this first line to learn the port.
    std::printf("listening %s\n", server.ListenAddress().c_str());
    if (server.TlsPort() != 0) {
        std::printf("listening with TLS %s\n", server.TlsListenAddress().c_str());
    }
    std::fflush(stdout);
    server.Run();
    return 0;
}
