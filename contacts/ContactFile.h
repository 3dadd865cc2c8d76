// The per-user contact file "data/<user>.cvd": where it lies, reading and writing it whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvid {

class ContactFile {
  public:
    explicit ContactFile(std::filesystem::path dataFolder) : dataFolder_(std::move(dataFolder)) {}

    // The home-service user whose file this is; lower-cased and trimmed.
    void SetUser(std::string_view homeUserName);
    const std::string& User() const { return user_; }
    // Empty while no user is set.
    std::filesystem::path Path() const;
    // Creates the data folder when it is missing.
    bool MakeDataFolder() const;
    // Writes the whole text; a failed write leaves the old file as it was.
    bool Save(const std::string& text) const;
    // The whole file; a missing or unreadable file gives the empty text.
    std::string Load() const;

  private:
    std::filesystem::path dataFolder_;
    std::string user_;
};

} // namespace corvid
