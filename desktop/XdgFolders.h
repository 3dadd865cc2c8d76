// The user's freedesktop base folders, from HOME and the XDG_* variables with their defaults.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

namespace corvid {

struct XdgFolders {
    std::filesystem::path home;                  // empty when the user has none
    std::filesystem::path dataHome;              // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path configHome;            // $XDG_CONFIG_HOME, else ~/.config
    std::vector<std::filesystem::path> dataDirs; // $XDG_DATA_DIRS, else /usr/local/share:/usr/share
    std::vector<std::filesystem::path> configDirs; // $XDG_CONFIG_DIRS, else /etc/xdg

    // A variable holding a relative path counts as unset, as the base-directory rules say.
    static XdgFolders FromEnvironment();

    std::filesystem::path Autostart() const;    // programs started with the session
    std::filesystem::path Applications() const; // the user's own desktop entries
    std::filesystem::path MimeAppsList() const; // the user's default applications
};

// The user's desktop folder: what "xdg-user-dir DESKTOP" answers when that program exists and
// answers an absolute path within the limit, else ~/Desktop; empty without a home folder.
std::filesystem::path DesktopFolder(const XdgFolders& folders,
                                    std::chrono::milliseconds limit = std::chrono::seconds(2));

} // namespace corvid
