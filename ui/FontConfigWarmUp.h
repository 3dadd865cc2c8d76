#pragma once
// The first text the toolkit lays out makes fontconfig read its configuration files and font
// cache: several milliseconds of parsing that the first window would wait for. Begun first thing
// in main, another core does it while the toolkit loads its plugins and connects to the display.

#include <thread>

namespace corvid {

class FontConfigWarmUp {
  public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    // Returns once fontconfig is ready, so that the toolkit never reads it a second time.
    void Wait();

  private:
    std::thread thread_;
};

} // namespace corvid
