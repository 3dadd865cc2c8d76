#include "core/SchemeUrl.h"

#include "core/Text.h"

namespace corvid {

namespace {

std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return result;
}

} // namespace

std::optional<std::string> SchemeUrlName(std::string_view argument, std::string_view word) {
    const std::string prefix = ToLower(word) + ":";
    const std::string trimmed = Trim(argument);
    if (word.empty() || !ToLower(trimmed).starts_with(prefix))
        return std::nullopt;
    std::string_view rest = std::string_view(trimmed).substr(prefix.size());
    // The hierarchical form a browser may build: "//NAME", often with a closing "/".
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        if (rest.ends_with('/'))
            rest.remove_suffix(1);
    }
    const std::optional<std::string> name = PercentDecoded(rest);
    if (!name)
        return std::nullopt;
    return Trim(*name);
}

} // namespace corvid
