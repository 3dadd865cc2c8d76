#include "support/RedisProcess.h"

#include "support/WaitUntil.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvid::test {

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the system has just handed out and taken back; redis-server cannot take port 0.
uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0)
        close(fd);
    return port;
}

// True when redis-server answers PING on the port.
bool Answers(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = Loopback(port);
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        timeval wait{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const char ping[] = "PING\r\n";
        char reply[16] = {};
        ok = write(fd, ping, sizeof ping - 1) == sizeof ping - 1 &&
             read(fd, reply, sizeof reply - 1) > 0 && std::string(reply).rfind("+PONG", 0) == 0;
    }
    close(fd);
    return ok;
}

} // namespace

RedisProcess::RedisProcess() {
    char pattern[] = "/tmp/corvid-redis-XXXXXX";
    if (!mkdtemp(pattern)) {
        Fail("cannot make a folder for redis-server");
        return;
    }
    folder_ = pattern;
    // Another process may take the port between asking and binding: a few tries.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
        if (!Launch(FreePort())) {
            return;
        }
    }
}

bool RedisProcess::Restart() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    return Launch(port_) && pid_ > 0;
}

bool RedisProcess::Launch(uint16_t port) {
    failure_.clear();
    port_ = port;
    std::vector<std::string> args = {"redis-server",
                                     "--port",
                                     std::to_string(port_),
                                     "--bind",
                                     "127.0.0.1",
                                     "--save",
                                     "",
                                     "--appendonly",
                                     "no",
                                     "--dir",
                                     folder_.string(),
                                     "--logfile",
                                     (folder_ / "redis.log").string()};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        Fail("cannot run redis-server (is the redis-server package installed?)");
        return false;
    }
    bool exited = false;
    bool up = WaitUntil(
        [&] {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                exited = true;
                return true;
            }
            return Answers(port_);
        },
        std::chrono::seconds(20));
    if (exited || !up) {
        if (!exited) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        Fail(exited ? "redis-server exited at start" : "redis-server did not answer");
    }
    return true;
}

RedisProcess::~RedisProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
}

void RedisProcess::Fail(const std::string& why) {
    failure_ = why;
    std::ifstream log(folder_ / "redis.log");
    std::stringstream text;
    text << log.rdbuf();
    std::string all = text.str();
    if (!all.empty())
        failure_ += "; its log ends: " + all.substr(all.size() > 600 ? all.size() - 600 : 0);
}

RedisProcess& RedisProcess::Shared() {
    // Left to static destruction at exit, after every test of the process.
    static RedisProcess shared;
    return shared;
}

} // namespace corvid::test
