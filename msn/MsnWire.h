// Plain texts of the MSN notification and switchboard protocols: command lines, fields,
// names, status words and the challenge answer.
#pragma once

#include "core/Status.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// A command line, CR LF included, is at most this long.
inline constexpr std::size_t kMsnMaxCommandLine = 1663;

// List bits of "LST": forward, allow, block (reverse is not used).
inline constexpr long long kMsnForwardList = 1;
inline constexpr long long kMsnAllowList = 2;
inline constexpr long long kMsnBlockList = 4;

// Fields of a received line, split at blanks (two blanks give an empty field).
std::vector<std::string> SplitMsnFields(std::string_view line);

// The command with its second field (the transaction id) replaced by `transactionId`; a
// command of one field gets it added.
std::string WithMsnTransactionId(std::string_view command, std::string_view transactionId);

// The bytes of one command: trimmed, CR LF appended. Nothing for an empty text, a text
// longer than one command line, or one that holds a line end inside (it would make two).
std::optional<std::string> MsnCommandLine(std::string_view text);

// A name or text the server sends URL-escaped, as plain text.
std::string DecodeMsnName(std::string_view field);
// A friendly name as shown: decoded and trimmed; the address when that leaves nothing.
std::string MsnShownName(std::string_view rawName, std::string_view address);
// A passport address as it stands in keys and commands: lower case, one printable word.
std::string NormalizeMsnAddress(std::string_view text);
// A friendly name for "REA": URL-escaped, so that it is one field whatever it holds.
std::string EncodeMsnName(std::string_view name);

// What a numeric error of the notification server means for the user, in plain words (a
// code without words of its own by its number); nothing for the codes the client handles
// itself or the user need not hear of, nor for anything but three digits.
std::optional<std::string> MsnErrorText(std::string_view code);

// "host:port" at its last colon; false when either part is empty or the port is not decimal.
bool SplitMsnHostPort(std::string_view text, std::string& host, std::string& port);

// The 32 lower-case hex digits that answer a challenge.
std::string MsnChallengeAnswer(std::string_view challenge, std::string_view productKey);
// "QRY id productId 32" CR LF and the 32 digits, with no line end after them.
std::string MsnQryCommand(std::string_view transactionId, std::string_view productId,
                          std::string_view answer);

} // namespace corvid
