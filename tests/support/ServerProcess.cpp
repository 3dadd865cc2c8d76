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
    std::vector<std::string> args = {CORVID_SERVER_PATH, "--listen",       "127.0.0.1:0", "--db",
                                     database.string(),  "--attempt-wait", "0"};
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

    // The first line says where it listens: "listening 127.0.0.1:PORT".
    auto readLine = [&] {
        std::string line;
        char c = 0;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    };
    std::string line = readLine();
    auto colon = line.rfind(':');
    if (line.rfind("listening ", 0) == 0 && colon != std::string::npos)
        port_ = line.substr(colon + 1);
    else
        Kill();
    // With TLS a second line follows: "listening with TLS 127.0.0.1:PORT".
    if (pid_ > 0 && std::find(extra.begin(), extra.end(), "--tls-cert") != extra.end()) {
        line = readLine();
        colon = line.rfind(':');
        if (line.rfind("listening with TLS ", 0) == 0 && colon != std::string::npos)
            tlsPort_ = line.substr(colon + 1);
    }
    close(out[0]);
}

ServerProcess::~ServerProcess() { Kill(); }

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
