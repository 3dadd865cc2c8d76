#pragma once
// Cuts a connection's byte stream into lines: split at LF, strip CR, zero bytes and blanks at
// both ends. Empty lines are the client's keep-alive.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvidserver {

class LineCutter {
  public:
    explicit LineCutter(size_t maxLine) : maxLine_(maxLine) {}

    // Appends bytes and moves every complete line into `lines` (empty strings for keep-alives).
    // Returns false once a line grows past the limit; the connection should then be dropped.
    bool Feed(std::string_view bytes, std::vector<std::string>& lines);

    size_t Buffered() const { return buffer_.size(); }

  private:
    size_t maxLine_;
    std::string buffer_;
};

} // namespace corvidserver
