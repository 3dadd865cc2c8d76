#include "net/DebugLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace corvid {

void DebugLog(std::string_view text) {
    static const bool enabled = std::getenv("CORVID_DEBUG") != nullptr;
    if (!enabled)
        return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace corvid
