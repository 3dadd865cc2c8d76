// The contact name in a URL of the program's own scheme, as a browser or the command line
// passes it: "corvid:NAME", "corvid://NAME/", with or without percent escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvid {

// The name the URL carries, unescaped and trimmed; nullopt when the text is not a URL of
// the scheme <word> (compared without regard to case) or holds a broken escape. The name is
// not yet checked as a contact name.
std::optional<std::string> SchemeUrlName(std::string_view argument, std::string_view word);

} // namespace corvid
