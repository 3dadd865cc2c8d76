// The commands the client sends, byte for byte.
#include "aim/TocCommands.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

using namespace std::string_literals;

TEST(TocCommandsTest, SignOnFrameCarriesTheNameAsTyped) {
    EXPECT_EQ(SignOnFramePayload("My Name"), "\0\0\0\x01\0\x01\0\x07My Name"s);
    EXPECT_EQ(SignOnFramePayload(std::string(300, 'n')).substr(0, 8), "\0\0\0\x01\0\x01\x01\x2c"s);
}

TEST(TocCommandsTest, SignOnCommandNormalisesTheNameAndRoastsThePassword) {
    AimSettings settings;
    EXPECT_EQ(SignOnCommand(settings, "My Name", "abc", 12345),
              R"(toc_signon login.oscar.aol.com 5159 myname 0x31031b english "AIM::12345")");
    settings.authorizerHost = "auth.example";
    settings.authorizerPort = "6000";
    settings.roastingString = "\x01";
    EXPECT_EQ(SignOnCommand(settings, "Al", "abc", 0),
              R"(toc_signon auth.example 6000 al 0x606362 english "AIM::0")");
}

TEST(TocCommandsTest, AddBuddyCommandsSplitALongListAtTheFrameLimit) {
    EXPECT_EQ(AddBuddyCommands({"Alice", "Mallory"}),
              std::vector<std::string>{"toc_add_buddy alice mallory"});
    EXPECT_EQ(AddBuddyCommands({"Zed Zulu", "!!", "B.O.B."}),
              std::vector<std::string>{"toc_add_buddy zedzulu bob"})
        << "names normalised: a blank would split one name in two";
    EXPECT_TRUE(AddBuddyCommands({}).empty());

    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i)
        names.push_back("buddy" + std::to_string(i));
    const std::vector<std::string> commands = AddBuddyCommands(names);
    ASSERT_GT(commands.size(), 1u);
    std::string rejoined;
    for (const std::string& command : commands) {
        EXPECT_LE(command.size(), kMaxTocCommand);
        ASSERT_EQ(command.rfind("toc_add_buddy ", 0), 0u);
        rejoined += (rejoined.empty() ? "" : " ") + command.substr(14);
    }
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : " ") + name;
    EXPECT_EQ(rejoined, all) << "every name once, in order, none cut";

    // A list that exactly fills one command stays one command.
    const std::string exact(kMaxTocCommand - 14, 'x');
    EXPECT_EQ(AddBuddyCommands({exact}).size(), 1u);
    EXPECT_EQ(AddBuddyCommands({exact + "x"}).size(), 0u) << "a name no command can hold";
}

TEST(TocCommandsTest, MessageAwayConfigAndChatCommands) {
    EXPECT_EQ(SendImCommand("Bob Smith", "<B>hi $5</B>"),
              R"(toc_send_im bobsmith "<B>hi \$5</B>")");
    EXPECT_EQ(SendAutoReplyCommand("Bob Smith", "<B>away</B>"),
              R"(toc_send_im bobsmith "<B>away</B>" auto)");
    EXPECT_EQ(SetAwayCommand("gone (lunch)"), R"x(toc_set_away "gone \(lunch\)")x");
    EXPECT_EQ(SetAwayCommand(""), R"(toc_set_away "")") << "an empty message is still away";
    EXPECT_EQ(kSetBackCommand, "toc_set_away");
    EXPECT_EQ(SetConfigCommand("g Buddies\nb Alice\n"), "toc_set_config \"g Buddies\nb Alice\n\"");
    EXPECT_EQ(ChatJoinCommand("my room"), R"(toc_chat_join 4 "my room")");
    EXPECT_EQ(ChatJoinCommand(R"(a" b)"), R"(toc_chat_join 4 "a\" b")") << "a quote stays inside";
    EXPECT_EQ(ChatSendCommand("123", "<B>x</B>"), R"(toc_chat_send 123 "<B>x</B>")");
    EXPECT_EQ(ChatLeaveCommand("123"), "toc_chat_leave 123");
    EXPECT_EQ(ChatAcceptCommand("123"), "toc_chat_accept 123");
    EXPECT_EQ(ChatInviteCommand("123", "come [now]", "alice bob"),
              R"(toc_chat_invite 123 "come \[now\]" "alice" "bob")");
    EXPECT_EQ(ChatInviteCommand("123", "hi", R"(x" y\)"), R"(toc_chat_invite 123 "hi" "x\"" "y\\")");
}

TEST(TocCommandsTest, TheFrameAReceiverGetsForAMessage) {
    // "IM_IN:Al Ice:T:<B>hi</B>" (24 bytes) in a frame: the 6-byte header and a zero.
    EXPECT_EQ(ReceivedImFrameSize("Al Ice", "<B>hi</B>"), 6u + 24u + 1u);
    EXPECT_EQ(ReceivedImFrameSize("", ""), 16u);
}

TEST(TocCommandsTest, AutoReplyEnvelope) {
    EXPECT_EQ(AutoReplyHtml("Away Message", "Out <I>now</I>"),
              "<HTML><BODY><FONT FACE=\"Times New Roman\" COLOR=\"000000\" SIZE=3><HR><B>Away "
              "Message:</B> Out <I>now</I><HR></FONT></BODY></HTML>");
}

TEST(TocCommandsTest, InviteNameListTakesAnyMixOfSeparators) {
    struct Case {
        std::string typed, names;
    };
    const Case cases[] = {
        {"alice", "alice"},          {"alice\r\nbob\r\ncarol", "alice bob carol"},
        {"alice\nbob", "alice bob"}, {" alice , bob,carol  dave,,", "alice bob carol dave"},
        {"Bob Smith", "Bob Smith"}, // a blank splits a name in two
        {" , \r\n ,", ""},           {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InviteNameList(c.typed), c.names) << c.typed;
}

} // namespace
} // namespace corvid
