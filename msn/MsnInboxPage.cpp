#include "msn/MsnInboxPage.h"

#include "core/Text.h"
#include "msn/Md5Hex.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace corvid {

namespace {

constexpr char kPageName[] = "temp.htm";

bool IsHttpsAddress(std::string_view text) {
    return ToLower(text.substr(0, 8)) == "https://" && text.size() > 8;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if (!IsControl(c))
                out += c;
        }
    }
    return out;
}

std::optional<std::string> BuildMsnInboxPage(const MsnInboxPageValues& values) {
    if (!IsHttpsAddress(values.refreshAddress) || !IsHttpsAddress(values.postAddress))
        return std::nullopt;
    auto hidden = [](std::string_view name, std::string_view value) {
        return "   <input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
               HtmlEscape(value) + "\">\r\n";
    };
    std::string page = "<html>\r\n <head>\r\n  <noscript>\r\n"
                       "   <meta http-equiv=Refresh content=\"0; url=" +
                       HtmlEscape(values.refreshAddress) +
                       "\">\r\n  </noscript>\r\n </head>\r\n"
                       " <body onload=\"document.pform.submit();\">\r\n"
                       "  <form name=\"pform\" action=\"" +
                       HtmlEscape(values.postAddress) + "\" method=\"POST\">\r\n";
    page += hidden("mode", "ttl");
    page += hidden("login", values.mailName);
    page += hidden("username", values.mailAddress);
    page += hidden("sid", values.sid);
    page += hidden("kv", values.keyVersion);
    page += hidden("id", values.id);
    page += hidden("sl", values.sl);
    page += hidden("rru", values.rru);
    page += hidden("auth", values.auth);
    page += hidden("creds", values.creds);
    page += hidden("svc", "mail");
    page += hidden("js", "yes");
    page += "  </form>\r\n </body>\r\n</html>\r\n";
    return page;
}

std::string MsnInboxCreds(std::string_view passportAuth, std::string_view sl,
                          std::string_view password) {
    std::string text(passportAuth);
    text += sl;
    text += password;
    return Md5Hex(text);
}

std::filesystem::path MsnInboxPagePath(const std::filesystem::path& dataFolder) {
    return dataFolder / kPageName;
}

bool WriteMsnInboxPage(const std::filesystem::path& dataFolder, std::string_view page) {
    std::error_code error;
    if (!std::filesystem::is_directory(dataFolder, error)) {
        if (!std::filesystem::create_directories(dataFolder, error))
            return false;
        ::chmod(dataFolder.c_str(), 0700);
    }
    // A new file every time: an old page (or anything else of that name) goes first, and
    // O_EXCL with O_NOFOLLOW never writes through a link planted in its place.
    DeleteMsnInboxPage(dataFolder);
    const std::filesystem::path path = MsnInboxPagePath(dataFolder);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, page);
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return true;
    std::filesystem::remove(path, error);
    return false;
}

bool DeleteMsnInboxPage(const std::filesystem::path& dataFolder) {
    std::error_code error;
    const std::filesystem::path path = MsnInboxPagePath(dataFolder);
    std::filesystem::remove(path, error);
    return !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace corvid
