#include "format/Emoticons.h"

#include "format/HtmlConversion.h"
#include "format/LinkFinder.h"

#include <algorithm>
#include <array>
#include <string>

namespace corvid {
namespace {

struct Code {
    std::string_view text;
    int picture;
};

// Picture number = position in the table.
constexpr std::array<std::string_view, kEmoticonCount> kMsnCodes = {
    ":)",  ":D",  ";)",  ":O",  ":P",  "(H)", ":@",  ":S",  ":$",  ":(",  ":'(", ":|",
    "(A)", "({)", "(L)", "(U)", "(M)", "(@)", "(&)", "(S)", "(*)", "(~)", "(8)", "(E)",
    "(F)", "(W)", "(O)", "(K)", "(G)", "(^)", "(P)", "(I)", "(C)", "(T)", "(B)"};

// AIM codes of the pictures that have one, as the picker writes them.
constexpr std::array<std::string_view, 15> kAimPickerCodes = {":-)", ":-D",  ";-)",  "=-O", ":-P",
                                                              "8-)", ">:o",  ":-$",  ":-[", ":-(",
                                                              ":'(", ":-\\", "O:-)", ":-!", ":-*"};

// AIM recognition, searched in this order.
constexpr std::array<Code, 19> kAimCodes = {{
    {":-)", 0},   {"=-O", 3}, {":-$", 7}, {":-\\", 11}, {":-(", 9},  {":-*", 14}, {":-!", 13},
    {":'(", 10},  {";-)", 2}, {">:o", 6}, {":-[", 8},   {":-X", 11}, {":-P", 4},  {"8-)", 5},
    {"O:-)", 12}, {":-D", 1}, {":)", 0},  {":(", 9},    {";)", 2},
}};

constexpr std::array<Code, kEmoticonCount> MsnTable() {
    std::array<Code, kEmoticonCount> table{};
    for (int i = 0; i < kEmoticonCount; ++i)
        table[static_cast<std::size_t>(i)] = {kMsnCodes[static_cast<std::size_t>(i)], i};
    return table;
}
constexpr std::array<Code, kEmoticonCount> kMsnTable = MsnTable();

// In received HTML the one code with a markup character arrives escaped.
constexpr Code kAimEscapedCode = {"&gt;:o", 6};

// Every code of both tables starts with one of these.
bool MayStartCode(char c) {
    return std::string_view(":;(=8>O&").find(c) != std::string_view::npos;
}

// Ranges of bytes that belong to an address, a tag or a character reference: a code may
// cover one whole (the escaped code covers its "&gt;") but never begin or end inside one.
class ProtectedRanges {
  public:
    ProtectedRanges(std::string_view text, bool html) : owner_(text.size(), kNone) {
        for (const LinkSpan& link : FindLinks(text))
            Keep(link.start, link.length);
        for (const LinkSpan& address : FindMailAddresses(text))
            Keep(address.start, address.length);
        if (!html)
            return;
        // As the HTML reader does: a tag runs from "<" to the next ">" (or the end).
        std::size_t tagStart = std::string_view::npos;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '<' && tagStart == std::string_view::npos)
                tagStart = i;
            if (text[i] == '>' && tagStart != std::string_view::npos) {
                Keep(tagStart, i + 1 - tagStart);
                tagStart = std::string_view::npos;
            }
            if (text[i] == '&' && tagStart == std::string_view::npos)
                Keep(i, HtmlEntityLength(text.substr(i)));
        }
        if (tagStart != std::string_view::npos)
            Keep(tagStart, text.size() - tagStart);
    }

    // Whether [start, start + length) cuts no range.
    bool Fits(std::size_t start, std::size_t length) const {
        for (std::size_t i = start; i < start + length; ++i) {
            if (owner_[i] == kNone)
                continue;
            const Range& range = ranges_[owner_[i]];
            if (range.start < start || range.start + range.length > start + length)
                return false;
        }
        return true;
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Range {
        std::size_t start;
        std::size_t length;
    };
    void Keep(std::size_t start, std::size_t length) {
        if (length == 0)
            return;
        // Ranges that overlap (an address in an attribute) make one.
        std::size_t first = start;
        std::size_t end = start + length;
        for (std::size_t i = start; i < start + length; ++i) {
            if (owner_[i] == kNone)
                continue;
            const Range& other = ranges_[owner_[i]];
            first = std::min(first, other.start);
            end = std::max(end, other.start + other.length);
        }
        const std::size_t id = ranges_.size();
        ranges_.push_back({first, end - first});
        for (std::size_t i = first; i < end; ++i)
            owner_[i] = id;
    }

    std::vector<std::size_t> owner_; // per byte: its range, kNone for none
    std::vector<Range> ranges_;
};

bool MatchesAt(std::string_view text, std::size_t at, const Code& code,
               const ProtectedRanges* kept) {
    return text.compare(at, code.text.size(), code.text) == 0 &&
           (!kept || kept->Fits(at, code.text.size()));
}

template <std::size_t N>
EmoticonMatch FindIn(const std::array<Code, N>& table, std::string_view text, std::size_t from,
                     const ProtectedRanges* kept, bool escaped) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if (!MayStartCode(text[at]))
            continue;
        if (escaped && MatchesAt(text, at, kAimEscapedCode, kept))
            return {static_cast<std::ptrdiff_t>(at), kAimEscapedCode.text.size(),
                    kAimEscapedCode.picture};
        for (const Code& code : table)
            if (MatchesAt(text, at, code, kept))
                return {static_cast<std::ptrdiff_t>(at), code.text.size(), code.picture};
    }
    return {};
}

EmoticonMatch Find(std::string_view text, bool useAim, std::size_t from,
                   const ProtectedRanges* kept, bool html) {
    return useAim ? FindIn(kAimCodes, text, from, kept, html)
                  : FindIn(kMsnTable, text, from, kept, false);
}

} // namespace

// Scanning position by position and trying the table in order at each gives the same answer
// as taking the earliest first occurrence of every code.
EmoticonMatch FindEmoticon(std::string_view text, bool useAim, bool html) {
    return Find(text, useAim, 0, nullptr, html);
}

std::vector<MessagePiece> SplitEmoticons(std::string_view text, bool useAim, bool html) {
    const ProtectedRanges kept(text, html);
    std::vector<MessagePiece> pieces;
    std::size_t done = 0;
    while (true) {
        const EmoticonMatch match = Find(text, useAim, done, &kept, html);
        if (match.position < 0)
            break;
        const auto at = static_cast<std::size_t>(match.position);
        if (at > done)
            pieces.push_back({text.substr(done, at - done)});
        pieces.push_back({text.substr(at, match.length), match.picture});
        done = at + match.length;
    }
    if (done < text.size())
        pieces.push_back({text.substr(done)});
    return pieces;
}

std::string_view PickedEmoticonCode(int picture, bool useAim) {
    if (picture < 0 || picture >= kEmoticonCount)
        return {};
    const auto index = static_cast<std::size_t>(picture);
    if (!useAim)
        return kMsnCodes[index];
    return index < kAimPickerCodes.size() ? kAimPickerCodes[index] : std::string_view();
}

int PickerCellAt(int x, int y, int sheetWidth, int sheetHeight) {
    const int cellWidth = sheetWidth / kPickerColumns;
    const int cellHeight = sheetHeight / kPickerRows;
    if (cellWidth <= 0 || cellHeight <= 0 || x < 0 || y < 0)
        return -1;
    const int column = x / cellWidth;
    const int row = y / cellHeight;
    if (column >= kPickerColumns || row >= kPickerRows)
        return -1;
    return row * kPickerColumns + column;
}

} // namespace corvid
