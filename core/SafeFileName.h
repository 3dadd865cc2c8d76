// Turns a user name into one file-name component that cannot leave its folder.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

// Percent-escapes "%", "/", "\\", control bytes, a "." at either end and a "." after a "." so that
// the result holds no separator, no "..", no control character, and different names never
// give the same result. The empty name gives "%" (no other name does).
std::string SafeFileName(std::string_view name);

} // namespace corvid
