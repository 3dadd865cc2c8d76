#include "format/Emoticons.h"

#include "format/LinkFinder.h"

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

// Every code of both tables starts with one of these.
bool MayStartCode(char c) {
    return std::string_view(":;(=8>O").find(c) != std::string_view::npos;
}

// Bytes that belong to an address, a tag or "&lt;", where no code may begin or end.
std::vector<bool> ProtectedBytes(std::string_view text, bool html) {
    std::vector<bool> kept(text.size(), false);
    auto keep = [&](std::size_t start, std::size_t length) {
        for (std::size_t i = start; i < start + length; ++i)
            kept[i] = true;
    };
    for (const LinkSpan& link : FindLinks(text))
        keep(link.start, link.length);
    for (const LinkSpan& address : FindMailAddresses(text))
        keep(address.start, address.length);
    if (html) {
        // As the HTML reader does: a tag runs from "<" to the next ">" (or the end).
        std::size_t tagStart = std::string_view::npos;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '<' && tagStart == std::string_view::npos)
                tagStart = i;
            if (text[i] == '>' && tagStart != std::string_view::npos) {
                keep(tagStart, i + 1 - tagStart);
                tagStart = std::string_view::npos;
            }
        }
        if (tagStart != std::string_view::npos)
            keep(tagStart, text.size() - tagStart);
        for (std::size_t at = text.find("&lt;"); at != std::string_view::npos;
             at = text.find("&lt;", at + 1))
            keep(at, 4);
    }
    return kept;
}

template <std::size_t N>
EmoticonMatch FindIn(const std::array<Code, N>& table, std::string_view text, std::size_t from,
                     const std::vector<bool>* kept) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if (!MayStartCode(text[at]))
            continue;
        for (const Code& code : table) {
            if (text.compare(at, code.text.size(), code.text) != 0)
                continue;
            bool touches = false;
            for (std::size_t i = at; kept && i < at + code.text.size(); ++i)
                touches = touches || (*kept)[i];
            if (!touches)
                return {static_cast<std::ptrdiff_t>(at), code.text.size(), code.picture};
        }
    }
    return {};
}

EmoticonMatch Find(std::string_view text, bool useAim, std::size_t from,
                   const std::vector<bool>* kept) {
    return useAim ? FindIn(kAimCodes, text, from, kept) : FindIn(kMsnTable, text, from, kept);
}

} // namespace

// Scanning position by position and trying the table in order at each gives the same answer
// as taking the earliest first occurrence of every code.
EmoticonMatch FindEmoticon(std::string_view text, bool useAim) {
    return Find(text, useAim, 0, nullptr);
}

std::vector<MessagePiece> SplitEmoticons(std::string_view text, bool useAim, bool html) {
    const std::vector<bool> kept = ProtectedBytes(text, html);
    std::vector<MessagePiece> pieces;
    std::size_t done = 0;
    while (true) {
        const EmoticonMatch match = Find(text, useAim, done, &kept);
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
