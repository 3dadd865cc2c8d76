// FLAP frames of AIM's TOC protocol: reassembly of received frames and the frame encoder.
//
// Frame: "*", type (1 sign-on, 2 data), 16-bit sequence, 16-bit payload length (both
// big-endian), then the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

class FlapFramer {
  public:
    static constexpr std::size_t kHeaderSize = 6;
    // The longest payload of one received frame. TOC takes commands of at most 2048 bytes;
    // what it sends back (a stored configuration, a relayed message with its sender's name)
    // is that plus a short prefix, so twice as much leaves room to spare.
    static constexpr std::size_t kMaxPayload = 4096;
    static constexpr std::uint8_t kSignOnFrame = 1;
    static constexpr std::uint8_t kDataFrame = 2;
    static constexpr std::uint8_t kKeepAliveFrame = 5; // empty

    // Appends a received chunk and adds the text of every complete non-empty frame (the
    // payload up to its first zero byte, whatever the frame type) to `texts`; empty frames
    // are keep-alives and are consumed. A chunk may hold any number of frames: only the
    // frame still incomplete at its end is kept, and it is never more than one frame.
    // Returns false, with the buffer emptied, when a frame announces a payload longer than
    // kMaxPayload: the connection must then end. The frames complete before that one have
    // been added to `texts` all the same.
    bool Feed(std::string_view chunk, std::vector<std::string>& texts);

    std::size_t Pending() const { return buffer_.size(); }

    // The server's answer to "FLAPON" is a chunk that starts with a sign-on frame header.
    static bool IsSignOnChunk(std::string_view chunk);

    // One frame ready to send; empty when the payload does not fit a 16-bit length.
    static std::string Encode(std::uint8_t type, std::uint16_t sequence, std::string_view payload);

  private:
    std::string buffer_;
};

} // namespace corvid
