// The local copy of the TOC configuration: "data/<screen name>.aim", the text of the last
// CONFIG received, byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvid {

class AimConfigFile {
  public:
    // screenName as typed at sign-in; the file is named after it as AIM compares names
    // (lower case, no blanks) and made safe.
    AimConfigFile(std::filesystem::path dataFolder, std::string_view screenName);

    const std::filesystem::path& Path() const { return path_; }
    // Where earlier versions kept it (the name lower-cased, blanks kept).
    const std::filesystem::path& OldPath() const { return oldPath_; }
    // Creates the data folder when missing; a failed write leaves the old file as it was.
    bool Save(const std::string& text) const;
    // The whole file; a missing or unreadable file gives the empty text. Without a file of
    // its own, one under the old name is read and moved to the new one.
    std::string Load() const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::filesystem::path oldPath_;
};

} // namespace corvid
