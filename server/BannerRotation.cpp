/*
 * Loads picture files and optional link sidecars from one folder into banners_ and hands them out
 * in turn. Load keeps regular files with a known picture extension, sorted by path, up to
 * kMaxPictures, skipping any too big or unreadable; each takes the first line of a same-named .url
 * file as its link when IsAcceptableLink passes, else the site root. Advance and Current index
 * banners_ by the atomic counter turn_.
 */
#include "BannerRotation.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvidserver {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ContentTypeOf(const std::string& extension) {
    if (extension == ".gif") {
        return "image/gif";
    }
    if (extension == ".jpg" || extension == ".jpeg") {
        return "image/jpeg";
    }
    if (extension == ".png") {
        return "image/png";
    }
    if (extension == ".bmp") {
        return "image/bmp";
    }
    return {};
}

// Size is checked before opening, so a file over the limit is never read.
bool ReadSmallFile(const std::filesystem::path& path, size_t limit, std::string& out) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size > limit) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

// Text up to the first newline, with spaces, tabs and CR trimmed at both ends.
std::string FirstLineTrimmed(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.back())) {
        line.pop_back();
    }
    size_t start = 0;
    while (start < line.size() && blank(line[start])) {
        ++start;
    }
    return line.substr(start);
}

} // namespace

bool BannerRotation::IsAcceptableLink(const std::string& link) {
    if (link.empty() || link.size() > 1024) {
        return false;
    }
    for (unsigned char c : link) {
        // Control characters, space, DEL and every byte above it are refused, so a link carries no
        // whitespace or non-ASCII bytes.
        if (c <= ' ' || c >= 0x7f) {
            return false;
        }
    }
    const std::string lower = Lower(link);
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
        return lower.find_first_not_of('/', lower.find(':') + 1) != std::string::npos;
    }
    // A path on this site; "//host" would lead elsewhere.
    return link[0] == '/' && (link.size() == 1 || link[1] != '/');
}

void BannerRotation::Load(const std::string& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // Iteration errors go into error instead of being thrown; a missing folder adds nothing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) &&
            !ContentTypeOf(Lower(entry.path().extension().string())).empty()) {
            files.push_back(entry.path());
        }
    }
    // Rotation order follows the file names, whatever order the directory gives.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (banners_.size() >= kMaxPictures) {
            break;
        }
        Banner banner;
        banner.name = file.filename().string();
        banner.contentType = ContentTypeOf(Lower(file.extension().string()));
        if (!ReadSmallFile(file, kMaxPictureBytes, banner.picture)) {
            continue;
        }
        std::string linkFile;
        auto sidecar = file;
        sidecar.replace_extension(".url");
        // Site root unless the sidecar supplies an acceptable link.
        banner.link = "/";
        if (ReadSmallFile(sidecar, 4096, linkFile)) {
            std::string link = FirstLineTrimmed(linkFile);
            if (IsAcceptableLink(link)) {
                banner.link = link;
            }
        }
        banners_.push_back(std::move(banner));
    }
}

const Banner& BannerRotation::Advance() {
    // Moves first, then returns the new turn: from turn 0, the first Advance returns banners_[1 %
    // size].
    size_t next = turn_.fetch_add(1) + 1;
    return banners_[next % banners_.size()];
}

const Banner& BannerRotation::Current() const {
    return banners_[turn_.load() % banners_.size()];
}

} // namespace corvidserver
