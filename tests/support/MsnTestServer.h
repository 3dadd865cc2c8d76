// Our MSN test servers (tests/peers/msn_server.py: dispatch, notification, switchboard,
// Passport over HTTPS with a throwaway CA) on ephemeral loopback ports, with the control
// commands the MSN tests use.
#pragma once

#include "support/AimJson.h"
#include "support/PeerProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

class MsnTestServer {
  public:
    // accounts: "email:password" each.
    explicit MsnTestServer(const std::vector<std::string>& accounts = {});
    ~MsnTestServer();
    MsnTestServer(const MsnTestServer&) = delete;
    MsnTestServer& operator=(const MsnTestServer&) = delete;

    bool Running() const { return peer_->Running(); }
    std::string DispatchPort() const { return peer_->Port("dispatch"); }
    // The nexus as the client's setting wants it: "127.0.0.1:PORT".
    std::string Nexus() const { return peer_->Address("https"); }
    // The CA that signed the HTTPS certificate.
    std::filesystem::path CaFile() const { return certs_ / "ca.pem"; }

    // One control request (a JSON object), its parsed answer.
    AimJson Control(const std::string& json) const;
    // True when the request was answered with "ok": true.
    bool Ok(const std::string& json) const;

    // The lines the server received from that user on a role ("ns", "sb", "dispatch"), in
    // order; with payloads for "MSG" and "QRY" as "line\npayload". An empty email: everyone's
    // (lines before the user is known have none).
    std::vector<std::string> Lines(const std::string& email, const std::string& role) const;
    // Waits until a line of Lines starts with `prefix`; true then.
    bool WaitLine(const std::string& email, const std::string& role,
                  const std::string& prefix) const;
    // The Passport requests so far.
    AimJson PassportLog() const;
    // The bot's received items of one kind ("text", "typing", "join", "leave", ...).
    std::vector<AimJson> BotReceived(const std::string& email, const std::string& kind) const;
    bool WaitBotReceived(const std::string& email, const std::string& kind,
                         std::size_t count) const;

    void Kill() { peer_->Kill(); }
    // Killed, then started again with the same accounts and certificates on the same ports
    // (what it kept in memory besides, lists and bots, is gone).
    bool Restart();

  private:
    std::filesystem::path certs_;
    std::vector<std::string> accounts_;
    std::unique_ptr<PeerProcess> peer_;
};

// JSON string quoting (quotes included).
std::string MsnJsonQuote(const std::string& text);

} // namespace corvid::test
