#include "format/LinkFinder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvid {
namespace {

TEST(LinkFinderTest, FindsWebAndMailLinksByteRanges) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> links; // shown address, href
    };
    const Case cases[] = {
        {"see http://example.org/a?b=1 now",
         {{"http://example.org/a?b=1", "http://example.org/a?b=1"}}},
        {"(www.example.org)", {{"www.example.org", "http://www.example.org"}}},
        {"Wiki http://x.org/Corvid_(bird)!",
         {{"http://x.org/Corvid_(bird)", "http://x.org/Corvid_(bird)"}}},
        {"caf\xC3\xA9www.x.org", {}}, // glued to a word in any script
        {"\xE2\x80\x94www.x.org\xC2\xA0next", {{"www.x.org", "http://www.x.org"}}},
        {"http:// www.", {}},
        {"bob@www.x.org .www.x.org", {}},
    };
    for (const Case& c : cases) {
        const auto links = FindLinks(c.text);
        ASSERT_EQ(links.size(), c.links.size()) << c.text;
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(c.text.substr(links[i].start, links[i].length), c.links[i].first) << c.text;
            EXPECT_EQ(links[i].href, c.links[i].second) << c.text;
        }
    }
}

TEST(LinkFinderTest, FindsBareMailAddresses) {
    const std::string text = "write to jo.doe+x@mail.example.org. or @x.org, a@b, c@d.e-";
    const auto found = FindMailAddresses(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(text.substr(found[0].start, found[0].length), "jo.doe+x@mail.example.org");
    EXPECT_EQ(text.substr(found[1].start, found[1].length), "c@d.e");
}

} // namespace
} // namespace corvid
