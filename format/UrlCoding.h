// URL escaping of command arguments and conversion of text to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// Reserved characters, blanks, controls, "{|}~", DEL and every byte from 0x80 up become
// "%XX" (upper-case hex); other bytes are copied.
std::string UrlEncode(std::string_view text);

// "+" becomes a blank, "%XX" its byte; a "%" without two hex digits after it is dropped.
std::string UrlDecode(std::string_view text);

// Text inside the program is already UTF-8; kept so that callers state where a protocol
// needs UTF-8.
std::string ToUtf8(std::string_view text);

} // namespace corvid
