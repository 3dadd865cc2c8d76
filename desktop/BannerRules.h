// What the banner accepts from the web server: the link with its surrounding blanks removed,
// and a picture body only when it does not look like an error page or a redirect text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvid {

// The link body without blanks, tabs and line ends at either end.
std::string BannerLinkFromBody(std::string_view body);

// False for an empty body and for one whose text before the first zero byte holds "HTML",
// "HTTP" or "NOT FOUND" in any letter case.
bool IsBannerPicture(std::string_view body);

// "images/banner/banner.cvd" under the data root.
std::filesystem::path BannerFile(const std::filesystem::path& dataRoot);

// Writes the body with its exact length, creating the folder; the old file is replaced only
// once the new one is whole.
bool StoreBannerFile(const std::filesystem::path& file, std::string_view body);

} // namespace corvid
