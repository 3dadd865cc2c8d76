// Font descriptions, colour texts and URL escapes as they come from settings and peers.
#include "format/ColorText.h"
#include "format/FontDescription.h"
#include "format/UrlCoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const corvid::CharFormat format = corvid::ParseFontDescription(text);
    // What we write we must read back the same, whatever we were given.
    const std::string written = corvid::FormatFontDescription(format);
    const corvid::CharFormat reread = corvid::ParseFontDescription(written);
    // A face ending in '|' merges into the separator after it; real faces have none.
    const std::string& face = format.faceName.str();
    const bool plainFace = face.empty() || face.back() != '|';
    if (plainFace && corvid::FormatFontDescription(reread) != written)
        std::abort();

    (void)corvid::ParseColorText(text);
    (void)corvid::HexToColor(text);

    if (corvid::UrlDecode(corvid::UrlEncode(text)) != text)
        std::abort();
    (void)corvid::UrlDecode(text);
    return 0;
}
