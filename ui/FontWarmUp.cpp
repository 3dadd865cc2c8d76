#include "ui/FontWarmUp.h"

#include <dlfcn.h>

namespace corvid {

FontWarmUp::FontWarmUp() {
    // Only the copy that Qt's GUI library already loaded: no library comes in for this.
    void* fontconfig = ::dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!fontconfig)
        return;
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(::dlsym(fontconfig, "FcInit"));
    ::dlclose(fontconfig); // drops our reference only; Qt's keeps it loaded
    if (init)
        thread_ = std::thread(init);
}

FontWarmUp::~FontWarmUp() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace corvid
