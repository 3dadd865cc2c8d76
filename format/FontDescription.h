// The text form of a character format: six fields joined by "||", as stored in settings,
// the text table and on the home wire.
#pragma once

#include "format/CharFormat.h"

#include <string>
#include <string_view>

namespace corvid {

inline constexpr std::string_view kFontFieldSeparator = "||";

// face||r,g,b||mask||effects||points||offset; the mask written is always the standard one.
std::string FormatFontDescription(const CharFormat& format);

// Six fields, or face and colour only; anything else gives 11-point black Arial.
CharFormat ParseFontDescription(std::string_view text);

} // namespace corvid
