#include "msn/MsnWire.h"

#include "core/Text.h"
#include "format/UrlCoding.h"
#include "msn/Md5Hex.h"

#include <algorithm>
#include <iterator>

namespace corvid {

std::vector<std::string> SplitMsnFields(std::string_view line) {
    return SplitFields(line, " ");
}

std::string WithMsnTransactionId(std::string_view command, std::string_view transactionId) {
    const std::size_t start = command.find(' ');
    std::string out(command.substr(0, start));
    out += ' ';
    out += transactionId;
    if (start == std::string_view::npos)
        return out;
    const std::size_t end = command.find(' ', start + 1);
    if (end != std::string_view::npos)
        out += command.substr(end);
    return out;
}

std::optional<std::string> MsnCommandLine(std::string_view text) {
    std::string line = Trim(text);
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    line += "\r\n";
    if (line.size() > kMsnMaxCommandLine)
        return std::nullopt;
    return line;
}

std::string DecodeMsnName(std::string_view field) {
    return WithoutControls(UrlDecode(field));
}

std::string MsnShownName(std::string_view rawName, std::string_view address) {
    std::string name = Trim(DecodeMsnName(rawName));
    return name.empty() ? std::string(address) : name;
}

std::string NormalizeMsnAddress(std::string_view text) {
    std::string out;
    for (char c : ToLower(Trim(text)))
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F)
            out.push_back(c);
    return out;
}

std::string EncodeMsnName(std::string_view name) {
    return UrlEncode(WithoutControls(name));
}

std::optional<std::string> MsnErrorText(std::string_view code) {
    struct Entry {
        std::string_view code;
        std::string_view text;
    };
    static constexpr Entry kTexts[] = {
        {"201", "MSN did not accept the request: an address or name in it is not valid."},
        {"205", "MSN does not know that address: there is no MSN account with it."},
        {"208", "That is not a valid MSN address."},
        {"209", "MSN did not accept the friendly name: it is too long or holds words MSN does "
                "not allow."},
        {"210", "Your MSN contact list is full: remove a contact before adding another."},
        {"223", "You have too many MSN groups: delete a group before making another."},
        {"228", "There is already an MSN group with that name."},
        {"229", "That group name is too long for MSN."},
    };
    for (const Entry& entry : kTexts)
        if (entry.code == code)
            return std::string(entry.text);
    // Already done (215, 216), an invitation (217) or a switchboard request (913) answered
    // elsewhere, the end of the session (911, 540).
    static constexpr std::string_view kQuiet[] = {"215", "216", "217", "911", "913", "540"};
    const bool digits = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) {
                            return c >= '0' && c <= '9';
                        });
    if (!digits || std::find(std::begin(kQuiet), std::end(kQuiet), code) != std::end(kQuiet))
        return std::nullopt;
    return "MSN refused the request (error " + std::string(code) + ").";
}

bool SplitMsnHostPort(std::string_view text, std::string& host, std::string& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    host = std::string(text.substr(0, colon));
    port = std::string(text.substr(colon + 1));
    if (host.empty() || port.empty() || port.size() > 5)
        return false;
    for (char c : port)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string MsnChallengeAnswer(std::string_view challenge, std::string_view productKey) {
    std::string text(challenge);
    text += productKey;
    return Md5Hex(text);
}

std::string MsnQryCommand(std::string_view transactionId, std::string_view productId,
                          std::string_view answer) {
    std::string out = "QRY ";
    out += transactionId;
    out += ' ';
    out += productId;
    out += " 32\r\n";
    out += answer;
    return out;
}

} // namespace corvid
