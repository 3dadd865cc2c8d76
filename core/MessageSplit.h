// Cutting a long message into pieces that each go out as one message.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// Cuts text into the fewest pieces in order for which fits() holds, never inside a UTF-8
// character, preferably after a blank or a line end. No piece is nothing but blanks: a run of
// blanks that would make one is left out whole; no other text is lost, none is added. Stops,
// and leaves the rest in `rest`, when not even one character fits.
std::vector<std::string> SplitToFit(std::string_view text,
                                    const std::function<bool(std::string_view)>& fits,
                                    std::string& rest);

} // namespace corvid
