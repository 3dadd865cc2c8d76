#include "net/MsnFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using namespace std::string_literals;

// "C:" marks a command line, "M:" a message unit.
std::vector<std::string> Collect(MsnFramer& framer, const std::vector<std::string>& chunks) {
    std::vector<std::string> out;
    for (const std::string& chunk : chunks)
        for (const MsnUnit& unit : framer.Feed(chunk))
            out.push_back((unit.isMessage ? "M:" : "C:") + unit.text);
    return out;
}

struct MsnCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> units;
    std::size_t pending;
};

class MsnFramerTable : public ::testing::TestWithParam<MsnCase> {};

TEST_P(MsnFramerTable, CutsUnits) {
    const MsnCase& c = GetParam();
    MsnFramer framer;
    EXPECT_EQ(Collect(framer, c.chunks), c.units);
    EXPECT_EQ(framer.Pending(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, MsnFramerTable,
    ::testing::Values(
        MsnCase{"TwoCommands",
                {"VER 1 MSNP9 CVR0\r\nCHL 0 15570131571988941333\r\n"},
                {"C:VER 1 MSNP9 CVR0", "C:CHL 0 15570131571988941333"},
                0},
        MsnCase{"LineSplitInsideCrLf", {"USR 2 OK", " a@b.c\r", "\n"}, {"C:USR 2 OK a@b.c"}, 0},
        MsnCase{"PayloadInSeveralReads",
                {"MSG a@b.c Al 5\r\nhe", "l", "lo"},
                {"M:MSG a@b.c Al 5\r\nhello"},
                0},
        MsnCase{
            "LowerCaseMsg", {"msg x y 3\r\nabcOUT 1\r\n"}, {"M:msg x y 3\r\nabc", "C:OUT 1"}, 0},
        MsnCase{"ZeroInsidePayloadCountsAndCuts",
                {"MSG x y 5\r\nab\0cdBYE\r\n"s},
                {"M:MSG x y 5\r\nab", "C:BYE"},
                0},
        MsnCase{"ZeroInsideCommandCuts", {"AB\0C\r\nOK\r\n"s}, {"C:AB", "C:OK"}, 0},
        MsnCase{"EmptyLineDropped", {"\r\nCHL 0 1\r\n"}, {"C:CHL 0 1"}, 0},
        MsnCase{"ShortMsgDropped", {"MSG a b\r\nQRY 1\r\n"}, {"C:QRY 1"}, 0},
        MsnCase{"NonNumericLengthDropped", {"MSG a b 1x\r\nQRY 1\r\n"}, {"C:QRY 1"}, 0},
        MsnCase{"NegativeLengthDropped", {"MSG a b -3\r\nQRY 1\r\n"}, {"C:QRY 1"}, 0},
        MsnCase{"OversizeLengthDropped", {"MSG a b 65537\r\nQRY 1\r\n"}, {"C:QRY 1"}, 0},
        MsnCase{"ZeroLength", {"MSG a b 0\r\nNLN x\r\n"}, {"M:MSG a b 0\r\n", "C:NLN x"}, 0},
        // A trailing blank leaves an empty last word, which is not kept.
        MsnCase{"TrailingBlankBeforeCrLf", {"MSG a b 2 \r\nhi"}, {"M:MSG a b 2 \r\nhi"}, 0},
        // Two blanks give an empty word, so the fourth word is "b".
        MsnCase{"DoubleBlankShiftsWords", {"MSG a  b 2\r\nhiX\r\n"}, {"C:hiX"}, 0},
        MsnCase{"LongerCommandWordIsNotMsg", {"MSGX 1 2 3\r\n"}, {"C:MSGX 1 2 3"}, 0},
        MsnCase{"LoneCrStaysInLine", {"AB\rCD\r\n"}, {"C:AB\rCD"}, 0},
        MsnCase{"PayloadHoldsCrLf",
                {"MSG h n 10\r\nA: b\r\n\r\nxyNLN\r\n"},
                {"M:MSG h n 10\r\nA: b\r\n\r\nxy", "C:NLN"},
                0},
        MsnCase{"IncompleteLineWaits", {"CHL 0"}, {}, 5},
        MsnCase{"IncompletePayloadWaits", {"MSG a b 4\r\nab"}, {}, 13}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MsnFramerTest, MessageHandedOverOnceWhenLastByteArrives) {
    MsnFramer framer;
    const std::string payload = "MIME-Version: 1.0\r\n\r\nhey";
    const std::string unit =
        "MSG bob@x.com Bob " + std::to_string(payload.size()) + "\r\n" + payload;
    for (std::size_t i = 0; i + 1 < unit.size(); ++i)
        EXPECT_TRUE(framer.Feed(unit.substr(i, 1)).empty()) << "byte " << i;
    std::vector<MsnUnit> units = framer.Feed(unit.substr(unit.size() - 1));
    ASSERT_EQ(units.size(), 1u);
    EXPECT_TRUE(units[0].isMessage);
    EXPECT_EQ(units[0].text, unit);
    EXPECT_TRUE(framer.Feed("").empty());
}

TEST(MsnFramerTest, MalformedLinesAreCountedAndDoNotStall) {
    MsnFramer framer;
    EXPECT_EQ(Collect(framer, {"\r\n\r\nMSG\r\nmsg 1 2\r\nMSG 1 2 x\r\nOUT\r\n"}),
              std::vector<std::string>{"C:OUT"});
    EXPECT_EQ(framer.DroppedLines(), 5u);
}

TEST(MsnFramerTest, OverlongLineIsDroppedThenFramingResumes) {
    MsnFramer framer;
    EXPECT_TRUE(framer.Feed(std::string(MsnFramer::kMaxLine, 'z')).empty());
    EXPECT_EQ(framer.Pending(), MsnFramer::kMaxLine);
    EXPECT_TRUE(framer.Feed("z").empty());
    EXPECT_EQ(framer.Pending(), 0u);
    EXPECT_EQ(framer.DroppedBytes(), MsnFramer::kMaxLine + 1);
    EXPECT_EQ(Collect(framer, {"OUT\r\n"}), std::vector<std::string>{"C:OUT"});
}

TEST(MsnFramerTest, LargestPayloadIsAwaitedNotDropped) {
    MsnFramer framer;
    const std::string line = "MSG a b " + std::to_string(MsnFramer::kMaxPayload) + "\r\n";
    const std::string payload(MsnFramer::kMaxPayload, 'p');
    EXPECT_TRUE(framer.Feed(line + payload.substr(0, 100)).empty());
    EXPECT_TRUE(framer.Feed(payload.substr(100, payload.size() - 101)).empty());
    std::vector<MsnUnit> units = framer.Feed("pBYE\r\n");
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].text, line + payload);
    EXPECT_EQ(units[1].text, "BYE");
}

} // namespace
} // namespace corvid
