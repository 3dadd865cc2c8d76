#include "msn/Passport.h"

#include "core/Text.h"
#include "format/UrlCoding.h"
#include "msn/MsnWire.h"
#include "net/DebugLog.h"

namespace corvid {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ToLower(text.substr(0, prefix.size())) == prefix;
}

// "key=value" pieces of a comma-separated text: the key trimmed and in lower case, the
// value trimmed (only the part up to a second "=").
struct Piece {
    std::string key;
    std::string value;
};

std::vector<Piece> Pieces(std::string_view text) {
    std::vector<Piece> out;
    for (const std::string& piece : SplitFields(text, ",")) {
        if (!Contains(piece, "="))
            continue;
        const std::vector<std::string> parts = SplitFields(piece, "=");
        if (parts.empty())
            continue;
        out.push_back({ToLower(Trim(parts[0])), parts.size() > 1 ? Trim(parts[1]) : ""});
    }
    return out;
}

// The remaining parts of a header line split at ":", each trimmed, joined again.
std::string HeaderRest(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (i > 1)
            out += ':';
        out += Trim(parts[i]);
    }
    return out;
}

} // namespace

std::optional<std::string> FindDaLogin(std::string_view headers) {
    // Entry by entry of every header's value, so that the first entry is not taken together
    // with the header's name.
    std::optional<std::string> found;
    for (const std::string& line : SplitFields(headers, "\r\n")) {
        const std::size_t colon = line.find(':');
        const std::string_view value = colon == std::string::npos
                                           ? std::string_view(line)
                                           : std::string_view(line).substr(colon + 1);
        for (const Piece& piece : Pieces(value))
            if (piece.key == "dalogin")
                found = piece.value;
    }
    return found;
}

std::optional<std::string> PassportLoginUrl(std::string_view daLogin) {
    const std::string entry = Trim(daLogin);
    if (entry.empty())
        return std::nullopt;
    if (StartsWithNoCase(entry, "https://"))
        return entry.size() > 8 ? std::optional<std::string>(entry) : std::nullopt;
    if (Contains(entry, "://"))
        return std::nullopt;
    return "https://" + entry;
}

std::string PassportAuthorization(std::string_view messengerHost, std::string_view login,
                                  std::string_view password, std::string_view challenge) {
    const std::string orgUrl = ReplaceAll(
        ReplaceAll(ReplaceAll(UrlEncode("http://" + std::string(messengerHost)), ":", "%3A"), "/",
                   "%2F"),
        ".", "%2E");
    std::string header = "Authorization: Passport1.4 OrgVerb=GET,OrgURL=";
    header += orgUrl;
    header += ",sign-in=";
    header += UrlEncode(login);
    header += ",pwd=";
    header += UrlEncode(password);
    header += ',';
    header += challenge;
    header += "\r\n";
    return header;
}

std::optional<std::string> PassportRedirect(std::string_view headers) {
    int points = 0;
    std::optional<std::string> address;
    for (const std::string& raw : SplitFields(headers, "\r\n")) {
        const std::string line = ToLower(raw);
        if (Contains(line, "http/") && Contains(line, "302"))
            ++points;
        if (Contains(line, "da-status=redir"))
            ++points;
        if (Contains(line, ":")) {
            const std::vector<std::string> parts = SplitFields(line, ":");
            if (!parts.empty() && Trim(parts[0]) == "location")
                address = HeaderRest(parts);
        }
    }
    if (points > 1 && address && !address->empty())
        return address;
    return std::nullopt;
}

PassportReply ClassifyPassportReply(std::string_view headers) {
    PassportReply reply;
    for (const std::string& line : SplitFields(headers, "\r\n")) {
        if (!Contains(line, ":"))
            continue;
        const std::vector<std::string> parts = SplitFields(line, ":");
        if (parts.empty())
            continue;
        const std::string name = ToLower(Trim(parts[0]));
        if (name == "www-authenticate") {
            reply.kind = PassportReply::Kind::Refused;
            reply.value = HeaderRest(parts);
        } else if (name == "authentication-info") {
            reply.kind = PassportReply::Kind::Accepted;
            reply.value = HeaderRest(parts);
        }
    }
    return reply;
}

