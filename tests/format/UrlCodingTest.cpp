#include "format/UrlCoding.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

struct CodingCase {
    std::string in;
    std::string out;
};

TEST(UrlCodingTest, Encodes) {
    const CodingCase cases[] = {
        {" ", "%20"},
        {"+", "%2B"},
        {"\xE9", "%E9"},
        {"abcXYZ019-_.*'()", "abcXYZ019-_.*'()"},
        {"\"<>%\\^[]`+$,@:;/!#?=&",
         "%22%3C%3E%25%5C%5E%5B%5D%60%2B%24%2C%40%3A%3B%2F%21%23%3F%3D%26"},
        {"{|}~\x7F", "%7B%7C%7D%7E%7F"},
        {std::string("\x01\x1F\n", 3), "%01%1F%0A"},
        {std::string(1, '\0'), "%00"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"", ""},
    };
    for (const CodingCase& c : cases)
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

TEST(UrlCodingTest, Decodes) {
    const CodingCase cases[] = {
        {"+", " "},
        {"%41", "A"},
        {"a%", "a"},
        {"%4", "4"},
        {"%zz1", "zz1"},
        {"%%41", "A"},
        {"%2B", "+"},
        {"%2b%7e", "+~"},
        {"a+b%20c", "a b c"},
        {"%C3%A9", "\xC3\xA9"},
        {"%00x", std::string("\0x", 2)},
        {"plain", "plain"},
        {"", ""},
    };
    for (const CodingCase& c : cases)
        EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

TEST(UrlCodingTest, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string encoded = UrlEncode(all);
    EXPECT_EQ(UrlDecode(encoded), all);
    for (char c : encoded)
        EXPECT_TRUE(c > 0x20 && c < 0x7B && c != '+') << static_cast<int>(c);
}

TEST(UrlCodingTest, ToUtf8KeepsUtf8Text) {
    EXPECT_EQ(ToUtf8("caf\xC3\xA9 \xE2\x98\xBA"), "caf\xC3\xA9 \xE2\x98\xBA");
    EXPECT_EQ(ToUtf8(""), "");
}

} // namespace
} // namespace corvid
