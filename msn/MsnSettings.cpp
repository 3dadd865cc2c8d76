#include "msn/MsnSettings.h"

#include "core/Text.h"

#include <cstdlib>

namespace corvid {

bool ApplyMsnSetting(MsnSettings& settings, std::string_view name, std::string_view value) {
    // These values go into command fields and addresses: one word of printable characters.
    const std::string text = Trim(value);
    const bool word = IsOneWord(text);
    if (text.empty() || (name != MsnSettings::kCaFileName && !word))
        return false;
    if (name == MsnSettings::kProductIdName)
        settings.productId = text;
    else if (name == MsnSettings::kProductKeyName)
        settings.productKey = text;
    else if (name == MsnSettings::kNexusName)
        settings.nexusHost = text;
    else if (name == MsnSettings::kCaFileName)
        settings.extraCaFile = text;
    else
        return false;
    return true;
}

void ApplyMsnEnvironment(MsnSettings& settings) {
    if (const char* nexus = std::getenv(MsnSettings::kNexusVariable))
        ApplyMsnSetting(settings, MsnSettings::kNexusName, nexus);
    if (const char* caFile = std::getenv(MsnSettings::kCaFileVariable))
        ApplyMsnSetting(settings, MsnSettings::kCaFileName, caFile);
}

} // namespace corvid
