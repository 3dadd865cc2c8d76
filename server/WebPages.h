#pragma once
// The fixed pages of the web side, as HTML text: site home, help, e-mail and the member list.

#include <string>
#include <string_view>
#include <vector>

namespace corvidserver {

// &, <, >, " and ' as entities, so that a user name is never markup.
std::string HtmlEscape(std::string_view text);

std::string HomePage();
std::string HelpPage();
std::string EmailPage();
// Names as given, each escaped; `more` counts the names left off.
std::string MemberListPage(const std::vector<std::string>& names, size_t more);
std::string NotFoundPage();

} // namespace corvidserver
