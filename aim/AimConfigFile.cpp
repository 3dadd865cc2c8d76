#include "aim/AimConfigFile.h"

#include "core/ItemKey.h"
#include "core/SafeFileName.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace corvid {

AimConfigFile::AimConfigFile(std::filesystem::path dataFolder, std::string_view screenName)
    : folder_(std::move(dataFolder)),
      path_(folder_ / (SafeFileName(AimKeyName(screenName)) + ".aim")),
      oldPath_(folder_ / (SafeFileName(KeyName(screenName)) + ".aim")) {}

bool AimConfigFile::Save(const std::string& text) const {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (!std::filesystem::is_directory(folder_, error))
        return false;
    // Written beside the file and renamed over it, so that a failed write keeps the old one.
    std::filesystem::path temporary = path_;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, path_, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

namespace {
bool ReadWhole(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
} // namespace

std::string AimConfigFile::Load() const {
    std::string text;
    if (ReadWhole(path_, text))
        return text;
    std::error_code error;
    if (oldPath_ == path_ || !std::filesystem::is_regular_file(oldPath_, error) ||
        !ReadWhole(oldPath_, text))
        return {};
    // Read under the old name once: from now on it is the file of its own name.
    if (Save(text))
        std::filesystem::remove(oldPath_, error);
    return text;
}

} // namespace corvid
