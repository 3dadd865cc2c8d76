#include "net/FlapFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using namespace std::string_literals;

// Hand-built frames: "*", type, sequence, length, payload.
const std::string kSignOnOk = "*\x02\x00\x07\x00\x0a"
                              "SIGN_ON:1\0"s;
const std::string kNick = "*\x02\x00\x08\x00\x0a"
                          "NICK:Bo b\0"s;
const std::string kKeepAlive = "*\x05\x00\x09\x00\x00"s;

struct FlapCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> texts;
    std::size_t pending;
};

class FlapFramerTable : public ::testing::TestWithParam<FlapCase> {};

TEST_P(FlapFramerTable, CutsFrames) {
    const FlapCase& c = GetParam();
    FlapFramer framer;
    std::vector<std::string> texts;
    for (const std::string& chunk : c.chunks)
        ASSERT_TRUE(framer.Feed(chunk, texts));
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(framer.Pending(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, FlapFramerTable,
    ::testing::Values(
        FlapCase{"OneFrame", {kSignOnOk}, {"SIGN_ON:1"}, 0},
        FlapCase{"SplitInsideHeader",
                 {kSignOnOk.substr(0, 3), kSignOnOk.substr(3, 4), kSignOnOk.substr(7)},
                 {"SIGN_ON:1"},
                 0},
        FlapCase{"TwoInOneChunk", {kSignOnOk + kNick}, {"SIGN_ON:1", "NICK:Bo b"}, 0},
        FlapCase{"FrameAndAHalf", {kSignOnOk + kNick.substr(0, 8)}, {"SIGN_ON:1"}, 8},
        FlapCase{"KeepAliveThenDataDeliveredAtOnce", {kKeepAlive + kNick}, {"NICK:Bo b"}, 0},
        FlapCase{"KeepAliveOnly", {kKeepAlive}, {}, 0},
        FlapCase{"TextEndsAtFirstZero",
                 {"*\x02\x00\x01\x00\x05"
                  "AB\0CD"s},
                 {"AB"},
                 0},
        FlapCase{"TypeNotExamined", {"*\x09\x00\x01\x00\x01X"s}, {"X"}, 0},
        FlapCase{"PayloadWithoutZero", {"*\x02\x00\x01\x00\x02OK"s}, {"OK"}, 0},
        FlapCase{"ShortHeaderWaits", {"*\x02\x00"s}, {}, 3}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FlapFramerTest, ByteByByteGivesTheSameFrames) {
    const std::string stream = kSignOnOk + kKeepAlive + kNick + kSignOnOk;
    FlapFramer framer;
    std::vector<std::string> texts;
    for (char byte : stream)
        ASSERT_TRUE(framer.Feed(std::string(1, byte), texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"SIGN_ON:1", "NICK:Bo b", "SIGN_ON:1"}));
}

std::string Frame(std::size_t payloadSize, char fill) {
    return FlapFramer::Encode(2, 1, std::string(payloadSize, fill));
}

TEST(FlapFramerTest, SeveralLargestFramesInOneChunkAreAllCut) {
    // The bound is for one frame: a read that holds several complete ones is cut first.
    FlapFramer framer;
    std::vector<std::string> texts;
    const std::size_t largest = FlapFramer::kMaxPayload;
    const std::string chunk = Frame(largest, 'a') + Frame(largest, 'b') + Frame(largest, 'c');
    ASSERT_TRUE(framer.Feed(chunk, texts));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::string(largest, 'a'));
    EXPECT_EQ(texts[2], std::string(largest, 'c'));
    EXPECT_EQ(framer.Pending(), 0u);
}

TEST(FlapFramerTest, ALargeFrameFollowedCloselyByAnotherIsKept) {
    // Two frames of about 1400 bytes, the second cut by the read: more than 1664 bytes held
    // at once, yet never more than one incomplete frame.
    FlapFramer framer;
    std::vector<std::string> texts;
    const std::string stream = Frame(1399, 'x') + Frame(1399, 'y') + Frame(10, 'z');
    ASSERT_TRUE(framer.Feed(stream.substr(0, 2000), texts));
    EXPECT_EQ(texts, std::vector<std::string>{std::string(1399, 'x')});
    EXPECT_EQ(framer.Pending(), 2000u - 1405u);
    ASSERT_TRUE(framer.Feed(stream.substr(2000), texts));
    EXPECT_EQ(texts, (std::vector<std::string>{std::string(1399, 'x'), std::string(1399, 'y'),
                                               std::string(10, 'z')}));
    EXPECT_EQ(framer.Pending(), 0u);
}

TEST(FlapFramerTest, AFrameLongerThanTheBoundFailsAtItsHeader) {
    FlapFramer framer;
    std::vector<std::string> texts;
    // Announced one byte too long: refused as soon as its header is there, with the frame
    // complete before it still delivered.
    std::string header = "*\x02\x00\x01"s;
    header += static_cast<char>((FlapFramer::kMaxPayload + 1) >> 8);
    header += static_cast<char>((FlapFramer::kMaxPayload + 1) & 0xFF);
    EXPECT_FALSE(framer.Feed(kNick + header, texts));
    EXPECT_EQ(texts, std::vector<std::string>{"NICK:Bo b"});
    EXPECT_EQ(framer.Pending(), 0u);

    // Exactly the bound is taken, whatever the reads.
    FlapFramer fresh;
    texts.clear();
    const std::string largest = Frame(FlapFramer::kMaxPayload, 'b');
    for (std::size_t at = 0; at < largest.size(); at += 260)
        ASSERT_TRUE(fresh.Feed(std::string_view(largest).substr(at, 260), texts));
    EXPECT_EQ(texts, std::vector<std::string>{std::string(FlapFramer::kMaxPayload, 'b')});
}

TEST(FlapFramerTest, EncodeGoldenFrames) {
    EXPECT_EQ(FlapFramer::Encode(2, 0x1234, "toc_x\0"s), "*\x02\x12\x34\x00\x06toc_x\0"s);
    EXPECT_EQ(FlapFramer::Encode(1, 0xFFFF,
                                 "\0\0\0\x01\0\x01\0\x02"
                                 "Al"s),
              "*\x01\xff\xff\x00\x0a\0\0\0\x01\0\x01\0\x02"
              "Al"s);
    EXPECT_EQ(FlapFramer::Encode(2, 0x0100, std::string(0x1ff, 'q')).substr(0, 6),
              "*\x02\x01\x00\x01\xff"s);
    EXPECT_EQ(FlapFramer::Encode(2, 0, std::string(0x10000, 'q')), "");
    EXPECT_EQ(FlapFramer::Encode(2, 7, "").size(), FlapFramer::kHeaderSize);
}

TEST(FlapFramerTest, EncodedFramesReassemble) {
    FlapFramer framer;
    std::vector<std::string> texts;
    ASSERT_TRUE(framer.Feed(FlapFramer::Encode(2, 9, "toc_init_done\0"s) +
                                FlapFramer::Encode(2, 10, "toc_send_im bob hi\0"s),
                            texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"toc_init_done", "toc_send_im bob hi"}));
}

TEST(FlapFramerTest, SignOnChunkRecognised) {
    EXPECT_TRUE(FlapFramer::IsSignOnChunk("*\x01\x00\x00\x00\x04\0\0\0\x01"s));
    EXPECT_TRUE(FlapFramer::IsSignOnChunk("*\x01"s));
    EXPECT_FALSE(FlapFramer::IsSignOnChunk("*"));
    EXPECT_FALSE(FlapFramer::IsSignOnChunk(kNick));
    EXPECT_FALSE(FlapFramer::IsSignOnChunk("x\x01"s));
    EXPECT_FALSE(FlapFramer::IsSignOnChunk(""));
}

} // namespace
} // namespace corvid
