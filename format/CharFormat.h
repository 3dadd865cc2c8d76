// The character format of all message text: face, size, colour and effects.
#pragma once

#include "core/FixedText.h"

#include <cstdint>

namespace corvid {

// Colour as 0x00BBGGRR (red in the lowest byte).
using Color = std::uint32_t;
constexpr Color MakeColor(unsigned red, unsigned green, unsigned blue) {
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
constexpr unsigned RedOf(Color c) { return c & 0xFF; }
constexpr unsigned GreenOf(Color c) { return (c >> 8) & 0xFF; }
constexpr unsigned BlueOf(Color c) { return (c >> 16) & 0xFF; }

struct CharFormat {
    static constexpr std::uint32_t kMaskStandard = 0xE000000F; // size, face, colour, effects
    static constexpr std::uint32_t kMaskWithCharset = 0xE800000F;
    static constexpr std::uint32_t kBold = 0x1;
    static constexpr std::uint32_t kItalic = 0x2;
    static constexpr std::uint32_t kUnderline = 0x4;
    static constexpr std::uint32_t kStrikeout = 0x8;

    std::uint32_t mask = kMaskStandard;
    std::uint32_t effects = 0;
    std::int32_t height = 220; // twentieths of a point
    std::int32_t offset = 0;
    Color color = 0;
    std::uint8_t charSet = 0;
    std::uint8_t pitchAndFamily = 0;
    FixedText<32> faceName{"Times New Roman"};

    bool operator==(const CharFormat& other) const {
        return mask == other.mask && effects == other.effects && height == other.height &&
               offset == other.offset && color == other.color && charSet == other.charSet &&
               pitchAndFamily == other.pitchAndFamily && faceName.str() == other.faceName.str();
    }
};

} // namespace corvid
