#include "desktop/BannerRules.h"

#include "core/Text.h"

#include <fstream>

namespace corvid {

std::string BannerLinkFromBody(std::string_view body) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t start = body.find_first_not_of(kBlanks);
    if (start == std::string_view::npos)
        return {};
    const size_t end = body.find_last_not_of(kBlanks);
    return std::string(body.substr(start, end - start + 1));
}

bool IsBannerPicture(std::string_view body) {
    if (body.empty())
        return false;
    const std::string text = ToUpper(body.substr(0, body.find('\0')));
    for (std::string_view word : {"HTML", "HTTP", "NOT FOUND"}) {
        if (text.find(word) != std::string::npos)
            return false;
    }
    return true;
}

std::filesystem::path BannerFile(const std::filesystem::path& dataRoot) {
    return dataRoot / "images" / "banner" / "banner.cvd";
}

bool StoreBannerFile(const std::filesystem::path& file, std::string_view body) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    const std::filesystem::path partial = file.string() + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        if (!out.flush())
            return false;
    }
    std::filesystem::rename(partial, file, error);
    return !error;
}

} // namespace corvid
