/*
 * Converts colours between text forms: the names in a fixed table, "r,g,b" decimal triples, and
 * six-digit hex. Parsing is lenient: a wrong number of fields gives black, and out-of-range
 * channels wrap. The two formatting functions produce forms that their parsers read back.
 */
#include "format/ColorText.h"

#include "core/Text.h"

#include <array>

namespace corvid {

namespace {

struct NamedColor {
    std::string_view name;
    Color color;
};

// Names of system elements are fixed colours, not the desktop's scheme.
constexpr Color kSystemGray = MakeColor(212, 208, 200);

// The input is uppercased before a linear search of this table for an exact match, so names match
// in any case.
constexpr std::array<NamedColor, 40> kNamedColors{{
    {"ACTIVEBORDER", kSystemGray},
    {"ACTIVECAPTION", kSystemGray},
    {"ACTIVECAPTIONTEXT", MakeColor(0, 0, 0)},
    {"APPWORKSPACE", kSystemGray},
    {"AQUA", MakeColor(0, 128, 128)},
    {"BLACK", MakeColor(0, 0, 0)},
    {"BLUE", MakeColor(0, 0, 255)},
    {"BROWN", MakeColor(128, 128, 0)},
    {"CONTROL", kSystemGray},
    {"CONTROLDARK", kSystemGray},
    {"CONTROLDARKDARK", kSystemGray},
    {"CONTROLLIGHT", kSystemGray},
    {"CONTROLLIGHTLIGHT", kSystemGray},
    {"CONTROLTEXT", kSystemGray},
    {"CYAN", MakeColor(0, 255, 255)},
    {"DARKGRAY", MakeColor(128, 128, 128)},
    {"DESKTOP", MakeColor(0, 0, 128)},
    {"GRAY", MakeColor(128, 128, 128)},
    {"GRAYTEXT", MakeColor(128, 128, 128)},
    {"GREEN", MakeColor(0, 128, 0)},
    {"HIGHLIGHT", MakeColor(0, 0, 128)},
    {"HIGHLIGHTTEXT", MakeColor(255, 255, 255)},
    {"HOTTRACK", MakeColor(0, 0, 128)},
    {"INACTIVEBORDER", kSystemGray},
    {"INACTIVECAPTION", kSystemGray},
    {"INACTIVECAPTIONTEXT", MakeColor(0, 0, 0)},
    {"INFO", MakeColor(255, 255, 128)},
    {"INFOTEXT", MakeColor(0, 0, 0)},
    {"LIGHTGRAY", MakeColor(192, 192, 192)},
    {"MAGENTA", MakeColor(255, 0, 255)},
    {"MENU", kSystemGray},
    {"MENUTEXT", MakeColor(0, 0, 0)},
    {"ORANGE", MakeColor(255, 128, 0)},
    {"PURPLE", MakeColor(128, 0, 128)},
    {"SCROLLBAR", kSystemGray},
    {"WHITE", MakeColor(255, 255, 255)},
    {"WINDOW", kSystemGray},
    {"WINDOWFRAME", kSystemGray},
    {"WINDOWTEXT", MakeColor(0, 0, 0)},
    {"YELLOW", MakeColor(255, 255, 0)},
}};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A non-hex character counts as its own code; the caller cuts the pair to 8 bits.
unsigned HexValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned char>(c);
}

} // namespace

Color ParseColorText(std::string_view text) {
    // Names are checked before triples, so "white" in any case yields 255,255,255.
    const std::string upper = ToUpper(text);
    for (const NamedColor& named : kNamedColors)
        if (upper == named.name)
            return named.color;
    const std::vector<std::string> parts = SplitFields(text, ",");
    // Two or four fields give 0, which is black.
    if (parts.size() != 3)
        return 0;
    // MakeColor keeps the low byte of each, which is the value modulo 256.
    auto channel = [](const std::string& part) {
        // The value is cut to an unsigned and MakeColor keeps its low byte, so "300" gives 44.
        return static_cast<unsigned>(static_cast<unsigned long long>(DecimalValue(part)));
    };
    return MakeColor(channel(parts[0]), channel(parts[1]), channel(parts[2]));
}

std::string FormatColorText(Color color) {
    // MakeColor(255, 128, 0) gives "255,128,0", which ParseColorText reads back.
    return std::to_string(RedOf(color)) + "," + std::to_string(GreenOf(color)) + "," +
           std::to_string(BlueOf(color));
}

std::string ColorToHex(Color color) {
    std::string hex;
    for (unsigned channel : {RedOf(color), GreenOf(color), BlueOf(color)}) {
        // High nibble then low nibble, red first: 255,128,0 gives "FF8000".
        hex.push_back(kHexDigits[channel >> 4]);
        hex.push_back(kHexDigits[channel & 0xF]);
    }
    return hex;
}

Color HexToColor(std::string_view text) {
    // Only the first six characters count, and shorter text is padded with '0' on the left: "F80"
    // becomes "000F80", so red 0, green 15, blue 128.
    std::string digits(text.substr(0, 6));
    digits.insert(0, 6 - digits.size(), '0');
    unsigned channel[3];
    for (int i = 0; i < 3; ++i)
        channel[i] = (HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1])) & 0xFF;
    return MakeColor(channel[0], channel[1], channel[2]);
}

} // namespace corvid
