#include "contacts/CSettingsStore.h"

#include "core/CStreamCipher.h"
#include "core/Text.h"
#include "format/FontDescription.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {

namespace {

constexpr std::string_view kSection = "[CORVID3]";
constexpr const char* kCredentialNames[] = {"unw", "pww", "una", "pwa", "unm", "pwm"};

// Values are single lines: escape the backslash and line ends.
std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Enciphered bytes may be anything but zero: hex keeps them intact in a text file.
std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string FromHex(std::string_view hex) {
    const auto digit = HexDigitValue;
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = digit(hex[i]);
        int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return {};
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

bool Flag(const std::map<std::string, std::string>& values, const std::string& name) {
    auto it = values.find(name);
    return it == values.end() || DecimalValue(it->second) != 0;
}

} // namespace

CSettingsStore::CSettingsStore(std::filesystem::path file, std::string credentialKey)
    : file_(std::move(file)), credentialKey_(std::move(credentialKey)) {}

CSettingsStore::Values CSettingsStore::Read() const {
    Values values;
    ReadInto(values);
    return values;
}

bool CSettingsStore::ReadInto(Values& values) const {
    struct stat info {};
    if (::lstat(file_.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR; // no file yet: nothing to keep
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inSection = line == kSection;
            continue;
        }
        auto equals = line.find('=');
        if (inSection && equals != std::string::npos)
            values[line.substr(0, equals)] = Unescape(line.substr(equals + 1));
    }
    return !in.bad();
}

bool CSettingsStore::Write(const Values& values) const {
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    std::ostringstream text;
    text << kSection << "\n";
    for (const auto& [name, value] : values)
        text << name << "=" << Escape(value) << "\n";
    const std::string content = text.str();

    // Written whole to a file of the owner's only, then moved over the old one.
    const std::filesystem::path temporary = file_.string() + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ok = ::close(fd) == 0 && ok;
    if (ok)
        std::filesystem::rename(temporary, file_, error);
    if (!ok || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

bool CSettingsStore::Update(const Values& changes, const std::vector<std::string>& removals) {
    Values values;
    if (!ReadInto(values)) {
        // Writing now would replace every value we could not read with nothing.
        std::cerr << "corvid: the settings file " << file_.string()
                  << " cannot be read; it is kept as it is and nothing was saved\n";
        return false;
    }
    for (const auto& [name, value] : changes)
        values[name] = value;
    for (const std::string& name : removals)
        values.erase(name);
    return Write(values);
}

Settings CSettingsStore::LoadSettings(const CTextTable& texts) const {
    Values values = Read();
    Settings settings;
    auto font = values.find("chatfont");
    settings.chatFont =
        font == values.end() ? texts.ChatFont() : ParseFontDescription(font->second);
    settings.autoStartup = Flag(values, "autostartup");
    settings.beepOnline = Flag(values, "beeponline");
    settings.beepMessage = Flag(values, "beepmessage");
    settings.autoReconnect = Flag(values, "reconnect");
    auto away = values.find("aimaway");
    settings.aimAway = away == values.end() ? texts.Text(102) : away->second;
    auto text = [&](const char* name) {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    };
    settings.homeServer = text("homeserver");
    settings.aimServer = text("aimserver");
    settings.msnServer = text("msnserver");
    settings.aimRoast = text("aimroast");
    settings.aimAuthHost = text("aimauthhost");
    settings.aimAuthPort = text("aimauthport");
    settings.msnQryId = text("msnqryid");
    settings.msnQryKey = text("msnqrykey");
    settings.msnNexus = text("msnnexus");
    settings.msnCaFile = text("msncafile");
    return settings;
}

bool CSettingsStore::SaveSettings(const Settings& settings) {
    Values changes{{"chatfont", FormatFontDescription(settings.chatFont)},
                   {"autostartup", settings.autoStartup ? "1" : "0"},
                   {"beeponline", settings.beepOnline ? "1" : "0"},
                   {"beepmessage", settings.beepMessage ? "1" : "0"},
                   {"reconnect", settings.autoReconnect ? "1" : "0"},
                   {"aimaway", settings.aimAway}};
    // Server values are kept only while set: an empty one (the built-in default) leaves the
    // file, so that a later default applies.
    const std::pair<const char*, const std::string*> optional[] = {
        {"homeserver", &settings.homeServer},   {"aimserver", &settings.aimServer},
        {"msnserver", &settings.msnServer},     {"aimroast", &settings.aimRoast},
        {"aimauthhost", &settings.aimAuthHost}, {"aimauthport", &settings.aimAuthPort},
        {"msnqryid", &settings.msnQryId},       {"msnqrykey", &settings.msnQryKey},
        {"msnnexus", &settings.msnNexus},       {"msncafile", &settings.msnCaFile}};
    std::vector<std::string> removals;
    for (const auto& [name, value] : optional) {
        if (value->empty())
            removals.push_back(name);
        else
            changes[name] = *value;
    }
    return Update(changes, removals);
}

SavedCredentials CSettingsStore::LoadCredentials() const {
    Values values = Read();
    SavedCredentials out;
    std::string* fields[] = {&out.homeUser,    &out.homePassword, &out.aimUser,
                             &out.aimPassword, &out.msnUser,      &out.msnPassword};
    for (std::size_t i = 0; i < 6; ++i) {
        auto it = values.find(kCredentialNames[i]);
        if (it != values.end())
            *fields[i] = CStreamCipher::TransformedText(credentialKey_, FromHex(it->second));
    }
    return out;
}

bool CSettingsStore::SaveCredentials(const SavedCredentials& credentials, bool remember) {
    const std::string* fields[] = {&credentials.homeUser, &credentials.homePassword,
                                   &credentials.aimUser,  &credentials.aimPassword,
                                   &credentials.msnUser,  &credentials.msnPassword};
    Values changes;
    for (std::size_t i = 0; i < 6; ++i)
        changes[kCredentialNames[i]] =
            remember ? ToHex(CStreamCipher::TransformedText(credentialKey_, *fields[i])) : "";
    return Update(changes);
}

} // namespace corvid
