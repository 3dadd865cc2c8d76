// Runs the real corvid-server on an ephemeral loopback port with a database of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace corvid::test {

class ServerProcess {
  public:
    // Starts the server; extra arguments go after --listen and --db. The web side is off unless
    // extra asks for it with "--web ADDR:PORT" (then WebPort() tells where it listens); the wait
    // that slows down guessed sign-ins and bulk registrations is off unless extra sets
    // --attempt-wait.
    explicit ServerProcess(std::filesystem::path database, std::vector<std::string> extra = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    std::string Port() const { return port_; }
    std::string WebPort() const { return webPort_; }
    // The TLS listener's port, when started with --tls-cert.
    std::string TlsPort() const { return tlsPort_; }
    // SIGKILL: the server vanishes without a word.
    void Kill();
    // SIGTERM, then waits; returns the exit status (-1 when it did not exit normally).
    int Terminate();

  private:
    pid_t pid_ = -1;
    std::string port_;
    std::string webPort_;
    std::string tlsPort_;
};

} // namespace corvid::test
