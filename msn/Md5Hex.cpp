#include "msn/Md5Hex.h"

#include <dlfcn.h>
#include <openssl/evp.h>

namespace corvid {

namespace {

// libcrypto is opened on the first digest rather than linked: only an MSN sign-in needs it, and
// mapped at start it would cost every start its relocations and pages.
struct Crypto {
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_md5) md5 = nullptr;

    Crypto() {
        void* library = dlopen(CORVID_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        digest = reinterpret_cast<decltype(digest)>(dlsym(library, "EVP_Digest"));
        md5 = reinterpret_cast<decltype(md5)>(dlsym(library, "EVP_md5"));
    }
};

const Crypto& LoadedCrypto() {
    static const Crypto crypto; // kept open for the life of the program
    return crypto;
}

} // namespace

std::string Md5Hex(std::string_view bytes) {
    const Crypto& crypto = LoadedCrypto();
    if (!crypto.digest || !crypto.md5)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto.digest(bytes.data(), bytes.size(), digest, &length, crypto.md5(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xF]);
    }
    return out;
}

} // namespace corvid
