#include "ui/PluginLibrary.h"

#include "net/DebugLog.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace corvid {

void* PluginEntry(const char* fileName, const char* entry) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return nullptr;
    const std::string path = (program.parent_path() / fileName).string();
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        DebugLog(std::string("corvid: no plugin: ") + ::dlerror() + "\n");
        return nullptr;
    }
    return ::dlsym(library, entry);
}

} // namespace corvid
