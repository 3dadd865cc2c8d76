// A throwaway PostgreSQL server for one test binary: initdb into a temporary folder, postgres
// on 127.0.0.1 at a free port with fsync off, run as "nobody" when the tests run as root (the
// server refuses root). Started on first use, stopped when the binary exits; should the binary
// die, the server gets SIGQUIT with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace corvid::test {

class PostgresProcess {
  public:
    // The binary's one server, started on first use.
    static PostgresProcess& Shared();

    ~PostgresProcess();
    PostgresProcess(const PostgresProcess&) = delete;
    PostgresProcess& operator=(const PostgresProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    // Why it did not start: the failing step and what initdb or postgres wrote.
    const std::string& Failure() const { return failure_; }
    uint16_t Port() const { return port_; }

    // A new, empty database of a name never used before; its URL, or empty with the reason.
    std::string CreateDatabase(std::string& error);
    // postgresql://corvid@127.0.0.1:PORT/database (no password: the server trusts loopback).
    std::string Url(const std::string& database) const;

  private:
    PostgresProcess();
    bool Start();
    // Runs a PostgreSQL program with its output into `logFile`; as "nobody" when root.
    pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
                const std::string& logFile, bool dropPrivileges);

    std::string binDir_;
    std::string dir_;
    std::string failure_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    int databases_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

} // namespace corvid::test
