// The program as the handler of its URL scheme ("corvid:NAME"): a desktop entry taking
// x-scheme-handler/<word>, made the default handler only while the scheme has none.
#pragma once

#include "desktop/CShellLink.h"
#include "desktop/XdgFolders.h"

#include <string>
#include <string_view>

namespace corvid {

enum class SchemeRegistration {
    Registered,  // our entry is written and the default for the scheme
    LeftToOther, // another program handles the scheme: nothing was touched
    NotAScheme,  // the word cannot be a URL scheme
    Failed,      // a file could not be written
};

// A URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool IsUrlScheme(std::string_view word);
// The file name of our handler entry for the scheme, e.g. "corvid-url-handler.desktop".
std::string SchemeHandlerId(std::string_view word);

// Run at each start. A handler entry or default association of any other program for the
// scheme, in the user's or the system's folders, leaves everything as it is. Otherwise our
// entry (program: link.targetPath, called with the URL) is written or brought up to date, and
// named the default in the user's mimeapps.list unless it is already.
SchemeRegistration RegisterUrlScheme(std::string_view word, const CShellLinkInfo& link,
                                     const XdgFolders& folders);

} // namespace corvid
