#include "home/HomeCodec.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(HomeCodecTest, Base64GoldenStrings) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"LOGIN:bob", "TE9HSU46Ym9i"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(plain), encoded) << plain;
        EXPECT_EQ(HomeDecode(encoded), plain) << encoded;
    }
}

TEST(HomeCodecTest, DecoderIsLenientTheWayTheFramingNeedsIt) {
    // The framing hands on "Zg=" for "Zg==": a final group of three gives three bytes, the
    // zero byte among them ends the text.
    EXPECT_EQ(HomeDecode("Zg="), "f");
    // Line ends, blanks, control bytes, 0xA4 and "$" are skipped.
    EXPECT_EQ(HomeDecode("Zm\r\n9 v\t$\xA4"), "foo");
    // A text that ends in a zero byte ends there.
    EXPECT_EQ(HomeDecode(Base64Encode(std::string("ab\0cd", 5))), "ab");
    EXPECT_EQ(HomeDecode("="), "");
    EXPECT_EQ(HomeDecode("!!!!"), ""); // unknown characters count as zero sextets
}

TEST(HomeCodecTest, Rot13ShiftsLettersOnly) {
    EXPECT_EQ(Rot13("Hello, World! 123 az AZ mn MN"), "Uryyb, Jbeyq! 123 nm NM za ZA");
    EXPECT_EQ(Rot13(Rot13("s3cr3t~*|::")), "s3cr3t~*|::");
}

TEST(HomeCodecTest, CommandEncoding) {
    EXPECT_EQ(EncodeHomeCommand("  STAT:A \r\n"), Base64Encode("STAT:A") + "\r\n" + '\0');
    // A blank line is the keep-alive.
    EXPECT_EQ(EncodeHomeCommand("   "), " \r\n");
    EXPECT_EQ(EncodeHomeCommand(""), " \r\n");
    // A command that would not fit 1664 bytes is refused rather than cut.
    const std::size_t fits = (kHomeMaxCommandBytes - 3) / 4 * 3;
    EXPECT_FALSE(EncodeHomeCommand(std::string(fits, 'x')).empty());
    EXPECT_TRUE(EncodeHomeCommand(std::string(fits + 3, 'x')).empty());
}

} // namespace
} // namespace corvid
