/*
 * Escapes desktop-entry values and quotes single Exec words. A caller quotes each Exec word first
 * and then escapes the whole Exec line, so a backslash added by quoting is doubled again by
 * EscapeEntryValue.
 */
#include "desktop/DesktopEntryText.h"

namespace corvid {

std::string EscapeEntryValue(std::string_view value) {
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\r':
            result += "\\r";
            break;
        case ' ':
            // Only a blank at index 0 becomes "\s": " a b" gives "\sa b". Inner blanks survive the
            // readers' trimming, so they stay as they are.
            result += i == 0 ? "\\s" : " ";
            break; // readers trim blanks after "="
        default:
            result += c;
        }
    }
    return result;
}

std::string QuoteExecArgument(std::string_view argument) {
    std::string result = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            result += '\\';
        result += c;
        // Doubling turns "50%" into "50%%", which the desktop reads back as a literal percent
        // sign, not as a field code such as %u.
        if (c == '%')
            result += '%';
    }
    return result + "\"";
}

} // namespace corvid
