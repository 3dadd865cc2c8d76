#include "core/CStreamCipher.h"

#include <array>

namespace corvid {

namespace {

constexpr std::size_t kKeyLength = 12;

constexpr std::uint32_t kInitialA = 0x44830FAC;
constexpr std::uint32_t kInitialB = 0x6502CDC6;
constexpr std::uint32_t kInitialC = 0xDEC84197;

constexpr std::uint32_t kFeedbackA = 0x73659223;
constexpr std::uint32_t kFeedbackB = 0x55257746;
constexpr std::uint32_t kFeedbackC = 0x61526687;

constexpr std::uint32_t kClearA = 0x7FFFFFFF;
constexpr std::uint32_t kClearB = 0x3FFFFFFF;
constexpr std::uint32_t kClearC = 0x0FFFFFFF;
constexpr std::uint32_t kSetA = 0x80000000;
constexpr std::uint32_t kSetB = 0xC0000000;
constexpr std::uint32_t kSetC = 0xF0000000;

// Used only when a caller passes an empty key.
constexpr std::array<char, kKeyLength> kDefaultKey{'c', 'O', 'r', 'V', '1', 'd',
                                                   '-', 'k', '3', 'Y', '!', '7'};

// Key bytes are sign-extended before they are ORed in, as the stored data expects.
std::uint32_t SignExtended(char c) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
}

} // namespace

CStreamCipher::CStreamCipher() : a_(kInitialA), b_(kInitialB), c_(kInitialC) {
    SetKey({});
}

void CStreamCipher::SetKey(std::string_view key) {
    std::string full =
        key.empty() ? std::string(kDefaultKey.begin(), kDefaultKey.end()) : std::string(key);
    for (std::size_t i = 0; full.size() < kKeyLength; ++i)
        full.push_back(full[i]);
    for (std::size_t i = 0; i < 4; ++i) {
        a_ = (a_ << 8) | SignExtended(full[i]);
        b_ = (b_ << 8) | SignExtended(full[i + 4]);
        c_ = (c_ << 8) | SignExtended(full[i + 8]);
    }
    if (a_ == 0)
        a_ = kInitialA;
    if (b_ == 0)
        b_ = kInitialB;
    if (c_ == 0)
        c_ = kInitialC;
}

std::uint8_t CStreamCipher::Transform(std::uint8_t byte) {
    std::uint32_t outB = b_ & 1;
    std::uint32_t outC = c_ & 1;
    std::uint32_t k = 0;
    for (int step = 0; step < 8; ++step) {
        if (a_ & 1) {
            a_ = ((a_ ^ kFeedbackA) >> 1) | kSetA;
            if (b_ & 1) {
                b_ = ((b_ ^ kFeedbackB) >> 1) | kSetB;
                outB = 1;
            } else {
                b_ = (b_ >> 1) & kClearB;
                outB = 0;
            }
        } else {
            a_ = (a_ >> 1) & kClearA;
            if (c_ & 1) {
                c_ = ((c_ ^ kFeedbackC) >> 1) | kSetC;
                outC = 1;
            } else {
                c_ = (c_ >> 1) & kClearC;
                outC = 0;
            }
        }
        k = ((k << 1) | (outB ^ outC)) & 0xFF;
    }
    const auto result = static_cast<std::uint8_t>(byte ^ k);
    // A byte that would become 0 keeps its value; a 0 byte stays 0 so it deciphers back.
    return (result == 0 || byte == 0) ? byte : result;
}

void CStreamCipher::TransformText(std::string_view key, std::string& text) {
    CStreamCipher cipher;
    cipher.SetKey(key);
    for (char& c : text)
        c = static_cast<char>(cipher.Transform(static_cast<std::uint8_t>(c)));
}

std::string CStreamCipher::TransformedText(std::string_view key, std::string_view text) {
    std::string out(text);
    TransformText(key, out);
    return out;
}

} // namespace corvid
