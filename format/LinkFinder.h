// Web and mail addresses in a message's text: what becomes a link in the windows, and where
// emoticon codes are left alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// An address found in a UTF-8 text: its byte range and the address it opens.
struct LinkSpan {
    std::size_t start = 0;
    std::size_t length = 0;
    std::string href;
};

// http, https, mailto and "www." addresses ("www." ones open as http). An address ends at
// white space, "<", ">" or a double quote; sentence punctuation after it, and a closing
// bracket it did not open, are not part of it. An address glued to a word, "@" or "." is not one.
std::vector<LinkSpan> FindLinks(std::string_view text);

// Bare e-mail addresses (name@domain.tld), as byte ranges; no href, they are not opened.
std::vector<LinkSpan> FindMailAddresses(std::string_view text);

} // namespace corvid
