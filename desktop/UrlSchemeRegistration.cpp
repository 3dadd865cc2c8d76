/*
 * Registers the program as the handler of a URL scheme. It writes a hidden desktop entry into the
 * user's applications folder and adds that entry to the default applications in the user's
 * mimeapps.list. Before touching anything it searches for another handler of the type: every
 * mimeapps.list along the XDG config and data paths, the user's own entries, and each system
 * folder's mimeinfo.cache or its entries. If any other handler turns up, it backs off. Files are
 * replaced through a temporary file and a rename, and the entry is rewritten only when its text
 * differs.
 */
#include "desktop/UrlSchemeRegistration.h"

#include "core/Text.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace corvid {

namespace {

namespace fs = std::filesystem;

// A missing or unreadable file reads as empty text, which every caller treats as holding no
// values.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ";"-separated list of the key "<key>=" in the given groups of a desktop-style file.
std::vector<std::string> ListValues(const std::string& text, const std::vector<std::string>& groups,
                                    const std::string& key) {
    std::vector<std::string> values;
    bool inGroup = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Lines are trimmed first, so indented group headers and keys still match.
        line = Trim(line);
        // Each header resets inGroup, so only keys under a listed group count. With groups
        // {"Default Applications"}, a key under [Added Associations] is ignored.
        if (line.starts_with('[')) {
            inGroup = false;
            for (const std::string& group : groups)
                inGroup = inGroup || line == "[" + group + "]";
            continue;
        }
        const std::size_t equals = line.find('=');
        // The key is lowercased but the given key is not, so callers pass it in lowercase:
        // mimeType is built lowercased and "mimetype" is written that way.
        if (!inGroup || equals == std::string::npos || ToLower(Trim(line.substr(0, equals))) != key)
            continue;
        // "a.desktop; ;b.desktop" yields "a.desktop" and "b.desktop"; blank items are skipped.
        for (const std::string& value : SplitFields(line.substr(equals + 1), ";"))
            if (!Trim(value).empty())
                values.push_back(Trim(value));
    }
    return values;
}

// Whether an association file names a handler other than ours for the type.
bool NamesOtherHandler(const fs::path& file, const std::vector<std::string>& groups,
                       const std::string& mimeType, const std::string& ownId) {
    // Any id that differs from ours counts, whatever entry it names.
    for (const std::string& id : ListValues(ReadFile(file), groups, mimeType))
        if (id != ownId)
            return true;
    return false;
}

// Whether a folder of desktop entries holds one, not ours, that takes the type.
bool HoldsOtherHandler(const fs::path& folder, const std::string& mimeType,
                       const std::string& ownId) {
    std::error_code error;
    // skip_permission_denied and the error_code overloads end the walk quietly at the first error
    // instead of throwing, and a missing folder yields no entries.
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // directory_entry::is_regular_file follows symlinks, so a linked entry is read too.
        if (it->path().extension() != ".desktop" || !it->is_regular_file(ignored))
            continue;
        // The entry's id: its path below the folder, "/" turned into "-".
        const std::string id = ReplaceAll(it->path().lexically_relative(folder).string(), "/", "-");
        // Our own entry is skipped so that its MimeType line does not count against us;
        // "vendor/x.desktop" has the id "vendor-x.desktop".
        if (id == ownId)
            continue;
        for (const std::string& type :
             ListValues(ReadFile(it->path()), {"Desktop Entry"}, "mimetype"))
            if (ToLower(type) == mimeType)
                return true;
    }
    return false;
}

bool OtherHandlerExists(const XdgFolders& folders, const std::string& mimeType,
                        const std::string& ownId) {
    // Both groups count, so an added association for another program also makes us back off.
    const std::vector<std::string> associations = {"Default Applications", "Added Associations"};
    // The lists are searched in this order: user config, config dirs, user applications, then each
    // data dir's applications. The first other handler found ends the search.
    std::vector<fs::path> lists = {folders.MimeAppsList()};
    for (const fs::path& dir : folders.configDirs)
        lists.push_back(dir / "mimeapps.list");
    lists.push_back(folders.Applications() / "mimeapps.list");
    for (const fs::path& dir : folders.dataDirs)
        lists.push_back(dir / "applications" / "mimeapps.list");
    for (const fs::path& list : lists)
        if (!list.empty() && NamesOtherHandler(list, associations, mimeType, ownId))
            return true;

    // The user's own entries are read one by one; the system's through the cache that their
    // packages keep, or one by one where there is none.
    if (!folders.Applications().empty() &&
        HoldsOtherHandler(folders.Applications(), mimeType, ownId))
        return true;
    // Where a mimeinfo.cache exists, only it is read for that folder, not the entries beside it.
    for (const fs::path& dir : folders.dataDirs) {
        const fs::path applications = dir / "applications";
        const fs::path cache = applications / "mimeinfo.cache";
        std::error_code error;
        const bool other = fs::exists(cache, error)
                               ? NamesOtherHandler(cache, {"MIME Cache"}, mimeType, ownId)
                               : HoldsOtherHandler(applications, mimeType, ownId);
        if (other)
            return true;
    }
    return false;
}

