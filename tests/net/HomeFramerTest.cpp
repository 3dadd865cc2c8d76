#include "net/HomeFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using namespace std::string_literals;

struct HomeCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> units;
    std::size_t pending;
};

class HomeFramerTable : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeFramerTable, CutsUnits) {
    const HomeCase& c = GetParam();
    HomeFramer framer;
    std::vector<std::string> units;
    for (const std::string& chunk : c.chunks)
        for (std::string& unit : framer.Feed(chunk))
            units.push_back(std::move(unit));
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(framer.Pending(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, HomeFramerTable,
    ::testing::Values(
        HomeCase{"SplitAcrossReads", {"Q09ORklH", "OnRleHQ=\r\n"}, {"Q09ORklHOnRleHQ="}, 0},
        HomeCase{"TwoInOneRead", {"RU5E=\r\nQkxPQ0tT=\r\n"}, {"RU5E=", "QkxPQ0tT="}, 0},
        HomeCase{"BytesAfterZeroLost", {"QU\0JUNK=\r\n"s, "JD=\r\n"}, {"QUJD="}, 0},
        HomeCase{"ZeroAtStartDropsChunk", {"\0RU5E=\r\n"s, "RU5E=\r\n"}, {"RU5E="}, 0},
        HomeCase{"RunOfEqualsAndBreaks", {"QQ==\r\n=\r\nQg=\r\n"}, {"QQ=", "Qg="}, 0},
        HomeCase{"DoubleEqualsGiveOne", {"QUI==\r\n\r\n"}, {"QUI="}, 0},
        HomeCase{"TextWithoutEqualsWaits", {"RU5E", "\r\n"}, {}, 6},
        HomeCase{"RestKeptForNextFrame", {"RU5E=\r\nQk"}, {"RU5E="}, 2},
        HomeCase{"LoneEquals", {"=\r\n"}, {"="}, 0},
        // The run is swallowed only as far as it has arrived; the decoder skips the
        // line break that then leads the next frame.
        HomeCase{"RunSplitAcrossReads", {"QQ=", "\r\nQg="}, {"QQ=", "\r\nQg="}, 0},
        HomeCase{"KeepAliveBlankLine", {" \r\nRU5E=\r\n"}, {" \r\nRU5E="}, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(HomeFramerTest, GarbageWithoutEqualsIsDroppedThenFramingResumes) {
    HomeFramer framer;
    std::string garbage(HomeFramer::kMaxUnframed, 'x');
    EXPECT_TRUE(framer.Feed(garbage).empty());
    EXPECT_EQ(framer.Pending(), HomeFramer::kMaxUnframed); // at the limit: still kept
    EXPECT_TRUE(framer.Feed("y").empty());
    EXPECT_EQ(framer.Pending(), 0u);
    EXPECT_EQ(framer.DroppedBytes(), HomeFramer::kMaxUnframed + 1);
    EXPECT_EQ(framer.Feed("RU5E=\r\n"), std::vector<std::string>{"RU5E="});
}

TEST(HomeFramerTest, ManyFramesInOddChunksComeOutInOrder) {
    std::string stream;
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) {
        std::string text = "TGluZS" + std::to_string(i);
        stream += text + (i % 2 ? "==\r\n" : "=\r\n");
        expected.push_back(text + "=");
    }
    HomeFramer framer;
    std::vector<std::string> units;
    // Cut only inside the frame texts, where a cut cannot change the result.
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t next = std::min(stream.size(), at + 37);
        while (next < stream.size() &&
               (stream[next - 1] == '=' || stream[next - 1] == '\r' || stream[next - 1] == '\n'))
            ++next;
        for (std::string& unit : framer.Feed(std::string_view(stream).substr(at, next - at)))
            units.push_back(std::move(unit));
        at = next;
    }
    EXPECT_EQ(units, expected);
    EXPECT_EQ(framer.Pending(), 0u);
}

} // namespace
} // namespace corvid
