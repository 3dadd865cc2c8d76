#include "home/Registration.h"

#include "core/Text.h"
#include "home/HomeCodec.h"
#include "net/DebugLog.h"
#include "net/TcpDialer.h"
#include "net/TlsTunnel.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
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

// Waits for the reply in short slices, so that a cancel ends the wait at once.
bool WaitReadable(int fd, std::chrono::seconds limit, const std::atomic<bool>* cancel) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (cancel && cancel->load())
            return false;
        pollfd waitFor{fd, POLLIN, 0};
        int ready = ::poll(&waitFor, 1, 50);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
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
                     std::chrono::seconds replyTimeout, const std::atomic<bool>* cancel,
                     const std::string* tlsCaFile) {
    int fd = DialTcp(host, ParsePort(port), DialLimits{kRegisterConnectLimit, cancel});
    if (fd >= 0 && tlsCaFile) {
        std::string failure;
        fd = StartTlsTunnel(fd, TlsTrust{host, *tlsCaFile},
                            DialLimits{kRegisterConnectLimit, cancel}, &failure);
        if (fd < 0)
            DebugLog("Registration: " + failure + "\n");
    }
    SocketGuard socket(fd);
    if (socket.get() < 0) {
        DebugLog("Registration: no connection\n");
        return {};
    }
    std::string request =
        Base64Encode("REGISTER:" + userName + ":" + Rot13(password) + ":" + email) + "\r\n";
    if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        DebugLog("send failed with error " + std::to_string(errno) + "\n");
        return {};
    }
    // A server that accepts and never answers must not hold the caller for ever.
    if (!WaitReadable(socket.get(), replyTimeout, cancel))
        return {};
    char reply[200];
    ssize_t got = ::recv(socket.get(), reply, sizeof reply, 0);
    if (got <= 0)
        return {};
    std::string text(reply, static_cast<std::size_t>(got));
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return ToUpper(Trim(HomeDecode(text)));
}

} // namespace corvid
