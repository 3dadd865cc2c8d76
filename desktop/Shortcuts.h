// The two shortcuts of the Options dialog: on the desktop and among the programs started with
// the session. Each is a desktop entry named after the program's title.
#pragma once

#include "core/AppPaths.h"
#include "desktop/CShellLink.h"
#include "desktop/XdgFolders.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvid {

class CTextTable;

enum class ShortcutPlace { Startup, Desktop };

// The running program as a shortcut starts it: the executable (folder and name from the text
// table), its folder to start in, the window icon, the title as name and comment.
CShellLinkInfo ProgramLinkInfo(const CTextTable& texts, const AppPaths& paths);

// The folder of the place (empty when there is none) and the entry's file there: the title
// made into a file name, then ".desktop".
std::filesystem::path ShortcutFolder(ShortcutPlace place, const XdgFolders& folders);
std::filesystem::path ShortcutFile(ShortcutPlace place, const XdgFolders& folders,
                                   const std::string& title);

// Writes the shortcut (replacing one that is there) and gives the text-table slot of the
// message to show: "... Shortcut Created!" or "... Shortcut Failed!"; nullopt when the place
// has no folder at all.
std::optional<int> CreateShortcut(ShortcutPlace place, const CShellLinkInfo& link,
                                  const XdgFolders& folders);
// Removes the shortcut: the slot of "... Shortcut Deleted!", or nullopt when there was none
// to remove.
std::optional<int> DeleteShortcut(ShortcutPlace place, const std::string& title,
                                  const XdgFolders& folders);

} // namespace corvid
