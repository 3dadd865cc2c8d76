#include "PasswordHasher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace corvidserver {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Bounds what a forged or damaged record can make Verify spend.
constexpr int kMaxIterations = 10'000'000;

std::string Hex(const unsigned char* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

std::optional<std::vector<unsigned char>> Unhex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (ec != std::errc() || end != text.data() + i + 2) {
            return std::nullopt;
        }
        out.push_back(static_cast<unsigned char>(value));
    }
    return out;
}

bool Derive(std::string_view password, const unsigned char* salt, size_t saltSize, int iterations,
            unsigned char* out, size_t outSize) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltSize), iterations, EVP_sha256(),
                             static_cast<int>(outSize), out) == 1;
}

} // namespace

std::string PasswordHasher::Hash(std::string_view password) const {
    std::array<unsigned char, kSaltBytes> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        return {};
    }
    std::array<unsigned char, kHashBytes> hash{};
    if (!Derive(password, salt.data(), salt.size(), iterations_, hash.data(), hash.size())) {
        return {};
    }
    return std::string(kScheme) + "$" + std::to_string(iterations_) + "$" +
           Hex(salt.data(), salt.size()) + "$" + Hex(hash.data(), hash.size());
}

bool PasswordHasher::Verify(std::string_view password, std::string_view stored) {
    std::array<std::string_view, 4> parts;
    for (size_t i = 0; i < parts.size(); ++i) {
        size_t dollar = stored.find('$');
        if ((dollar == std::string_view::npos) != (i == parts.size() - 1)) {
            return false;
        }
        parts[i] = stored.substr(0, dollar);
        stored.remove_prefix(dollar == std::string_view::npos ? stored.size() : dollar + 1);
    }
    int iterations = 0;
    auto [end, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    if (parts[0] != kScheme || ec != std::errc() || end != parts[1].data() + parts[1].size() ||
        iterations < 1 || iterations > kMaxIterations) {
        return false;
    }
    auto salt = Unhex(parts[2]);
    auto expected = Unhex(parts[3]);
    if (!salt || !expected || salt->empty() || expected->size() != kHashBytes) {
        return false;
    }
    std::array<unsigned char, kHashBytes> hash{};
    if (!Derive(password, salt->data(), salt->size(), iterations, hash.data(), hash.size())) {
        return false;
    }
    return CRYPTO_memcmp(hash.data(), expected->data(), kHashBytes) == 0;
}

} // namespace corvidserver
