// The enciphered branding text that overrides the text table's defaults.
#pragma once

#include "core/CTextTable.h"

#include <string>
#include <string_view>

namespace corvid {

// Deciphered, the branding is lines separated by the bytes B1 B1, each a decimal slot
// number, the bytes A4 A4 and the slot's new value. The bytes are raw 8-bit text.
inline constexpr std::string_view kBrandingKey = "QUILLSTAR";
inline constexpr std::string_view kBrandingLineSeparator = "\xB1\xB1";
inline constexpr std::string_view kBrandingValueSeparator = "\xA4\xA4";
inline constexpr std::string_view kDefaultProductWord = "corvid";

// Applies every line to the table; returns how many slots changed. A text of fewer than
// two lines changes nothing, nor does a line whose slot has no field or is not a number.
int ApplyBranding(CTextTable& table, std::string_view enciphered);

// The product short word of slot 227 in the branding, or "corvid".
std::string BrandingWord(std::string_view enciphered);

} // namespace corvid
