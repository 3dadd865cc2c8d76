#include "ui/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace corvid {

// FcInit keeps its result process-wide and is safe to call from any thread; the toolkit's own
// later call finds it done.
FontConfigWarmUp::FontConfigWarmUp() : thread_([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp() {
    Wait();
}

void FontConfigWarmUp::Wait() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace corvid
