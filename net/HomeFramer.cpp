#include "net/HomeFramer.h"

namespace corvid {

namespace {

bool IsFrameTail(char c) {
    return c == '=' || c == '\r' || c == '\n';
}

} // namespace

std::vector<std::string> HomeFramer::Feed(std::string_view chunk) {
    // The chunk counts as text that ends at its first zero byte.
    buffer_.append(chunk.substr(0, chunk.find('\0')));

    std::vector<std::string> frames;
    std::size_t start = 0;
    for (;;) {
        std::size_t mark = buffer_.find('=', start);
        if (mark == std::string::npos)
            break;
        std::string frame(buffer_, start, mark - start);
        frame += '=';
        frames.push_back(std::move(frame));
        // One frame may end in several "=" and line breaks; they all belong to it.
        std::size_t end = mark + 1;
        while (end < buffer_.size() && IsFrameTail(buffer_[end]))
            ++end;
        start = end;
    }
    buffer_.erase(0, start);

    if (buffer_.size() > kMaxUnframed) {
        dropped_ += buffer_.size();
        buffer_.clear();
    }
    return frames;
}

} // namespace corvid
