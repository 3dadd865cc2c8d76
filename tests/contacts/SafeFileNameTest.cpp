/*
 * Checks that SafeFileName keeps ordinary names, percent-escapes unsafe characters and maps
 * distinct inputs to distinct outputs, with IsSafe as the independent check each escaped result
 * must pass.
 */
#include "core/SafeFileName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvid {
namespace {

// Fails empty names, either slash, any "..", a dot at either end and control bytes; the unsigned
// cast keeps bytes of 0x80 and up, as in UTF-8 names, from reading as negative and failing.
bool IsSafe(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find("..") != std::string::npos ||
        name.front() == '.' || name.back() == '.')
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

TEST(SafeFileName, OrdinaryNamesStayAsTheyAre) {
    EXPECT_EQ(SafeFileName("alice"), "alice");
    EXPECT_EQ(SafeFileName("bob.smith"), "bob.smith");
    EXPECT_EQ(SafeFileName("j\xC3\xBCrgen"), "j\xC3\xBCrgen");
}

// Per these outputs '%' itself becomes %25, so input that already looks escaped stays distinct,
// and a dot is escaped at either end or right after a plain dot: "a...b" gives "a.%2E.b".
TEST(SafeFileName, UnsafeNamesAreEscaped) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"../../etc/passwd", "%2E.%2F.%2E%2Fetc%2Fpasswd"},
        {"..", "%2E%2E"},
        {"a.", "a%2E"},
        {".", "%2E"},
        {"a/b", "a%2Fb"},
        {"a\\b", "a%5Cb"},
        {"a%2Fb", "a%252Fb"},
        {"tab\there", "tab%09here"},
        {std::string("nul\0x", 5), "nul%00x"},
        {"a...b", "a.%2E.b"},
        {"", "%"},
    };
    for (const auto& c : cases) {
        const std::string safe = SafeFileName(c.in);
        EXPECT_TRUE(IsSafe(safe)) << safe;
        EXPECT_EQ(safe, c.out) << c.in;
    }
}

TEST(SafeFileName, DifferentNamesNeverShareAFileName) {
    const std::string names[] = {"",      "%",      "%25",   "a/b", "a%2Fb", "a\\b",
                                 "a%5Cb", ".",      "%2E",   "..",  "%2E.",  ".%2E",
                                 "a..b",  "a.%2Eb", "a.%2E", "a..", "/",     "%2F"};
    std::set<std::string> seen;
    for (const std::string& name : names)
        EXPECT_TRUE(seen.insert(SafeFileName(name)).second) << "collision for " << name;
}

} // namespace
} // namespace corvid
