// Debug traces of the transport: written to stderr only when CORVID_DEBUG is set.
#pragma once

#include <string_view>

namespace corvid {

// Never pass a password, ticket or cookie.
void DebugLog(std::string_view text);

} // namespace corvid
