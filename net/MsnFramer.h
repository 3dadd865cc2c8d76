// Cuts an MSN byte stream into command lines and "MSG" commands with their payload.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

struct MsnUnit {
    bool isMessage = false; // an "MSG" line, its CR LF and its payload
    std::string text;       // a command line without CR LF; cut at its first zero byte
};

class MsnFramer {
  public:
    // MSN payloads are a few kilobytes at most; a line that announces more is refused.
    static constexpr std::size_t kMaxPayload = 64 * 1024;
    // A line that has not ended after this many bytes is garbage and is dropped.
    static constexpr std::size_t kMaxLine = 64 * 1024;

    // Takes one received chunk (zero bytes included) and returns the complete units.
    std::vector<MsnUnit> Feed(std::string_view chunk);

    std::size_t Pending() const { return buffer_.size(); }
    // Lines dropped as malformed (empty, short or bad "MSG") and bytes dropped as overlong.
    std::size_t DroppedLines() const { return droppedLines_; }
    std::size_t DroppedBytes() const { return droppedBytes_; }

  private:
    std::string buffer_;
    std::size_t droppedLines_ = 0;
    std::size_t droppedBytes_ = 0;
};

} // namespace corvid
