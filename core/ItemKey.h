// The item key that every table of the contact store is keyed by.
#pragma once

#include "core/Status.h"

#include <string>
#include <string_view>

namespace corvid {

// The broken bar (U+00A6) between the service digit and the name, in UTF-8.
inline constexpr std::string_view kKeySeparator = "\xC2\xA6";

// Service digit, separator, name lower-cased and trimmed ("1¦bob"); an AIM name also without
// its blanks (AimKeyName).
std::string MakeItemKey(ServiceKind service, std::string_view name);
// Placeholder child of a group: placeholder text, separator, group name (both normalised).
std::string MakePlaceholderKey(std::string_view placeholderText, std::string_view groupName);
// The name lower-cased and trimmed, as it stands in keys.
std::string KeyName(std::string_view name);
// An AIM screen name as the service compares it: lower case, without blanks ("Bob Smith"
// and "bobsmith" are one user).
std::string AimKeyName(std::string_view name);

} // namespace corvid
