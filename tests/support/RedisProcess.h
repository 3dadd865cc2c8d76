// A throwaway redis-server on loopback for the cluster tests: a free port, a folder of its own,
// nothing saved. One per test process, started on first use and stopped at exit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace corvid::test {

class RedisProcess {
  public:
    RedisProcess();
    ~RedisProcess();
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    // Why it did not start (its log's last lines included), empty when it runs.
    const std::string& Failure() const { return failure_; }
    uint16_t Port() const { return port_; }
    // "127.0.0.1:PORT", as corvid-server's --redis takes it.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Kills it and starts it again, empty, on the same port (as after a crash).
    bool Restart();

    static RedisProcess& Shared();

  private:
    // Starts redis-server on `port`; false when it cannot be run at all.
    bool Launch(uint16_t port);
    void Fail(const std::string& why);

    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::filesystem::path folder_;
    std::string failure_;
};

} // namespace corvid::test
