/*
 * Builds the program's shortcut description and writes or removes it as a .desktop file in the
 * desktop or autostart folder. Each call returns the text-table slot of the message to show.
 * ShortcutFile is the one place where both creation and deletion derive the file name, so a
 * shortcut written under a title is found again under the same title. Throughout, an empty path
 * stands for a place that has no folder.
 */
#include "desktop/Shortcuts.h"

#include "core/CTextTable.h"
#include "core/SafeFileName.h"

#include <fstream>
#include <system_error>

namespace corvid {

namespace {

// Text-table slots of the result messages, one created/failed pair per place and one deleted slot
// each.
constexpr int kDesktopCreated = 113;
constexpr int kDesktopFailed = 114;
constexpr int kStartupCreated = 115;
constexpr int kStartupFailed = 116;
constexpr int kDesktopDeleted = 117;
constexpr int kStartupDeleted = 118;

} // namespace

CShellLinkInfo ProgramLinkInfo(const CTextTable& texts, const AppPaths& paths) {
    CShellLinkInfo link;
    // The target is built from the program folder and executable name held in the text table, not
    // from the running process.
    link.targetPath = std::filesystem::path(texts.ProgramFolder()) / texts.ExecutableName();
    link.workingDirectory = texts.ProgramFolder();
    link.iconLocation = paths.assetRoot / "images" / "icons" / "im_form.ico";
    link.name = texts.Title();
    link.description = texts.Title();
    return link;
}

std::filesystem::path ShortcutFolder(ShortcutPlace place, const XdgFolders& folders) {
    // For the desktop this may run xdg-user-dir, within its default two-second limit, on every
    // call.
    return place == ShortcutPlace::Startup ? folders.Autostart() : DesktopFolder(folders);
}

std::filesystem::path ShortcutFile(ShortcutPlace place, const XdgFolders& folders,
                                   const std::string& title) {
    const std::filesystem::path folder = ShortcutFolder(place, folders);
    // The title comes from the branding: it names one file in the folder, nothing more.
    return folder.empty() ? folder : folder / (SafeFileName(title) + ".desktop");
}

std::optional<int> CreateShortcut(ShortcutPlace place, const CShellLinkInfo& link,
                                  const XdgFolders& folders) {
    // The file is named from link.name, while DeleteShortcut takes a separate title; the two reach
    // the same file only when that title equals link.name.
    const std::filesystem::path file = ShortcutFile(place, folders, link.name);
    // No folder, for example no home and no XDG_CONFIG_HOME, gives nullopt, so no message slot is
    // returned.
    if (file.empty())
        return std::nullopt;
    const bool startup = place == ShortcutPlace::Startup;
    // The session's start-up folder may not exist yet; a missing desktop is not made up.
    std::error_code ignored;
    if (startup)
        std::filesystem::create_directories(file.parent_path(), ignored);
    const bool saved = CShellLink::Save(link, file);
    if (startup)
        return saved ? kStartupCreated : kStartupFailed;
    return saved ? kDesktopCreated : kDesktopFailed;
}

std::optional<int> DeleteShortcut(ShortcutPlace place, const std::string& title,
                                  const XdgFolders& folders) {
    const std::filesystem::path file = ShortcutFile(place, folders, title);
    // Opening the file for reading tests that it exists; a missing shortcut gives nullopt rather
    // than a Deleted message.
    if (file.empty() || !std::ifstream(file).is_open())
        return std::nullopt;
    std::error_code error;
    // remove gives false both when the file has meanwhile gone and on an error; each case gives
    // nullopt.
    if (!std::filesystem::remove(file, error))
        return std::nullopt;
    return place == ShortcutPlace::Startup ? kStartupDeleted : kDesktopDeleted;
}

} // namespace corvid
