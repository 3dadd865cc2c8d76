#include "core/ItemKey.h"

#include "core/Text.h"

namespace corvid {

std::string KeyName(std::string_view name) { return ToLower(Trim(name)); }

std::string AimKeyName(std::string_view name) {
    std::string out;
    for (char c : ToLower(name))
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f')
            out += c;
    return out;
}

std::string MakeItemKey(ServiceKind service, std::string_view name) {
    std::string key = std::to_string(static_cast<int>(service));
    key += kKeySeparator;
    key += service == ServiceKind::Aim ? AimKeyName(name) : KeyName(name);
    return key;
}

std::string MakePlaceholderKey(std::string_view placeholderText, std::string_view groupName) {
    std::string key = KeyName(placeholderText);
    key += kKeySeparator;
    key += KeyName(groupName);
    return key;
}

} // namespace corvid
