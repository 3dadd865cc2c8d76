#include "msn/MsnMime.h"

#include <gtest/gtest.h>

#include <utility>

namespace corvid {
namespace {

CharFormat Font(const char* face, std::uint32_t effects, Color color, int charSet, int pitch) {
    CharFormat font;
    font.faceName = face;
    font.effects = effects;
    font.color = color;
    font.charSet = static_cast<std::uint8_t>(charSet);
    font.pitchAndFamily = static_cast<std::uint8_t>(pitch);
    return font;
}

TEST(MsnMimeTest, FormatLineOfTheUsersFont) {
    EXPECT_EQ(FormatMsnImFormat(Font("Arial", CharFormat::kBold | CharFormat::kItalic,
                                     MakeColor(255, 0, 0), 0, 34)),
              "FN=Arial; EF=BI; CO=ff; CS=0; PF=34");
    // Effects in the order B, I, S, U; blanks of the face as %20.
    EXPECT_EQ(
        FormatMsnImFormat(Font("Times New Roman",
                               CharFormat::kUnderline | CharFormat::kStrikeout | CharFormat::kBold,
                               MakeColor(255, 128, 0), 1, 18)),
        "FN=Times%20New%20Roman; EF=BSU; CO=80ff; CS=1; PF=18");
}

// Blue, green, red from the high digits down, without leading zeros, as every MSN client
// writes it.
TEST(MsnMimeTest, ColourValuesInTheWireOrder) {
    struct Case {
        Color color;
        const char* text;
    };
    const Case cases[] = {
        {MakeColor(255, 0, 0), "ff"},        {MakeColor(0, 0, 255), "ff0000"},
        {MakeColor(0, 255, 0), "ff00"},      {MakeColor(0, 0, 0), "0"},
        {MakeColor(1, 2, 3), "30201"},       {MakeColor(255, 128, 0), "80ff"},
        {MakeColor(255, 255, 255), "ffffff"}, {MakeColor(0x12, 0x34, 0x56), "563412"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MsnColorText(c.color), c.text);
        EXPECT_EQ(ParseMsnColor(c.text), c.color) << c.text;
    }
    EXPECT_EQ(ParseMsnColor("FF"), MakeColor(255, 0, 0));
    EXPECT_EQ(ParseMsnColor("000000ff"), std::nullopt); // more than six digits
    EXPECT_EQ(ParseMsnColor("12x"), std::nullopt);
    EXPECT_EQ(ParseMsnColor(""), std::nullopt);
    // A broken value keeps the colour the text had so far.
    CharFormat base;
    base.color = MakeColor(9, 9, 9);
    EXPECT_EQ(ParseMsnImFormat("FN=Arial; CO=zz", base).color, MakeColor(9, 9, 9));
}

TEST(MsnMimeTest, TextMessageCommandCountsItsPayload) {
    const std::string payload = MsnTextPayload(
        "h\xC3\xA9llo", Font("Arial", CharFormat::kBold, MakeColor(0, 0, 255), 0, 34));
    EXPECT_EQ(payload, "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                       "X-MMS-IM-Format: FN=Arial; EF=B; CO=ff0000; CS=0; PF=34\r\n\r\n"
                       "h\xC3\xA9llo");
    EXPECT_EQ(MsnMsgCommand("3", 'N', payload),
              "MSG 3 N " + std::to_string(payload.size()) + "\r\n" + payload);
    EXPECT_EQ(MsnTypingPayload("me@example.com"),
              "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: "
              "me@example.com\r\n\r\n");
}

TEST(MsnMimeTest, ReceivedFormat) {
    CharFormat base;
    base.height = 300;
    struct Case {
        const char* value;
        const char* face;
        std::uint32_t effects;
        Color color;
        int charSet;
        int pitch;
    };
    const Case cases[] = {
        {"FN=Comic%20Sans%20MS; EF=BU; CO=ff; CS=0; PF=66", "Comic Sans MS",
         CharFormat::kBold | CharFormat::kUnderline, MakeColor(255, 0, 0), 0, 66},
        {"FN=Arial; EF=; CO=FF8000; CS=1; PF=22", "Arial", 0, MakeColor(0, 128, 255), 1, 22},
        {"FN=Arial; EF=is; CO=808080", "Arial", CharFormat::kItalic | CharFormat::kStrikeout,
         MakeColor(128, 128, 128), 0, 0},
        {"", "Times New Roman", 0, 0, 0, 0},
        {"FN=; CS=999; PF=-4; junk", "Times New Roman", 0, 0, 255, 0},
        {"FN=%07%0A", "Times New Roman", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const CharFormat format = ParseMsnImFormat(c.value, base);
        EXPECT_EQ(format.faceName.str(), c.face) << c.value;
        EXPECT_EQ(format.effects, c.effects) << c.value;
        EXPECT_EQ(format.color, c.color) << c.value;
        EXPECT_EQ(format.charSet, c.charSet) << c.value;
        EXPECT_EQ(format.pitchAndFamily, c.pitch) << c.value;
        EXPECT_EQ(format.height, 300) << c.value;
    }
}

TEST(MsnMimeTest, TheCharsetOfTheContentType) {
    const std::pair<std::string, std::string> cases[] = {
        {"text/plain", ""},
        {"text/plain; charset=UTF-8", "UTF-8"},
        {"text/plain;charset=\"iso-8859-1\"", "iso-8859-1"},
        {"text/plain; format=flowed", ""},
        {"text/plain; format=flowed; Charset=windows-1252 ", "windows-1252"},
    };
    for (const auto& [type, charset] : cases) {
        const MsnMime mime = ParseMsnMime("Content-Type: " + type + "\r\n\r\nx");
        EXPECT_EQ(mime.contentType, "text/plain") << type;
        EXPECT_EQ(mime.charset, charset) << type;
    }
}

TEST(MsnMimeTest, MessageUnitAndItsParts) {
    const std::string unit = "MSG bob@Example.com Bob%20B. 120\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: Text/Plain; charset=UTF-8\r\n"
                             "X-MMS-IM-Format: FN=Arial; EF=; CO=0; CS=0; PF=22\r\n\r\n"
                             "line one\r\n\r\nline three";
    MsnMessageUnit message;
    ASSERT_TRUE(SplitMsnMessage(unit, message));
    EXPECT_EQ(message.sender, "bob@example.com");
    EXPECT_EQ(message.displayName, "Bob B.");
    const MsnMime mime = ParseMsnMime(message.payload);
    EXPECT_EQ(mime.contentType, "text/plain");
    EXPECT_EQ(mime.charset, "UTF-8");
    ASSERT_NE(mime.Header("x-mms-im-format"), nullptr);
    EXPECT_EQ(*mime.Header("x-mms-im-format"), "FN=Arial; EF=; CO=0; CS=0; PF=22");
    EXPECT_EQ(mime.body, "line one\r\n\r\nline three");

    EXPECT_FALSE(SplitMsnMessage("MSG a b", message));
    EXPECT_FALSE(SplitMsnMessage("NLN NLN a b", message));
    // No blank line: all headers, no body.
    EXPECT_TRUE(
        ParseMsnMime("Content-Type: text/x-msmsgscontrol\r\nTypingUser: a@b.c").body.empty());
}

TEST(MsnMimeTest, EntriesOfTheServersNotices) {
    const auto entries = MsnMimeEntries(
        "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsemailnotification; charset=UTF-8\r\n\r\n"
        "From: Ann Lee\r\nMessage-URL: /cgi-bin/getmsg?msg=MSG1.1&start=1\r\n"
        "Post-URL: https://mail.test:4443/ppsecure/md5auth.srf?lc=1033\r\nSubject:  Lunch: "
        "today? \r\nid: 2\r\nno colon here\r\n\r\n");
    EXPECT_EQ(entries.at("FROM"), "Ann Lee");
    EXPECT_EQ(entries.at("MESSAGE-URL"), "/cgi-bin/getmsg?msg=MSG1.1&start=1");
    EXPECT_EQ(entries.at("POST-URL"), "https://mail.test:4443/ppsecure/md5auth.srf?lc=1033");
    EXPECT_EQ(entries.at("SUBJECT"), "Lunch: today?");
    EXPECT_EQ(entries.at("ID"), "2");
    EXPECT_EQ(entries.count("NO COLON HERE"), 0u);
}

TEST(MsnMimeTest, IncomingTextKeepsLineEndsOnly) {
    EXPECT_EQ(CleanMessageText("a\r\nb\tc\x07\x1b[31md\x7F"), "a\r\nb\tc[31md");
}

} // namespace
} // namespace corvid
