// Passport header blocks (lines from the nexus and login replies with random values, or raw
// bytes) through the header rules and through RunPassportExchange with a fetcher that answers
// from the input. Checked: DALogin is a trimmed piece of the headers and a usable login
// address is always https, a redirect is a lower-case address, verdict texts are clean and a
// ticket is a piece of its header, the Authorization header is one line (for a challenge
// without line ends) whose fields decode back to the host, name and password, and the
// exchange sends that header only to https addresses, follows a bounded number of redirects
// and returns only a clean one-word ticket.
#include "FuzzSupport.h"
#include "core/Text.h"
#include "format/UrlCoding.h"
#include "msn/MsnWire.h"
#include "msn/Passport.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace corvid {
namespace {

const char* const kLines[] = {"HTTP/1.1 200 OK",
                              "HTTP/1.1 302 Found",
                              "PassportURLs: DARealm=Passport.Net,DALogin=",
                              "PassportURLs: DALogin=http://",
                              "PassportURLs: DALogin=HTTPS://",
                              "Location: ",
                              "Location: https://",
                              "Authentication-Info: Passport1.4 da-status=redir,",
                              "Authentication-Info: Passport1.4 da-status=success,from-PP='",
                              "WWW-Authenticate: Passport1.4 da-status=failed,cbtxt=",
                              "WWW-Authenticate: "};

std::string Headers(FuzzedDataProvider& input) {
    if (input.ConsumeIntegralInRange(0, 7) == 0)
        return input.ConsumeRandomLengthString(600);
    std::string block;
    for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n)
        block += std::string(input.PickValueInArray(kLines)) + input.ConsumeRandomLengthString(80) +
                 "\r\n";
    return block;
}

bool Piece(std::string_view whole, const std::string& part) {
    return whole.find(part) != std::string_view::npos;
}

void CheckRules(const std::string& headers) {
    if (const std::optional<std::string> daLogin = FindDaLogin(headers)) {
        Require(Piece(headers, *daLogin) && *daLogin == Trim(*daLogin));
        Require(daLogin->find_first_of(",=") == std::string::npos);
    }
    for (const std::string& entry : {FindDaLogin(headers).value_or(""), headers})
        if (const std::optional<std::string> url = PassportLoginUrl(entry))
            Require(ToLower(*url).rfind("https://", 0) == 0 && url->size() > 8 &&
                    (*url == Trim(entry) || *url == "https://" + Trim(entry)));
    if (const std::optional<std::string> next = PassportRedirect(headers))
        Require(!next->empty() && *next == ToLower(*next));
    const PassportReply reply = ClassifyPassportReply(headers);
    Require(reply.kind != PassportReply::Kind::None || reply.value.empty());
    Require(reply.value.find("\r\n") == std::string::npos);
    const PassportRefusal refusal = ParsePassportRefusal(reply.value);
    Require(WithoutControls(refusal.reason) == refusal.reason &&
            refusal.reason == Trim(refusal.reason));
    const PassportAcceptance acceptance = ParsePassportAcceptance(reply.value);
    Require(Piece(reply.value, acceptance.ticket));
    Require(acceptance.ticket.empty() ||
            (acceptance.ticket.front() != '\'' && acceptance.ticket.back() != '\'' &&
             Piece(ToLower(reply.value), "from-pp='")));
}

void CheckAuthorization(const PassportRequest& request, const std::string& header) {
    const std::string head = "Authorization: Passport1.4 OrgVerb=GET,OrgURL=";
    Require(header.rfind(head, 0) == 0 && header.size() >= head.size() + 2);
    Require(header.compare(header.size() - 2, 2, "\r\n") == 0);
    // Only the challenge goes in as it stands: with a line end of its own it would make a
    // second header line, so the one-line rule is checked for challenges without one.
    if (request.challenge.find_first_of("\r\n") == std::string::npos)
        Require(header.find_first_of("\r\n") == header.size() - 2);
    const std::vector<std::string> fields = SplitFields(header.substr(head.size()), ",");
    Require(fields.size() >= 3 && fields[1].rfind("sign-in=", 0) == 0 &&
            fields[2].rfind("pwd=", 0) == 0);
    Require(UrlDecode(fields[0]) == "http://" + request.messengerHost);
    Require(UrlDecode(fields[1].substr(8)) == request.login);
    Require(UrlDecode(fields[2].substr(4)) == request.password);
}

struct Fetcher : PassportFetcher {
    FuzzedDataProvider& input;
    const PassportRequest& request;
    int fetches = 0;
    bool cancelled = false;
    std::string last;

    Fetcher(FuzzedDataProvider& in, const PassportRequest& r) : input(in), request(r) {}
    bool Fetch(const std::string& url, const std::string& headers, std::string& response,
               FetchFailure& failure) override {
        if (fetches++ == 0) {
            Require(url == "https://" + request.nexusHost + "/rdr/pprdr.asp" && headers.empty());
        } else {
            Require(ToLower(url).rfind("https://", 0) == 0);
            Require(headers == PassportAuthorization(request.messengerHost, request.login,
                                                     request.password, request.challenge));
        }
        if (input.ConsumeIntegralInRange(0, 9) == 0) {
            failure = input.PickValueInArray(
                {FetchFailure::Cancelled, FetchFailure::Refused, FetchFailure::TimedOut});
            cancelled = cancelled || failure == FetchFailure::Cancelled;
            return false;
        }
        response = last = Headers(input);
        failure = FetchFailure::None;
        return true;
    }
};

} // namespace
} // namespace corvid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvid;
    FuzzedDataProvider input(data, size);
    CheckRules(Headers(input));

    PassportRequest request;
    request.nexusHost = "nexus.example";
    request.messengerHost = input.ConsumeRandomLengthString(20);
    request.login = input.ConsumeRandomLengthString(30);
    request.password = input.ConsumeRandomLengthString(30);
    request.challenge = input.ConsumeRandomLengthString(40);
    request.maxRedirects = input.ConsumeIntegralInRange(0, 8);
    CheckAuthorization(request, PassportAuthorization(request.messengerHost, request.login,
                                                      request.password, request.challenge));

    Fetcher fetcher(input, request);
    const PassportResult result = RunPassportExchange(request, fetcher);
    Require(fetcher.fetches <= 2 + request.maxRedirects);
    Require((result.outcome == PassportOutcome::Cancelled) == fetcher.cancelled);
    Require(result.outcome == PassportOutcome::Ticket || result.ticket.empty());
    if (result.outcome == PassportOutcome::Ticket)
        Require(!result.ticket.empty() &&
                Piece(ClassifyPassportReply(fetcher.last).value, result.ticket) &&
                WithoutControls(result.ticket) == result.ticket &&
                result.ticket.find(' ') == std::string::npos);
    Require(WithoutControls(result.reason) == result.reason);
    return 0;
}
