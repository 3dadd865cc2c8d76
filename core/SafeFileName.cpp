#include "core/SafeFileName.h"

namespace corvid {

namespace {
// A "." at either end would make a hidden name or, with an extension added, a "..".
bool NeedsEscape(unsigned char c, bool atEnd, bool afterDot) {
    if (c < 0x20 || c == 0x7F || c == '%' || c == '/' || c == '\\')
        return true;
    return c == '.' && (atEnd || afterDot);
}
} // namespace

std::string SafeFileName(std::string_view name) {
    if (name.empty())
        return "%";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A "." is escaped after a literal "." only; an escaped one ends in a hex digit.
        const bool afterDot = !out.empty() && out.back() == '.';
        if (NeedsEscape(c, i == 0 || i + 1 == name.size(), afterDot)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace corvid