bool WriteReplacing(const fs::path& file, const std::string& text) {
    // The temporary sits beside the file, so the rename stays on one filesystem and replaces the
    // file in one step. The process id in its name keeps two running copies from sharing one
    // temporary.
    const fs::path temporary = file.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed open or write makes flush fail, so nothing is renamed over the file.
        if (!out.flush())
            return false;
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    // When the rename fails, the temporary is removed so no stray file is left beside the target.
    if (error)
        fs::remove(temporary, error);
    return !error;
}

// Adds "<type>=<id>;" to the default applications of the user's mimeapps.list unless the
// type has an entry there; every other line stays as it was.
bool MakeDefault(const fs::path& list, const std::string& mimeType, const std::string& id) {
    const std::string text = ReadFile(list);
    // Any existing default, ours or another program's, is left alone and counts as success.
    if (!ListValues(text, {"Default Applications"}, mimeType).empty())
        return true;
    const std::string line = mimeType + "=" + id + ";\n";
    std::string updated;
    bool added = false;
    std::istringstream lines(text);
    for (std::string current; std::getline(lines, current);) {
        updated += current + "\n";
        // The line goes right after the first [Default Applications] header, so it lands in that
        // group whatever follows it.
        if (!added && Trim(current) == "[Default Applications]") {
            updated += line;
            added = true;
        }
    }
    // Without that group, one is appended, after a blank line unless the file was empty. Empty
    // text becomes "[Default
    // Applications]\nx-scheme-handler/corvid=corvid-url-handler.desktop;\n".
    if (!added)
        updated += (updated.empty() ? "" : "\n") + std::string("[Default Applications]\n") + line;
    std::error_code ignored;
    // The config folder may not exist for a new user; a failure to create it shows up as a failed
    // write.
    fs::create_directories(list.parent_path(), ignored);
    return WriteReplacing(list, updated);
}

} // namespace

bool IsUrlScheme(std::string_view word) {
    // Each character is cast to unsigned char because the ctype functions take only unsigned-char
    // values or EOF.
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0])))
        return false;
    for (const char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

std::string SchemeHandlerId(std::string_view word) {
    // Lowercasing makes "Corvid" and "corvid" name the same entry, matching the lowercased MIME
    // type.
    return ToLower(word) + "-url-handler.desktop";
}

SchemeRegistration RegisterUrlScheme(std::string_view word, const CShellLinkInfo& link,
                                     const XdgFolders& folders) {
    if (!IsUrlScheme(word))
        return SchemeRegistration::NotAScheme;
    // Without a data home or a config home there is nowhere to write, so this fails before any
    // search.
    if (folders.Applications().empty() || folders.MimeAppsList().empty())
        return SchemeRegistration::Failed;
    const std::string mimeType = "x-scheme-handler/" + ToLower(word);
    const std::string id = SchemeHandlerId(word);
    // This is checked before anything is written, so another program's handler is never
    // overridden. Our own earlier entry and association do not count as another handler.
    if (OtherHandlerExists(folders, mimeType, id))
        return SchemeRegistration::LeftToOther;

    CShellLinkInfo handler = link;
    // The field code %u has the desktop pass the URL as the argument.
    handler.arguments = "%u";
    handler.description = "URL:IM Protocol";
    handler.mimeType = mimeType;
    handler.hidden = true;
    const fs::path file = folders.Applications() / id;
    // Rewritten only when it changed, e.g. after the program moved.
    if (ReadFile(file) != CShellLink::EntryText(handler)) {
        std::error_code ignored;
        fs::create_directories(folders.Applications(), ignored);
        if (!CShellLink::Save(handler, file))
            return SchemeRegistration::Failed;
    }
    // MakeDefault runs even when the entry was already up to date, so a removed default
    // association is added back.
    return MakeDefault(folders.MimeAppsList(), mimeType, id) ? SchemeRegistration::Registered
                                                             : SchemeRegistration::Failed;
}

} // namespace corvid
