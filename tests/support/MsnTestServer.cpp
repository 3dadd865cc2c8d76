#include "support/MsnTestServer.h"

#include "support/WaitUntil.h"

#include <unistd.h>

#include <atomic>

namespace corvid::test {

namespace {

std::filesystem::path NewCertsFolder() {
    static std::atomic<int> serial{0};
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("corvid-msn-certs-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<std::string> Arguments(const std::filesystem::path& certs,
                                   const std::vector<std::string>& accounts) {
    std::vector<std::string> arguments{"--certs", certs.string()};
    for (const std::string& account : accounts) {
        arguments.push_back("--account");
        arguments.push_back(account);
    }
    return arguments;
}

} // namespace

std::string MsnJsonQuote(const std::string& text) {
    return AimJsonQuote(text);
}

MsnTestServer::MsnTestServer(const std::vector<std::string>& accounts)
    : certs_(NewCertsFolder()), accounts_(accounts),
      peer_(std::make_unique<PeerProcess>("msn_server.py", Arguments(certs_, accounts))) {}

bool MsnTestServer::Restart() {
    std::vector<std::string> arguments = Arguments(certs_, accounts_);
    for (const char* role : {"dispatch", "ns", "sb", "https"}) {
        arguments.push_back(std::string("--") + role);
        arguments.push_back(peer_->Port(role));
    }
    const std::string dispatch = DispatchPort();
    peer_->Kill();
    peer_.reset();
    peer_ = std::make_unique<PeerProcess>("msn_server.py", arguments);
    return Running() && DispatchPort() == dispatch;
}

MsnTestServer::~MsnTestServer() {
    peer_->Kill();
    std::error_code ignored;
    std::filesystem::remove_all(certs_, ignored);
}

AimJson MsnTestServer::Control(const std::string& json) const {
    return AimJson::Parse(peer_->Control(json));
}

bool MsnTestServer::Ok(const std::string& json) const {
    const AimJson answer = Control(json);
    return answer["ok"].type == AimJson::Type::Bool && answer["ok"].boolean;
}

std::vector<std::string> MsnTestServer::Lines(const std::string& email,
                                              const std::string& role) const {
    const std::string who = email.empty() ? "" : R"("email":)" + MsnJsonQuote(email) + ",";
    const AimJson answer =
        Control(R"({"cmd":"lines",)" + who + R"("role":)" + MsnJsonQuote(role) + "}");
    std::vector<std::string> lines;
    for (const AimJson& item : answer["lines"].items) {
        std::string line = item["line"].text;
        if (item["payload"].type == AimJson::Type::String)
            line += "\n" + item["payload"].text;
        lines.push_back(line);
    }
    return lines;
}

bool MsnTestServer::WaitLine(const std::string& email, const std::string& role,
                             const std::string& prefix) const {
    return WaitUntil([&] {
        for (const std::string& line : Lines(email, role))
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    });
}

AimJson MsnTestServer::PassportLog() const {
    return Control(R"({"cmd":"passport_log"})")["requests"];
}

std::vector<AimJson> MsnTestServer::BotReceived(const std::string& email,
                                                const std::string& kind) const {
    const AimJson answer = Control(R"({"cmd":"bot_received","email":)" + MsnJsonQuote(email) + "}");
    std::vector<AimJson> items;
    for (const AimJson& item : answer["received"].items)
        if (item["kind"].text == kind)
            items.push_back(item);
    return items;
}

bool MsnTestServer::WaitBotReceived(const std::string& email, const std::string& kind,
                                    std::size_t count) const {
    return WaitUntil([&] { return BotReceived(email, kind).size() >= count; });
}

} // namespace corvid::test
