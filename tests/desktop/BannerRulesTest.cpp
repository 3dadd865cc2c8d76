#include "desktop/BannerRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace corvid {
namespace {

TEST(BannerRulesTest, PictureBodiesThatLookLikePagesAreRefused) {
    using namespace std::string_literals;
    struct Case {
        std::string body;
        bool picture;
    };
    const Case cases[] = {
        {"", false},
        {"GIF89a\x01\x00 plain picture bytes"s, true},
        {"<html><body>404</body></html>", false},
        {"<!DOCTYPE HtMl>", false},
        {"Object moved to http://elsewhere/", false},
        {"page not found", false},
        {"Not\tFound", true},          // only the words as written, one blank between
        {"NOT FOUN", true},
        {"GIF89a\0<html> not found"s, true}, // after the first zero byte: picture data
        {"GIF89a not found\0"s, false},      // before it
        {"\xff\xd8\xff\xe0 JFIF \0 HTTP"s, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBannerPicture(c.body), c.picture) << c.body;
    }
}

TEST(BannerRulesTest, LinkLosesBlanksAndLineEndsAtBothEnds) {
    struct Case {
        const char* body;
        const char* link;
    };
    const Case cases[] = {
        {"  \thttp://example.org/a b \r\n", "http://example.org/a b"},
        {"http://example.org/", "http://example.org/"},
        {"\r\n\t ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BannerLinkFromBody(c.body), c.link) << c.body;
    }
}

TEST(BannerRulesTest, StoredFileHoldsTheExactBytes) {
    const auto root = std::filesystem::temp_directory_path() /
                      ("corvid-banner-rules-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    const auto file = BannerFile(root);
    EXPECT_EQ(file, root / "images" / "banner" / "banner.cvd");
    const std::string first("GIF89a\0\0\xff\x01;", 11);
    const std::string second = "shorter";
    for (const std::string& body : {first, second}) { // the second replaces the first whole
        ASSERT_TRUE(StoreBannerFile(file, body));
        std::ifstream in(file, std::ios::binary);
        const std::string stored((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, body);
    }
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace corvid
