// Reads fontconfig's configuration and font caches on a thread of its own at start.
#pragma once

#include <thread>

namespace corvid {

// Fontconfig parses dozens of configuration files on first use, which would be when the main
// window first lays out text; begun before the application object, it overlaps the connection
// to the display, and Qt's own initialisation then finds it done. Does nothing where Qt does
// not use fontconfig. Waits for the thread when it goes.
class FontWarmUp {
  public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

  private:
    std::thread thread_;
};

} // namespace corvid
