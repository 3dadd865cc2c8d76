#include "core/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace corvid {
namespace {

TEST(TextTest, OneWordHasNeitherBlanksNorControls) {
    const std::pair<std::string, bool> cases[] = {
        {"Pax/Vox", true},     {"KZP4R@WHNQET@B7V", true}, {"\xC3\xA9t\xC3\xA9", true},
        {"", false},           {"two words", false},       {" lead", false},
        {"tab\there", false},  {"line\nend", false},       {std::string("nul\0x", 5), false},
        {"del\x7F", false},
    };
    for (const auto& [text, word] : cases)
        EXPECT_EQ(IsOneWord(text), word) << text;
}

} // namespace
} // namespace corvid
