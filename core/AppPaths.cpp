#include "core/AppPaths.h"

#include <cstdlib>
#include <fstream>
#include <sys/statvfs.h>

namespace corvid {

namespace {
std::filesystem::path FromEnv(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::filesystem::path(value) : fallback;
}
} // namespace

AppPaths AppPaths::Resolve(const std::filesystem::path& executableDir) {
    if (const char* home = std::getenv("CORVID_HOME"); home && *home)
        return {home, home, home};
    const std::filesystem::path userHome = FromEnv("HOME", "/tmp");
    AppPaths paths;
    paths.assetRoot = std::filesystem::exists(executableDir / "images")
                          ? executableDir
                          : executableDir.parent_path() / "share" / "corvid";
    paths.dataRoot = FromEnv("XDG_DATA_HOME", userHome / ".local" / "share") / "corvid";
    paths.settingsDir = FromEnv("XDG_CONFIG_HOME", userHome / ".config") / "corvid";
    return paths;
}

bool HoldsPictures(const std::filesystem::path& root) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root / "images", error))
        if (entry.path().filename() != "banner")
            return true;
    return false;
}

std::string MachineNumber(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) == 0 && info.f_fsid != 0)
        return std::to_string(static_cast<unsigned long long>(info.f_fsid));
    std::ifstream file("/etc/machine-id");
    std::string id;
    std::getline(file, id);
    // FNV-1a: any stable number will do.
    unsigned long long hash = 14695981039346656037ULL;
    for (unsigned char c : id) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return std::to_string(hash % 4294967296ULL);
}

} // namespace corvid
