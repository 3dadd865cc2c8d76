#include "support/AimTocServer.h"

#include "support/WaitUntil.h"

namespace corvid::test {

namespace {
std::vector<std::string> WithListen(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--listen", "127.0.0.1:0"});
    return arguments;
}
} // namespace

AimTocServer::AimTocServer(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)),
      peer_(std::make_unique<PeerProcess>("toc_server.py", WithListen(arguments_))) {}

bool AimTocServer::Restart() {
    const std::string port = Port();
    peer_->Kill();
    peer_.reset();
    std::vector<std::string> arguments = arguments_;
    arguments.insert(arguments.begin(), {"--listen", "127.0.0.1:" + port});
    peer_ = std::make_unique<PeerProcess>("toc_server.py", arguments);
    return Running() && Port() == port;
}

AimJson AimTocServer::Control(const std::string& json) const {
    return AimJson::Parse(peer_->Control(json));
}

bool AimTocServer::Ok(const std::string& json) const {
    return Control(json)["ok"].boolean;
}

std::vector<std::string> AimTocServer::Received(const std::string& user) const {
    return Control(R"({"cmd":"received","user":)" + AimJsonQuote(user) + "}")["texts"].Strings();
}

std::vector<std::string> AimTocServer::Sent(const std::string& user) const {
    return Control(R"({"cmd":"sent","user":)" + AimJsonQuote(user) + "}")["texts"].Strings();
}

std::vector<std::string> AimTocServer::Violations(const std::string& user) const {
    return Control(R"({"cmd":"received","user":)" + AimJsonQuote(user) + "}")["violations"]
        .Strings();
}

bool AimTocServer::WaitFor(const std::string& command, const std::string& user,
                           const std::string& part) const {
    return WaitUntil([&] {
        const std::vector<std::string> texts = command == "sent" ? Sent(user) : Received(user);
        for (const std::string& text : texts)
            if (text.find(part) != std::string::npos)
                return true;
        return false;
    });
}

bool AimTocServer::WaitReceived(const std::string& user, const std::string& part) const {
    return WaitFor("received", user, part);
}

bool AimTocServer::WaitSent(const std::string& user, const std::string& part) const {
    return WaitFor("sent", user, part);
}

} // namespace corvid::test
