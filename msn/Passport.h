// Passport 1.4 ("TWN") as the MSN sign-in uses it: the nexus reply, the Authorization
// header, redirects and the login server's verdict, and the exchange that ties them together.
#pragma once

#include "net/FetchFailure.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvid {

// The "DALogin" entry of the nexus reply's header text; the last one wins.
std::optional<std::string> FindDaLogin(std::string_view headers);
// The address of the login server: "https://" + the entry, or the entry as it stands when it
// already says "https://". Nothing for another scheme ("http://" would send the password in
// the clear) or an empty entry.
std::optional<std::string> PassportLoginUrl(std::string_view daLogin);

// The request header line, CR LF included. The OrgURL is "http://" + messenger host with ":",
// "/" and "." escaped too; the sign-in name and the password are URL-escaped (a "," or "=" in
// the password would otherwise end its field).
std::string PassportAuthorization(std::string_view messengerHost, std::string_view login,
                                  std::string_view password, std::string_view challenge);

// The redirect a login reply asks for: a 302 status line, "da-status=redir" and a Location
// header; the address in lower case. Nothing otherwise.
std::optional<std::string> PassportRedirect(std::string_view headers);

struct PassportReply {
    enum class Kind { None, Refused, Accepted };
    Kind kind = Kind::None; // by the last "WWW-Authenticate" or "Authentication-Info" header
    std::string value;
};
PassportReply ClassifyPassportReply(std::string_view headers);

struct PassportRefusal {
    bool final = false; // da-status=failed
    std::string reason; // cbtxt, decoded, as plain text
};
PassportRefusal ParsePassportRefusal(std::string_view value);

struct PassportAcceptance {
    bool success = false; // da-status=success
    std::string ticket;   // from-PP='...', letters as received
};
PassportAcceptance ParsePassportAcceptance(std::string_view value);

struct PassportRequest {
    std::string nexusHost;
    std::string messengerHost;
    std::string login;
    std::string password;
    std::string challenge;
    int maxRedirects = 6;
};

enum class PassportOutcome {
    Ticket,         // accepted with a ticket
    Cancelled,      // the sign-in ended meanwhile: nothing to tell
    NexusFailed,    // no nexus reply, or no usable login address: "Msn Server is down"
    NoAnswer,       // the login server answered with neither verdict, or not at all
    UnsafeRedirect, // a redirect to an address that is not https: not followed
    Refused,        // refused; reason holds the text of a final refusal, if any
    NotAccepted,    // accepted without success or without a ticket
};

struct PassportResult {
    PassportOutcome outcome = PassportOutcome::NoAnswer;
    std::string ticket;
    std::string reason;
    bool final = false; // Refused: da-status=failed, the address or password was wrong
};

// One HTTPS request of the exchange: the response headers of a completed transfer (any
// status), or the reason it failed.
class PassportFetcher {
  public:
    virtual ~PassportFetcher() = default;
    virtual bool Fetch(const std::string& url, const std::string& headers,
                       std::string& responseHeaders, FetchFailure& failure) = 0;
};

// Blocking: the nexus, the login server and at most maxRedirects https redirects.
PassportResult RunPassportExchange(const PassportRequest& request, PassportFetcher& fetcher);

} // namespace corvid
