// Our TOC test server (tests/peers/toc_server.py) on ephemeral loopback ports, with the
// control commands the AIM tests use.
#pragma once

#include "support/AimJson.h"
#include "support/PeerProcess.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

class AimTocServer {
  public:
    explicit AimTocServer(std::vector<std::string> arguments = {});

    bool Running() const { return peer_->Running(); }
    std::string Port() const { return peer_->Port("toc"); }
    // One control request (a JSON object), its parsed answer.
    AimJson Control(const std::string& json) const;
    // True when the request was answered with "ok": true.
    bool Ok(const std::string& json) const;

    // The TOC texts the server received from, or sent to, the user's newest session.
    std::vector<std::string> Received(const std::string& user) const;
    std::vector<std::string> Sent(const std::string& user) const;
    // Waits until a text of Received (Sent) holds `part`.
    bool WaitReceived(const std::string& user, const std::string& part) const;
    bool WaitSent(const std::string& user, const std::string& part) const;
    // The protocol rules the user's newest session broke (empty when none).
    std::vector<std::string> Violations(const std::string& user) const;

    void Kill() { peer_->Kill(); }
    // Killed, then started again with the same arguments on the same TOC port (what it
    // stored in memory is gone: accounts given as arguments are made again).
    bool Restart();

  private:
    bool WaitFor(const std::string& command, const std::string& user,
                 const std::string& part) const;
    std::vector<std::string> arguments_;
    std::unique_ptr<PeerProcess> peer_;
};

} // namespace corvid::test
