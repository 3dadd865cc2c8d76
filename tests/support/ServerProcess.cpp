#include "support/ServerProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvid::test {

#ifndef CORVID_SERVER_PATH
#define CORVID_SERVER_PATH "corvid-server"
#endif

ServerProcess::ServerProcess(std::filesystem::path database, std::vector<std::string> extra) {
    int out[2];
    if (pipe(out) != 0)
        return;
    // Tests register and sign in many users from one address: no waits unless `extra` asks.
    std::vector<std::string> args = {CORVID_SERVER_PATH, "--db", database.string(), "--web",
                                     "off", "--attempt-wait", "0"};
    // An ephemeral port unless `extra` names one (a server started again where it was).
    if (std::find(extra.begin(), extra.end(), "--listen") == extra.end())
        args.insert(args.begin() + 1, {"--listen", "127.0.0.1:0"});
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    auto readLine = [&] {
        std::string line;
        char c = 0;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    };
    auto portOf = [](const std::string& line, const char* word) {
        auto colon = line.rfind(':');
        return line.rfind(word, 0) == 0 && colon != std::string::npos ? line.substr(colon + 1)
                                                                        : std::string();
    };
    auto asked = [&](const char* option) {
        return std::find(extra.begin(), extra.end(), option) != extra.end();
    };
    // The first line says where it listens: "listening 127.0.0.1:PORT"; with TLS
    // "listening with TLS 127.0.0.1:PORT" follows, then with the web side "web 127.0.0.1:PORT".
    port_ = portOf(readLine(), "listening ");
    const bool tls = asked("--tls-cert");
    if (tls && !port_.empty())
        tlsPort_ = portOf(readLine(), "listening with TLS ");
    const bool web = asked("--web") && !asked("off");
    if (web && !port_.empty())
        webPort_ = portOf(readLine(), "web ");
    close(out[0]);
    if (port_.empty() || (tls && tlsPort_.empty()) || (web && webPort_.empty()))
        Kill();
}

// With its web side on, the server is stopped so that it removes its private socket folder.
ServerProcess::~ServerProcess() {
    if (!webPort_.empty())
        Terminate();
    else
        Kill();
}

void ServerProcess::Kill() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int ServerProcess::Terminate() {
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace corvid::test
