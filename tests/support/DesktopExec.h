// What a desktop makes of a desktop entry's Exec key when it starts the entry with a URL:
// the value unescaped, split into words (double quotes and their backslash escapes), and the
// field codes replaced ("%u" by the URL, "%%" by "%", others dropped).
#pragma once

#include <string>
#include <vector>

namespace corvid::test {

// Empty when the entry has no Exec key.
std::vector<std::string> ExecCommand(const std::string& entryText, const std::string& url);

} // namespace corvid::test
