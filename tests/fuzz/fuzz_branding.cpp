// Branding resources, as raw bytes and as enciphered texts of our own making.
#include "core/Branding.h"
#include "core/CStreamCipher.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    corvid::CTextTable table;
    (void)corvid::ApplyBranding(table, bytes);
    (void)corvid::BrandingWord(bytes);

    // The input as plain branding text, so that lines and separators are reached directly.
    const std::string enciphered =
        corvid::CStreamCipher::TransformedText(corvid::kBrandingKey, bytes);
    corvid::CTextTable branded;
    (void)corvid::ApplyBranding(branded, enciphered);
    (void)corvid::BrandingWord(enciphered);
    return 0;
}
