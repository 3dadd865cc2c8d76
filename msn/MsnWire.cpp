#include "msn/MsnWire.h"

#include "core/Text.h"
#include "format/UrlCoding.h"
#include "msn/Md5Hex.h"

namespace corvid {

std::vector<std::string> SplitMsnFields(std::string_view line) {
    return SplitFields(line, " ");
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
