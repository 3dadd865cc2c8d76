#include "format/UrlCoding.h"

#include "core/Text.h"

namespace corvid {

namespace {

constexpr std::string_view kUrlTable = "0123456789ABCDEF\"<>%\\^[]`+$,@:;/!#?=&";
constexpr std::string_view kHexDigits = kUrlTable.substr(0, 16);
constexpr std::string_view kReserved = kUrlTable.substr(16);

bool NeedsEscape(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte >= 0x7B || kReserved.find(c) != std::string_view::npos;
}

} // namespace

std::string UrlEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        if (!NeedsEscape(c)) {
            out.push_back(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        out.push_back('%');
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0xF]);
    }
    return out;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
            continue;
        }
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        }
        // A lone '%' is dropped; what follows it stays.
    }
    return out;
}

std::string ToUtf8(std::string_view text) {
    return std::string(text);
}

} // namespace corvid
