// A shortcut to a program as a freedesktop desktop entry (a ".desktop" file): what it starts,
// its name, icon and start-in folder, and for a URL handler the scheme it takes.
#pragma once

#include <filesystem>
#include <string>

namespace corvid {

struct CShellLinkInfo {
    std::filesystem::path targetPath;       // the program; quoted in Exec
    std::string arguments;                  // appended to Exec as written, e.g. the code "%u"
    std::string name;                       // what the desktop shows
    std::string description;                // the comment
    std::filesystem::path iconLocation;     // an image file
    std::filesystem::path workingDirectory; // the start-in folder
    std::string mimeType;                   // e.g. "x-scheme-handler/corvid"; empty for none
    bool hidden = false;                    // kept out of menus (a handler, not a launcher)
};

class CShellLink {
  public:
    static std::string EntryText(const CShellLinkInfo& info);
    // Writes the entry, replacing a file of that name. A failing step is traced and gives
    // false; nothing half-written is left behind.
    static bool Save(const CShellLinkInfo& info, const std::filesystem::path& file);
};

} // namespace corvid
