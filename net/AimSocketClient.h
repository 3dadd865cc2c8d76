// What the AIM connection tells its TOC client.
#pragma once

#include <string>

namespace corvid {

class AimSocketClient {
  public:
    virtual ~AimSocketClient() = default;
    // User-interface thread: a received chunk starts with a sign-on frame. Return true when
    // it is the answer to "FLAPON" (the client sends its sign-on now): the chunk is then
    // discarded. False lets it go through normal reassembly.
    virtual bool OnSignOnFrame() = 0;
    // User-interface thread: the text of one non-empty frame (up to its first zero byte).
    virtual void OnFlapData(const std::string& text) = 0;
    // User-interface thread: a frame announced more than one frame may hold. The connection
    // ends after this (the client closes it, or the reader reports it lost).
    virtual void OnIncomingTooBig() = 0;
    // Reader thread: the connection failed or dropped. Must not wait for the user-interface
    // thread (notify, never send), which may be waiting to close this connection.
    virtual void OnConnectionLost() = 0;
};

} // namespace corvid
