// Colours as text: names and "r,g,b" (fonts, settings) and six hex digits (HTML).
#pragma once

#include "format/CharFormat.h"

#include <string>
#include <string_view>

namespace corvid {

// A name of the colour table (any case) or "r,g,b" (each modulo 256); anything else is black.
Color ParseColorText(std::string_view text);
// "r,g,b" in decimal.
std::string FormatColorText(Color color);

// Six upper-case hex digits, red first ("FF0000" is red).
std::string ColorToHex(Color color);
// Left-padded to six digits, first six used; a non-hex character counts as its code.
Color HexToColor(std::string_view text);

} // namespace corvid