PassportRefusal ParsePassportRefusal(std::string_view value) {
    PassportRefusal refusal;
    for (const Piece& piece : Pieces(value)) {
        if (Contains(piece.key, "da-status") && ToLower(piece.value) == "failed")
            refusal.final = true;
        else if (piece.key == "cbtxt")
            refusal.reason = Trim(DecodeMsnName(piece.value));
    }
    return refusal;
}

PassportAcceptance ParsePassportAcceptance(std::string_view value) {
    PassportAcceptance acceptance;
    const std::string lower = ToLower(value);
    const std::size_t start = lower.find("from-pp='");
    if (start != std::string::npos) {
        const std::size_t begin = start + 9;
        const std::size_t end = value.find('\'', begin);
        std::string ticket(value.substr(
            begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        while (!ticket.empty() && ticket.front() == '\'')
            ticket.erase(0, 1);
        while (!ticket.empty() && ticket.back() == '\'')
            ticket.pop_back();
        acceptance.ticket = ticket;
    }
    for (const Piece& piece : Pieces(value))
        if (Contains(piece.key, "da-status") && ToLower(piece.value) == "success")
            acceptance.success = true;
    return acceptance;
}

PassportResult RunPassportExchange(const PassportRequest& request, PassportFetcher& fetcher) {
    PassportResult result;
    auto failed = [&](FetchFailure failure, PassportOutcome otherwise) {
        result.outcome =
            failure == FetchFailure::Cancelled ? PassportOutcome::Cancelled : otherwise;
        return result;
    };

    std::string headers;
    FetchFailure failure = FetchFailure::None;
    if (!fetcher.Fetch("https://" + request.nexusHost + "/rdr/pprdr.asp", {}, headers, failure))
        return failed(failure, PassportOutcome::NexusFailed);
    const std::optional<std::string> daLogin = FindDaLogin(headers);
    const std::optional<std::string> loginUrl = daLogin ? PassportLoginUrl(*daLogin) : std::nullopt;
    if (!loginUrl) {
        DebugLog("Passport: the nexus named no usable login server\r\n");
        result.outcome = PassportOutcome::NexusFailed;
        return result;
    }

    const std::string authorization = PassportAuthorization(request.messengerHost, request.login,
                                                            request.password, request.challenge);
    if (!fetcher.Fetch(*loginUrl, authorization, headers, failure))
        return failed(failure, PassportOutcome::NoAnswer);
    for (int hop = 0; hop < request.maxRedirects; ++hop) {
        const std::optional<std::string> next = PassportRedirect(headers);
        if (!next)
            break;
        // The header carries the password: it goes to https addresses only.
        if (next->rfind("https://", 0) != 0) {
            DebugLog("Passport: a redirect to an address that is not https was refused\r\n");
            result.outcome = PassportOutcome::UnsafeRedirect;
            return result;
        }
        if (!fetcher.Fetch(*next, authorization, headers, failure))
            return failed(failure, PassportOutcome::NoAnswer);
    }

    const PassportReply reply = ClassifyPassportReply(headers);
    switch (reply.kind) {
    case PassportReply::Kind::None:
        result.outcome = PassportOutcome::NoAnswer;
        break;
    case PassportReply::Kind::Refused: {
        const PassportRefusal refusal = ParsePassportRefusal(reply.value);
        result.outcome = PassportOutcome::Refused;
        result.final = refusal.final;
        if (refusal.final)
            result.reason = refusal.reason;
        break;
    }
    case PassportReply::Kind::Accepted: {
        const PassportAcceptance acceptance = ParsePassportAcceptance(reply.value);
        // The ticket becomes one field of a command line.
        const bool oneWord = !acceptance.ticket.empty() && !Contains(acceptance.ticket, " ") &&
                             WithoutControls(acceptance.ticket) == acceptance.ticket;
        if (acceptance.success && oneWord) {
            result.outcome = PassportOutcome::Ticket;
            result.ticket = acceptance.ticket;
        } else {
            result.outcome = PassportOutcome::NotAccepted;
        }
        break;
    }
    }
    return result;
}

} // namespace corvid
