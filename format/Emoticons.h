// Emoticon codes: the MSN and AIM recognition tables, where codes lie in a message, and the
// code the picker puts into the input.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvid {

// Pictures 0 to 34, one set for every service.
inline constexpr int kEmoticonCount = 35;
// The picker sheet: 5 rows of 7 pictures, numbered row by row.
inline constexpr int kPickerColumns = 7;
inline constexpr int kPickerRows = 5;

struct EmoticonMatch {
    std::ptrdiff_t position = -1; // -1: no code in the text
    std::size_t length = 0;
    int picture = -1;
};

// The earliest code in the text (case-sensitive); of codes starting at the same place, the
// one listed first in the table. AIM's table when useAim, MSN's otherwise; in received HTML
// (`html`, AIM only) ">:o" is also found escaped, as "&gt;:o".
EmoticonMatch FindEmoticon(std::string_view text, bool useAim, bool html = false);

// A piece of a message: text, or an emoticon code (then `picture` is its picture).
struct MessagePiece {
    std::string_view text;
    int picture = -1;
    bool operator==(const MessagePiece&) const = default;
};

// Cuts a message into text and emoticon codes, in order; the pieces put together give the
// message back. Codes are found as FindEmoticon finds them, but a code that touches a web or
// mail address is left in the text, and so is one that cuts into an HTML tag or a character
// reference when the text is received HTML, so that no piece starts or ends inside them.
std::vector<MessagePiece> SplitEmoticons(std::string_view text, bool useAim, bool html);

// The code that the picker puts into the input for a picture: the AIM code in AIM windows,
// empty when the picture has none (and for a number out of range), else the MSN code.
std::string_view PickedEmoticonCode(int picture, bool useAim);

// The picture under a point of the picker sheet, -1 for none. Cells are width / 7 by
// height / 5 (whole pixels), so the margin the division leaves on the right and at the
// bottom holds no picture.
int PickerCellAt(int x, int y, int sheetWidth, int sheetHeight);

} // namespace corvid
