/*
 * Resolves the user's XDG base folders from the environment. It falls back to paths under the home
 * folder and to the standard system lists, and derives the autostart, applications and
 * mimeapps.list locations from these. An empty path marks a folder that could not be found. Each
 * derived location stays empty in that case, so callers can test for it instead of writing
 * relative to the current directory.
 */
#include "desktop/XdgFolders.h"

#include "core/Text.h"
#include "desktop/ProgramOutput.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace corvid {

namespace {

std::filesystem::path AbsoluteVariable(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    // Unset, empty or relative values take the fallback, so XDG_CONFIG_HOME=cfg gives
    // home/.config.
    if (!value || *value != '/')
        return fallback;
    return value;
}

std::vector<std::filesystem::path> FolderList(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::vector<std::filesystem::path> folders;
    // An unset or empty variable uses the fallback list, and relative items are dropped: "/a:b:/c"
    // gives /a and /c.
    for (const std::string& item : SplitFields(value && *value ? value : fallback, ":"))
        if (item.starts_with('/'))
            folders.emplace_back(item);
    return folders;
}

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    // Without HOME: the home folder of the account.
    const passwd* account = ::getpwuid(::getuid());
    // An account without an absolute home folder gives an empty path, which marks the user as
    // having no home.
    return account && account->pw_dir && *account->pw_dir == '/' ? account->pw_dir : "";
}

} // namespace

XdgFolders XdgFolders::FromEnvironment() {
    XdgFolders folders;
    folders.home = HomeFolder();
    // Without a home, unset XDG homes stay empty rather than becoming relative paths such as
    // .local/share.
    const bool homeless = folders.home.empty();
    folders.dataHome = AbsoluteVariable(
        "XDG_DATA_HOME", homeless ? std::filesystem::path() : folders.home / ".local" / "share");
    folders.configHome = AbsoluteVariable("XDG_CONFIG_HOME", homeless ? std::filesystem::path()
                                                                      : folders.home / ".config");
    folders.dataDirs = FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    folders.configDirs = FolderList("XDG_CONFIG_DIRS", "/etc/xdg");
    return folders;
}

std::filesystem::path XdgFolders::Autostart() const {
    // Empty stays empty; joining onto an empty path would give the relative path "autostart".
    return configHome.empty() ? configHome : configHome / "autostart";
}

std::filesystem::path XdgFolders::Applications() const {
    return dataHome.empty() ? dataHome : dataHome / "applications";
}

std::filesystem::path XdgFolders::MimeAppsList() const {
    return configHome.empty() ? configHome : configHome / "mimeapps.list";
}

std::filesystem::path DesktopFolder(const XdgFolders& folders, std::chrono::milliseconds limit) {
    if (folders.home.empty())
        return {};
    // Only the first line of the answer is used, and it must be absolute. A missing program, a
    // failure or a timeout falls back to ~/Desktop.
    if (std::optional<std::string> answer = ProgramOutput("xdg-user-dir", {"DESKTOP"}, limit)) {
        const std::string line = Trim(answer->substr(0, answer->find('\n')));
        if (line.starts_with('/'))
            return line;
    }
    return folders.home / "Desktop";
}

} // namespace corvid
