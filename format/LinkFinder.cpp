#include "format/LinkFinder.h"

#include <algorithm>
#include <cctype>

namespace corvid {
namespace {

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    return true;
}

// The code point that ends just before `end` (0 for none, or for a broken sequence).
char32_t CodePointBefore(std::string_view text, std::size_t end) {
    if (end == 0)
        return 0;
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = end - start;
    if (length == 1)
        return lead < 0x80 ? lead : 0;
    char32_t value = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = start + 1; i < end; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return value;
}

// Letters, digits and "_" of any script count as word characters; of the rest, only the
// Latin-1 signs and the common punctuation blocks are known not to be.
bool IsWordCharacter(char32_t c) {
    if (c < 0x80)
        return std::isalnum(static_cast<int>(c)) || c == '_';
    const bool punctuation = (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7 ||
                             (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
                             (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF0F);
    return !punctuation;
}

// Bytes of the white-space character at `at`, 0 when there is none: ASCII white space,
// no-break and the wide spaces, line and paragraph separators.
std::size_t SpaceAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    if (c == 0xC2 && (byte(1) == 0xA0 || byte(1) == 0x85))
        return 2;
    if (c == 0xE2 && byte(1) == 0x80 &&
        ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 ||
         byte(2) == 0xAF))
        return 3;
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F)
        return 3;
    if ((c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) ||
        (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80))
        return 3;
    return 0;
}

bool EndsAddress(std::string_view text, std::size_t at) {
    const char c = text[at];
    return c == '<' || c == '>' || c == '"' || SpaceAt(text, at) > 0;
}

bool IsTrailingPunctuation(char c) {
    return std::string_view(".,;:!?'\"").find(c) != std::string_view::npos;
}

bool IsMailNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+/=?^_`{|}~.-").find(c) != std::string_view::npos;
}

bool IsDomainCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

} // namespace

std::vector<LinkSpan> FindLinks(std::string_view text) {
    static constexpr std::string_view kPrefixes[] = {"https://", "http://", "mailto:", "www."};
    std::vector<LinkSpan> links;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t prefix = 0;
        for (std::string_view candidate : kPrefixes) {
            if (StartsWithNoCase(text, at, candidate)) {
                prefix = candidate.size();
                break;
            }
        }
        const char32_t before = CodePointBefore(text, at);
        if (prefix == 0 ||
            (at > 0 && (before == '@' || before == '.' || IsWordCharacter(before)))) {
            ++at;
            continue;
        }
        std::size_t end = at + prefix;
        while (end < text.size() && !EndsAddress(text, end))
            ++end;
        if (end == at + prefix) { // the prefix alone, with nothing after it
            at = end;
            continue;
        }
        std::string_view address = text.substr(at, end - at);
        const auto opened = std::count(address.begin(), address.end(), '(');
        auto closed = std::count(address.begin(), address.end(), ')');
        while (!address.empty()) {
            const char last = address.back();
            const bool unopened = last == ')' && closed > opened;
            if (!unopened && !IsTrailingPunctuation(last))
                break;
            closed -= last == ')';
            address.remove_suffix(1);
        }
        if (address.size() > prefix) { // a bare "http://" or "www." opens nothing
            std::string href =
                prefix == 4 ? "http://" + std::string(address) : std::string(address);
            links.push_back({at, address.size(), std::move(href)});
        }
        at = end; // what was cut off the end is not looked at again
    }
    return links;
}

std::vector<LinkSpan> FindMailAddresses(std::string_view text) {
    std::vector<LinkSpan> addresses;
    std::size_t searchFrom = 0;
    while (true) {
        const std::size_t at = text.find('@', searchFrom);
        if (at == std::string_view::npos)
            break;
        std::size_t start = at;
        while (start > 0 && IsMailNameCharacter(text[start - 1]))
            --start;
        std::size_t end = at + 1;
        while (end < text.size() && IsDomainCharacter(text[end]))
            ++end;
        std::string_view domain = text.substr(at + 1, end - at - 1);
        while (!domain.empty() && (domain.back() == '.' || domain.back() == '-'))
            domain.remove_suffix(1);
        const std::size_t dot = domain.find('.');
        if (start < at && dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size()) {
            addresses.push_back({start, at + 1 + domain.size() - start, {}});
            searchFrom = at + 1 + domain.size();
        } else {
            searchFrom = at + 1;
        }
    }
    return addresses;
}

} // namespace corvid
