// The three-register stream cipher of the branding resource and the remembered credentials.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvid {

class CStreamCipher {
  public:
    // Keyed with the built-in default key.
    CStreamCipher();

    // Only the first 12 bytes count; a shorter key is repeated, an empty one replaced by the
    // built-in default key.
    void SetKey(std::string_view key);

    // The same operation enciphers and deciphers; the state runs on from byte to byte.
    // A byte is never turned into 0, and 0 stays 0, so every byte value round-trips.
    std::uint8_t Transform(std::uint8_t byte);

    // Keys a fresh cipher and transforms every byte of the text in place.
    static void TransformText(std::string_view key, std::string& text);
    static std::string TransformedText(std::string_view key, std::string_view text);

  private:
    std::uint32_t a_;
    std::uint32_t b_;
    std::uint32_t c_;
};

} // namespace corvid
