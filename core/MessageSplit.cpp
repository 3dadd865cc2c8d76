#include "core/MessageSplit.h"

#include "core/Text.h"

namespace corvid {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f"; // what Trim takes away

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The character boundary at or before `at`.
std::size_t BoundaryBefore(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && IsContinuation(text[at]))
        --at;
    return at;
}

std::size_t NextBoundary(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && IsContinuation(text[at]))
        ++at;
    return at;
}

// The longest prefix that fits, on a character boundary; 0 when none does. What fits is
// monotone in the length for every wire format we send, so a binary search finds it.
std::size_t LongestFit(std::string_view text, const std::function<bool(std::string_view)>& fits) {
    if (fits(text))
        return text.size();
    std::size_t good = 0;
    std::size_t bad = text.size();
    while (NextBoundary(text, good) < bad) {
        std::size_t middle = BoundaryBefore(text, good + (bad - good) / 2);
        if (middle <= good)
            middle = NextBoundary(text, good);
        if (fits(text.substr(0, middle)))
            good = middle;
        else
            bad = middle;
    }
    return good;
}

} // namespace

std::vector<std::string> SplitToFit(std::string_view text,
                                    const std::function<bool(std::string_view)>& fits,
                                    std::string& rest) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        std::size_t length = LongestFit(text, fits);
        if (length == 0)
            break;
        if (length < text.size()) {
            // Cut after the last blank of the piece when there is one in its second half,
            // so that words stay whole.
            std::size_t blank = text.substr(0, length).find_last_of(" \n\t");
            if (blank != std::string_view::npos && blank + 1 > length / 2)
                length = blank + 1;
        }
        const std::string_view piece = text.substr(0, length);
        if (Trim(piece).empty()) {
            // Blanks alone (a paste of more line ends than a message holds) would go as a
            // message that looks empty: the whole run goes, the text after it comes next.
            const std::size_t visible = text.find_first_not_of(kBlanks);
            text.remove_prefix(visible == std::string_view::npos ? text.size() : visible);
            continue;
        }
        pieces.emplace_back(piece);
        text.remove_prefix(length);
    }
    rest = std::string(text);
    return pieces;
}

} // namespace corvid
