// The MIME texts that travel in "MSG" commands: reading what the servers and other users send
// (with bounds), and building the text messages and typing notices the user sends.
#pragma once

#include "format/CharFormat.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvid {

// The switchboard takes a "MSG" payload of at most this many bytes (it ends the connection on
// a longer one); a text message's payload, MIME headers and format line included, must fit.
inline constexpr std::size_t kMsnMaxMsgPayload = 1664;
// A whole typing notice command (header line and payload) is at most this long.
inline constexpr std::size_t kMsnMaxTypingCommand = 399;

// One received "MSG" unit: the header line's sender and display name, and the payload.
struct MsnMessageUnit {
    std::string sender;      // lower case
    std::string displayName; // decoded, plain text
    std::string payload;
};
// False when the unit does not start with an "MSG" line of at least four fields.
bool SplitMsnMessage(std::string_view unit, MsnMessageUnit& out);

// A payload read as header lines, a blank line and a body.
struct MsnMime {
    std::string contentType; // lower case, without parameters
    std::string charset;     // the content type's "charset" parameter as sent, empty if none
    // Header names in lower case; values trimmed. The first of each name counts.
    std::map<std::string, std::string> headers;
    std::string body;

    const std::string* Header(const std::string& lowerName) const;
};
MsnMime ParseMsnMime(std::string_view payload);

// "Name: value" lines of the whole payload, headers and body (where the servers' notices
// keep their entries); names in upper case, values trimmed, the last of each name counts.
std::map<std::string, std::string> MsnMimeEntries(std::string_view payload);

// The "CO" value of a colour as every MSN client writes it: the hex digits of blue, green
// and red in that order (red in the lowest byte), lower case, leading zeros dropped ("ff" is
// red, "ff0000" blue, "0" black).
std::string MsnColorText(Color color);
// A "CO" value read back the same way (any case, one to six digits); nothing when it is not
// one.
std::optional<Color> ParseMsnColor(std::string_view text);

// "FN=...; EF=...; CO=...; CS=...; PF=..." of a character format.
std::string FormatMsnImFormat(const CharFormat& format);
// The format a received X-MMS-IM-Format value describes, starting from `base`.
CharFormat ParseMsnImFormat(std::string_view value, CharFormat base);

// The payload of a text message in the user's font.
std::string MsnTextPayload(std::string_view text, const CharFormat& font);
std::string MsnTypingPayload(std::string_view ownAddress);
// "MSG id mode length" CR LF and the payload, as one write.
std::string MsnMsgCommand(std::string_view transactionId, char mode, std::string_view payload);

// Incoming text kept as plain text: line ends and tabs stay, other control characters go.
std::string CleanMessageText(std::string_view text);

} // namespace corvid
