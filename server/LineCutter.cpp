#include "LineCutter.h"

namespace corvidserver {

namespace {

bool IsStrippable(char c) {
    return c == '\r' || c == '\0' || c == ' ' || c == '\t';
}

std::string Strip(std::string_view line) {
    while (!line.empty() && IsStrippable(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && IsStrippable(line.back())) {
        line.remove_suffix(1);
    }
    return std::string(line);
}

} // namespace

bool LineCutter::Feed(std::string_view bytes, std::vector<std::string>& lines) {
    while (!bytes.empty()) {
        size_t lf = bytes.find('\n');
        std::string_view part = bytes.substr(0, lf);
        if (buffer_.size() + part.size() > maxLine_) {
            buffer_.clear();
            return false;
        }
        if (lf == std::string_view::npos) {
            buffer_.append(part);
            return true;
        }
        if (buffer_.empty()) {
            lines.push_back(Strip(part));
        } else {
            buffer_.append(part);
            lines.push_back(Strip(buffer_));
            buffer_.clear();
        }
        bytes.remove_prefix(lf + 1);
    }
    return true;
}

} // namespace corvidserver
