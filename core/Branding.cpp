#include "core/Branding.h"

#include "core/CStreamCipher.h"
#include "core/Text.h"

#include <vector>

namespace corvid {

namespace {

struct BrandingLine {
    int slot;
    std::string value;
};

// Deciphers and splits the text; empty when it has fewer than two lines.
std::vector<BrandingLine> ReadBranding(std::string_view enciphered) {
    // The resource is zero-terminated text; enciphered text never holds a 0 byte.
    std::string text(enciphered.substr(0, enciphered.find('\0')));
    CStreamCipher::TransformText(kBrandingKey, text);
    const std::vector<std::string> lines = SplitFields(text, kBrandingLineSeparator);
    std::vector<BrandingLine> result;
    if (lines.size() < 2)
        return result;
    for (const std::string& line : lines) {
        const std::vector<std::string> parts = SplitFields(line, kBrandingValueSeparator);
        if (parts.empty())
            continue;
        const long long slot = DecimalValue(parts[0]);
        if (slot < CTextTable::kFirstSlot || slot > CTextTable::kLastSlot)
            continue;
        result.push_back({static_cast<int>(slot), parts.size() > 1 ? parts[1] : std::string()});
    }
    return result;
}

} // namespace

int ApplyBranding(CTextTable& table, std::string_view enciphered) {
    int applied = 0;
    for (const BrandingLine& line : ReadBranding(enciphered))
        if (table.Assign(line.slot, line.value))
            ++applied;
    return applied;
}

std::string BrandingWord(std::string_view enciphered) {
    for (const BrandingLine& line : ReadBranding(enciphered))
        if (line.slot == 227)
            return line.value.empty() ? std::string(kDefaultProductWord) : line.value;
    return std::string(kDefaultProductWord);
}

} // namespace corvid
