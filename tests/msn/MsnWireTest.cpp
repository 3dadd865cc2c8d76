#include "msn/MsnWire.h"
#include "msn/Md5Hex.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(Md5HexTest, KnownDigests) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MsnWireTest, ChallengeAnswerAndQryCommand) {
    const std::string answer = MsnChallengeAnswer("15570131571988941333", "KZP4R@WHNQET@B7V");
    EXPECT_EQ(answer, "cc7124ea9b03a38ad6ef704ef572730e");
    // The payload is the 32 digits and nothing after them.
    EXPECT_EQ(MsnQryCommand("7", "YMDT7766MGBNR@4Y", answer),
              "QRY 7 YMDT7766MGBNR@4Y 32\r\ncc7124ea9b03a38ad6ef704ef572730e");
}

TEST(MsnWireTest, CommandLines) {
    struct Case {
        std::string text;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"CHG 5 NLN", "CHG 5 NLN\r\n"},
        {" \t SYN 4 0 \r\n", "SYN 4 0\r\n"},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {"REA 1 a@b.c x\r\nOUT", std::nullopt}, // would make two commands
        {"REA 1 a@b.c x\rOUT", std::nullopt},
        {std::string(1661, 'x'), std::string(1661, 'x') + "\r\n"},
        {std::string(1662, 'x'), std::nullopt}, // 1664 bytes with CR LF
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsnCommandLine(c.text), c.line) << c.text.substr(0, 40);
}

TEST(MsnWireTest, FieldsSplitAtEveryBlank) {
    EXPECT_EQ(SplitMsnFields("LST a@b.c Name 11 0,1"),
              (std::vector<std::string>{"LST", "a@b.c", "Name", "11", "0,1"}));
    EXPECT_EQ(SplitMsnFields("A  B "), (std::vector<std::string>{"A", "", "B"}));
    EXPECT_TRUE(SplitMsnFields("").empty());
}

TEST(MsnWireTest, NamesFromTheServer) {
    struct Case {
        const char* raw;
        const char* shown;
    };
    const Case cases[] = {
        {"Good%20Friend", "Good Friend"},
        {"Good+Friend", "Good Friend"},
        {"100%25", "100%"},
        {"Bell%07%0D%0AOUT", "BellOUT"}, // control characters go
        {"%C3%BC", "\xC3\xBC"},
        {"%", "x@y.z"},
        {"%20%20", "x@y.z"}, // nothing left: the address
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsnShownName(c.raw, "x@y.z"), c.shown) << c.raw;
}

TEST(MsnWireTest, AddressesAndFriendlyNamesForCommands) {
    EXPECT_EQ(NormalizeMsnAddress("  Bob@Example.COM "), "bob@example.com");
    EXPECT_EQ(NormalizeMsnAddress("a b\r\n@c"), "ab@c");
    EXPECT_EQ(EncodeMsnName("My Name, 100%"), "My%20Name%2C%20100%25");
    EXPECT_EQ(EncodeMsnName("line\r\nOUT"), "lineOUT");
}

TEST(MsnWireTest, HostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"127.0.0.1:1863", true, "127.0.0.1", "1863"},
        {"ns.example.com:443", true, "ns.example.com", "443"},
        {"127.0.0.1", false, "", ""},
        {":1863", false, "", ""},
        {"host:", false, "", ""},
        {"host:18a3", false, "", ""},
        {"host:123456", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string host;
        std::string port;
        ASSERT_EQ(SplitMsnHostPort(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(MsnWireTest, TransactionIdWrittenIntoACommand) {
    EXPECT_EQ(WithMsnTransactionId("ADD 0 FL a@b.c a@b.c 3", "17"), "ADD 17 FL a@b.c a@b.c 3");
    EXPECT_EQ(WithMsnTransactionId("REM 123456 AL a@b.c", "5"), "REM 5 AL a@b.c");
    EXPECT_EQ(WithMsnTransactionId("RMG 9", "10"), "RMG 10");
    EXPECT_EQ(WithMsnTransactionId("OUT", "4"), "OUT 4");
}

TEST(MsnWireTest, ErrorsTheUserIsToldOf) {
    const std::pair<const char*, const char*> told[] = {
        {"201", "not valid"},
        {"205", "no MSN account"},
        {"208", "not a valid MSN address"},
        {"209", "friendly name"},
        {"223", "too many MSN groups"},
        // A code without words of its own is still told, by its number.
        {"207", "(error 207)"},
        {"999", "(error 999)"},
        {"500", "(error 500)"},
    };
    for (const auto& [code, words] : told) {
        const std::optional<std::string> text = MsnErrorText(code);
        ASSERT_TRUE(text.has_value()) << code;
        EXPECT_NE(text->find(words), std::string::npos) << code << ": " << *text;
    }
    // Replies the client handles itself, or that need no words.
    for (const char* code : {"215", "216", "217", "911", "913", "540", "", "20", "2071", "2x7"})
        EXPECT_FALSE(MsnErrorText(code).has_value()) << code;
}

} // namespace
} // namespace corvid
