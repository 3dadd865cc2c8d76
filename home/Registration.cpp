#include "home/Registration.h"

#include "core/Text.h"
#include "home/HomeCodec.h"
#include "net/DebugLog.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace corvid {

namespace {

bool HasForbidden(const std::string& text) {
    return Contains(text, "~") || Contains(text, "*|") || Contains(text, "::");
}

// Closes the socket on every way out.
class SocketGuard {
  public:
    explicit SocketGuard(int fd) : fd_(fd) {}
    ~SocketGuard() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool ResolveIpv4(const std::string& host, const std::string& port, sockaddr_in& address) {
    long long portNumber = DecimalValue(port);
    if (portNumber <= 0 || portNumber > 65535)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    freeaddrinfo(found);
    address.sin_port = htons(static_cast<std::uint16_t>(portNumber));
    return true;
}

} // namespace

RegistrationCheck CheckRegistration(RegistrationForm& form) {
    form.userName = Trim(form.userName);
    form.password = Trim(form.password);
    form.retypedPassword = Trim(form.retypedPassword);
    form.email = Trim(form.email);
    const std::string* fields[] = {&form.userName, &form.password, &form.retypedPassword,
                                   &form.email};
    for (const std::string* field : fields)
        if (field->empty())
            return RegistrationCheck::MissingFields;
    for (const std::string* field : fields)
        if (HasForbidden(*field))
            return RegistrationCheck::InvalidCharacters;
    if (form.password != form.retypedPassword)
        return RegistrationCheck::PasswordMismatch;
    if (!Contains(form.email, "@") || !Contains(form.email, "."))
        return RegistrationCheck::InvalidEmail;
    return RegistrationCheck::Ok;
}

int RegistrationCheckSlot(RegistrationCheck check) {
    switch (check) {
    case RegistrationCheck::MissingFields:
        return 21;
    case RegistrationCheck::InvalidCharacters:
        return 27;
    case RegistrationCheck::PasswordMismatch:
        return 19;
    case RegistrationCheck::InvalidEmail:
        return 20;
    case RegistrationCheck::Ok:
        break;
    }
    return 0;
}

RegistrationOutcome OutcomeOfReply(const std::string& reply) {
    if (reply == "OK")
        return RegistrationOutcome::Registered;
    if (reply == "ERROR")
        return RegistrationOutcome::NameTaken;
    return RegistrationOutcome::Failed;
}

int RegistrationOutcomeSlot(RegistrationOutcome outcome) {
    switch (outcome) {
    case RegistrationOutcome::Registered:
        return 28;
    case RegistrationOutcome::NameTaken:
        return 22;
    case RegistrationOutcome::Failed:
        break;
    }
    return 23;
}

std::string Register(const std::string& host, const std::string& port, const std::string& userName,
                     const std::string& password, const std::string& email,
                     std::chrono::seconds replyTimeout) {
    SocketGuard socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return {};
    sockaddr_in address{};
    if (!ResolveIpv4(host, port, address) ||
        ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        DebugLog("connect failed with error " + std::to_string(errno) + "\n");
        return {};
    }
    // A server that accepts and never answers must not hold the caller for ever.
    timeval timeout{static_cast<time_t>(replyTimeout.count()), 0};
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    std::string request =
        Base64Encode("REGISTER:" + userName + ":" + Rot13(password) + ":" + email) + "\r\n";
    if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        DebugLog("send failed with error " + std::to_string(errno) + "\n");
        return {};
    }
    char reply[200];
    ssize_t got = ::recv(socket.get(), reply, sizeof reply, 0);
    if (got <= 0)
        return {};
    std::string text(reply, static_cast<std::size_t>(got));
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return ToUpper(Trim(HomeDecode(text)));
}

} // namespace corvid
