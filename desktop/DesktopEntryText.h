// The text rules of freedesktop desktop entries: escapes in values and the quoting of the
// words of an Exec command.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// A string value: backslash, newline, tab and carriage return escaped, a leading blank as "\s".
std::string EscapeEntryValue(std::string_view value);

// One Exec word that the desktop takes literally: in double quotes, with '"', '`', '$' and
// '\' escaped by a backslash inside them, and '%' doubled so it is no field code. The whole
// Exec value still goes through EscapeEntryValue.
std::string QuoteExecArgument(std::string_view argument);

} // namespace corvid
