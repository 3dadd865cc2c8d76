// Creating a home-service account: the form's checks and the one-shot "REGISTER:" exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace corvid {

struct RegistrationForm {
    std::string userName;
    std::string password;
    std::string retypedPassword;
    std::string email;
};

enum class RegistrationCheck {
    Ok,
    MissingFields,
    InvalidCharacters,
    PasswordMismatch,
    InvalidEmail
};

// Trims every field of the form in place, then checks it in the order the dialog reports.
RegistrationCheck CheckRegistration(RegistrationForm& form);
// The text-table slot of the message for a failed check (0 for Ok).
int RegistrationCheckSlot(RegistrationCheck check);

enum class RegistrationOutcome { Registered, NameTaken, Failed };
// "OK" registered, "ERROR" taken, anything else (an empty reply too) failed.
RegistrationOutcome OutcomeOfReply(const std::string& reply);
int RegistrationOutcomeSlot(RegistrationOutcome outcome); // 28, 22 or 23

inline constexpr std::chrono::seconds kRegisterConnectLimit{20};

// Blocking exchange on a connection of its own: sends the request, receives once (at most
// 200 bytes) and returns the decoded, trimmed, upper-cased reply, or "" on any failure.
// Connecting and the reply have time limits; `cancel` turning true ends either at once.
// Not for the user-interface thread. With `tlsCaFile` the exchange runs inside TLS, trusting
// the system's authorities and that file (when not empty), the host name checked.
std::string Register(const std::string& host, const std::string& port, const std::string& userName,
                     const std::string& password, const std::string& email,
                     std::chrono::seconds replyTimeout = std::chrono::seconds(30),
                     const std::atomic<bool>* cancel = nullptr,
                     const std::string* tlsCaFile = nullptr);

} // namespace corvid
