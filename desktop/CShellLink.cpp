#include "desktop/CShellLink.h"

#include "desktop/DesktopEntryText.h"
#include "net/DebugLog.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace corvid {

namespace {

bool Failed(const char* call, int error) {
    char line[160];
    std::snprintf(line, sizeof line, "CShellLink::Save, Failed in call to %s, errno was %d\n", call,
                  error);
    DebugLog(line);
    return false;
}

} // namespace

std::string CShellLink::EntryText(const CShellLinkInfo& info) {
    std::string exec = QuoteExecArgument(info.targetPath.string());
    // GLib looks for the program of Exec before it turns "%%" back into "%", and skips an
    // entry whose program it cannot find: a path holding "%" is started through env.
    if (info.targetPath.string().find('%') != std::string::npos)
        exec = "env " + exec;
    if (!info.arguments.empty())
        exec += " " + info.arguments;
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeEntryValue(info.name) + "\n";
    if (!info.description.empty())
        text += "Comment=" + EscapeEntryValue(info.description) + "\n";
    text += "Exec=" + EscapeEntryValue(exec) + "\n";
    if (!info.workingDirectory.empty())
        text += "Path=" + EscapeEntryValue(info.workingDirectory.string()) + "\n";
    if (!info.iconLocation.empty())
        text += "Icon=" + EscapeEntryValue(info.iconLocation.string()) + "\n";
    if (!info.mimeType.empty())
        text += "MimeType=" + EscapeEntryValue(info.mimeType) + ";\n";
    if (info.hidden)
        text += "NoDisplay=true\n";
    text += "Terminal=false\n";
    return text;
}

bool CShellLink::Save(const CShellLinkInfo& info, const std::filesystem::path& file) {
    const std::string text = EntryText(info);
    // Written beside the file and renamed over it: a reader sees the old entry or the new.
    const std::string temporary = file.string() + ".tmp-" + std::to_string(::getpid());
    // Executable: file managers start a launcher on the desktop only when it is.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0)
        return Failed("open", errno);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return Failed("write", error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Failed("close", error);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Failed("rename", error);
    }
    return true;
}

} // namespace corvid
