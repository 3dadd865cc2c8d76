// Where the program finds its files: read-only assets, writable data, settings.
#pragma once

#include <filesystem>
#include <string>

namespace corvid {

struct AppPaths {
    std::filesystem::path assetRoot;   // images/, sounds/, terms/, addins/
    std::filesystem::path dataRoot;    // data/ (contact files), images/banner/
    std::filesystem::path settingsDir; // the settings file

    std::filesystem::path DataFolder() const { return dataRoot / "data"; }
    std::filesystem::path SettingsFile() const { return settingsDir / "corvid.conf"; }

    // CORVID_HOME, when set, is all three (the portable layout). Otherwise assets are beside
    // the executable when it has images/ there, else <prefix>/share/corvid; data lives in
    // $XDG_DATA_HOME/corvid and settings in $XDG_CONFIG_HOME/corvid.
    static AppPaths Resolve(const std::filesystem::path& executableDir);
};

// Whether the folder holds the program's pictures: anything under images/ but the banner
// folder, which the program writes there itself.
bool HoldsPictures(const std::filesystem::path& root);

// A stable per-machine number in decimal: the file-system id of the folder, else one derived
// from /etc/machine-id. Keys the remembered credentials.
std::string MachineNumber(const std::filesystem::path& folder);

} // namespace corvid
