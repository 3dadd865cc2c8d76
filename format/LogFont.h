// The font dialog's logical font: what the character format is converted to and from.
#pragma once

#include "core/FixedText.h"
#include "format/CharFormat.h"

#include <cstdint>

namespace corvid {

struct LogFont {
    static constexpr std::int32_t kWeightNormal = 400;
    static constexpr std::int32_t kWeightBold = 700;
    static constexpr std::uint8_t kDefaultCharSet = 1;

    std::int32_t height = 0; // negative: character height in device pixels
    std::int32_t weight = kWeightNormal;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charSet = kDefaultCharSet;
    std::uint8_t pitchAndFamily = 0;
    FixedText<32> faceName;

    bool operator==(const LogFont& other) const {
        return height == other.height && weight == other.weight && italic == other.italic &&
               underline == other.underline && strikeOut == other.strikeOut &&
               charSet == other.charSet && pitchAndFamily == other.pitchAndFamily &&
               faceName.str() == other.faceName.str();
    }
};

// For the font dialog: height from points and the device's vertical dots per inch;
// the character set is always the default one.
LogFont CharFormatToLogFont(const CharFormat& format, int dotsPerInchY);

// From the font dialog's choice; the mask includes the character set.
CharFormat LogFontToCharFormat(const LogFont& logFont, Color color, int pointSizeTenths);

} // namespace corvid
