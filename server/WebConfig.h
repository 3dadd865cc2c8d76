#pragma once
// The web side of corvid-server: where it listens and which banners it rotates.

#include <cstdint>
#include <string>

namespace corvidserver {

struct WebConfig {
    bool enabled = true;
    // Given on the command line: then a port that cannot be bound stops the server. The
    // default address is only tried, so that a second server on this machine still starts.
    bool addressGiven = false;
    // The client's built-in site address is http://127.0.0.1:8080, so its menus and banner
    // reach this out of the box.
    std::string host = "127.0.0.1";
    uint16_t port = 8080;
    // Pictures (.gif .jpg .jpeg .png .bmp) shown in turn; empty: "banners" beside the program.
    std::string bannersDir;
    // Bounds of one connection.
    int readTimeoutSeconds = 5;
    int writeTimeoutSeconds = 5;
    int threads = 8;
};

} // namespace corvidserver
