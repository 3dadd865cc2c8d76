// The real AIM client core against our TOC test server over loopback.
#include "support/AimTestClient.h"
#include "support/AimTocServer.h"

#include "aim/TocCommands.h"
#include "aim/TocText.h"
#include "contacts/CContactOperations.h"
#include "core/ItemKey.h"
#include "core/MessageSplit.h"
#include "core/Text.h"
#include "format/EmoticonAppend.h"
#include "format/HtmlConversion.h"
#include "net/FlapFramer.h"
#include "support/RecordingRichTextSink.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::AimJson;
using test::AimJsonQuote;
using test::AimTestClient;
using test::AimTocServer;
using test::WaitUntil;
using Strings = std::vector<std::string>;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HasText(const Strings& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool AnyHolds(const Strings& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// What a conversation window or chat room shows for received AIM HTML, without formatting.
std::string ShownText(const std::string& html) {
    RecordingRichTextSink box;
    box.WithoutPictures();
    CharFormat format;
    AppendWithEmoticons(box, html, format, true, true);
    return box.PlainText();
}

// The HTML of the chat line "line ROOM SENDER: HTML" among the recorded calls; empty if none.
std::string ChatLineHtml(const Strings& calls, const std::string& room, const std::string& sender,
                         std::size_t index = 0) {
    const std::string head = "line " + room + " " + sender + ": ";
    for (const std::string& call : calls)
        if (call.rfind(head, 0) == 0 && index-- == 0)
            return call.substr(head.size());
    return {};
}

class AimEndToEndTest : public ::testing::Test {
  protected:
    AimEndToEndTest()
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-aim-e2e-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        server_ =
            std::make_unique<AimTocServer>(std::vector<std::string>{"--account", "Al Ice:s3cret"});
        EXPECT_TRUE(server_->Running());
    }
    ~AimEndToEndTest() override {
        clients_.clear();
        server_.reset();
        std::filesystem::remove_all(home_);
    }

    AimTestClient& NewClient(std::chrono::milliseconds signOnTimer = 5000ms) {
        clients_.push_back(std::make_unique<AimTestClient>(
            server_->Port(), home_ / ("client" + std::to_string(clients_.size())), signOnTimer));
        return *clients_.back();
    }
    // Alice signed on with that stored configuration, her buddies watched.
    AimTestClient& Alice(const std::string& config = "g Buddies\nb Bob\n") {
        EXPECT_TRUE(
            Control(R"({"cmd":"set_config","user":"alice","text":)" + AimJsonQuote(config) + "}"));
        AimTestClient& alice = NewClient();
        EXPECT_TRUE(alice.SignIn("Al Ice", "s3cret"));
        EXPECT_TRUE(alice.WaitSignedOn());
        EXPECT_TRUE(server_->WaitReceived("alice", "toc_init_done"));
        return alice;
    }
    // Bob as a second Corvid, signed on with Alice on his list.
    AimTestClient& BobClient() {
        EXPECT_TRUE(Control(R"({"cmd":"set_config","user":"bob","text":"g Buddies\nb Al Ice\n"})"));
        AimTestClient& bob = NewClient();
        EXPECT_TRUE(bob.SignIn("Bob", "pw"));
        EXPECT_TRUE(bob.WaitSignedOn());
        EXPECT_TRUE(server_->WaitReceived("bob", "toc_init_done"));
        return bob;
    }
    bool Control(const std::string& json) const { return server_->Ok(json); }
    bool Bot(const std::string& name) {
        return Control(R"({"cmd":"bot_signon","name":)" + AimJsonQuote(name) + "}");
    }
    bool BotIm(const std::string& from, const std::string& text, const std::string& to = "alice") {
        return Control(R"({"cmd":"bot_im","from":)" + AimJsonQuote(from) + R"(,"to":)" +
                       AimJsonQuote(to) + R"(,"text":)" + AimJsonQuote(text) + "}");
    }
    // The client has handled everything the server had for it once this answer is back.
    static bool RoundTrip(AimTestClient& client, AimTocServer& server, const std::string& mark) {
        client.Run([&] { client.Client()->SendInstantMessage("bob", mark); });
        return server.WaitSent("bob", mark);
    }
    std::vector<std::string> Messages(AimTestClient& client) {
        std::vector<std::string> texts;
        for (const auto& message : client.feedback.Messages())
            texts.push_back(message.text);
        return texts;
    }

    std::filesystem::path home_;
    std::unique_ptr<AimTocServer> server_;
    std::vector<std::unique_ptr<AimTestClient>> clients_;
};

TEST_F(AimEndToEndTest, SignOnSendsTheRoastedPasswordAndTheNormalisedName) {
    AimTestClient& alice = Alice("");
    const AimJson seen = server_->Control(R"({"cmd":"received","user":"alice"})");
    EXPECT_EQ(seen["screen_name"].text, "Al Ice") << "the sign-on frame carries it as typed";
    const Strings signon = seen["signon"].Strings();
    ASSERT_EQ(signon.size(), 6u);
    EXPECT_EQ(signon[0], "login.oscar.aol.com");
    EXPECT_EQ(signon[1], "5159");
    EXPECT_EQ(signon[2], "alice");
    EXPECT_EQ(signon[3], RoastPassword("s3cret", "Pax/Vox"));
    EXPECT_EQ(signon[4], "english");
    EXPECT_EQ(signon[5].rfind("AIM::", 0), 0u);

    // Frames numbered one after the other from the sign-on frame on.
    const std::vector<AimJson>& sequences = seen["sequences"].items;
    ASSERT_GE(sequences.size(), 3u);
    for (std::size_t i = 1; i < sequences.size(); ++i)
        EXPECT_EQ((static_cast<int>(sequences[i - 1].number) + 1) % 65536,
                  static_cast<int>(sequences[i].number));
    const Strings texts = seen["texts"].Strings();
    EXPECT_TRUE(HasText(texts, "toc_add_buddy alice")) << "an empty CONFIG: the user alone";
    EXPECT_TRUE(seen["violations"].items.empty()) << server_->Violations("alice")[0];
    EXPECT_TRUE(WaitUntil([&] { return alice.DisplayName() == "Al Ice"; })) << "from NICK";
    EXPECT_TRUE(alice.feedback.Messages().empty());
}

TEST_F(AimEndToEndTest, AWrongPasswordIsToldOnceAndEndsTheSessionQuietly) {
    AimTestClient& client = NewClient();
    ASSERT_TRUE(client.SignIn("Al Ice", "wrong"));
    ASSERT_TRUE(WaitUntil([&] { return client.Losses() == 1; }));
    const auto messages = client.feedback.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Incorrect nickname or password.");
    EXPECT_EQ(messages[0].caption, "AIM ERROR");
    EXPECT_FALSE(client.Get<bool>([&] { return client.Client() != nullptr; }));
}

TEST_F(AimEndToEndTest, TheServersConfigurationIsAppliedAndKeptLocally) {
    const std::string config = "m 4\ng Buddies\nb Bob\nb Carol\nd Mallory\ng Work: late\n";
    AimTestClient& alice = Alice(config);
    ASSERT_TRUE(WaitUntil([&] { return alice.Contact("carol").has_value(); }));
    EXPECT_TRUE(alice.Contact("bob")->listed);
    EXPECT_TRUE(alice.Contact("mallory")->blocked);
    EXPECT_TRUE(alice.Get<bool>([&] { return alice.Store().IsKnownGroup("Work: late"); }));
    EXPECT_EQ(ReadFile(home_ / "client0" / "data" / "alice.aim"), config)
        << "named as AIM compares names";
    EXPECT_TRUE(server_->WaitReceived("alice", "toc_add_buddy bob carol"));
}

TEST_F(AimEndToEndTest, TheLocalFileServesWhenNoConfigurationComes) {
    ASSERT_TRUE(Control(R"({"cmd":"hold_config","on":true})"));
    AimTestClient& alice = NewClient(300ms);
    std::filesystem::create_directories(home_ / "client0" / "data");
    std::ofstream(home_ / "client0" / "data" / "al ice.aim", std::ios::binary) << "g Pals\nb Bob\n";
    ASSERT_TRUE(alice.SignIn("Al Ice", "s3cret"));
    EXPECT_TRUE(server_->WaitReceived("alice", "toc_add_buddy bob"));
    ASSERT_TRUE(alice.Contact("bob").has_value());
    // The file of an earlier version (named with the blank) was read, and now goes by the
    // name AIM compares.
    EXPECT_FALSE(std::filesystem::exists(home_ / "client0" / "data" / "al ice.aim"));
    EXPECT_EQ(ReadFile(home_ / "client0" / "data" / "alice.aim"), "g Pals\nb Bob\n");
    EXPECT_EQ(alice.Get<std::string>([&] {
        return alice.Store().GroupOfContact(MakeItemKey(ServiceKind::Aim, "bob"));
    }),
              "Pals");

    // A CONFIG coming late is applied as well.
    ASSERT_TRUE(Control(R"({"cmd":"set_config","user":"alice","text":"g Pals\nb Bob\nb Dora\n"})"));
    ASSERT_TRUE(Control(R"({"cmd":"push_config","user":"alice"})"));
    EXPECT_TRUE(WaitUntil([&] { return alice.Contact("dora").has_value(); }));
    EXPECT_TRUE(server_->Violations("alice").empty());
}

TEST_F(AimEndToEndTest, PresenceFollowsTheServerWithSoundsOnlyOnlineAndOffline) {
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(alice.WaitForStatus("bob", StatusCode::Online));
    ASSERT_TRUE(Control(R"({"cmd":"bot_away","name":"Bob","message":"out"})"));
    ASSERT_TRUE(alice.WaitForStatus("bob", StatusCode::Away));
    ASSERT_TRUE(Control(R"({"cmd":"bot_away","name":"Bob"})"));
    ASSERT_TRUE(alice.WaitForStatus("bob", StatusCode::Online));
    ASSERT_TRUE(Control(R"({"cmd":"bot_signoff","name":"Bob"})"));
    ASSERT_TRUE(alice.WaitForStatus("bob", StatusCode::Offline));
    EXPECT_EQ(alice.feedback.Sounds(), (std::vector<Sound>{Sound::BuddyIn, Sound::BuddyOut}));
}

TEST_F(AimEndToEndTest, MessagesBothWaysKeepTheirHtmlAndColons) {
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(BotIm("Bob", "<B>at 10:30:</B> ok:"));
    ASSERT_TRUE(alice.WaitForLines(1));
    const auto line = alice.conversations->Lines()[0];
    EXPECT_EQ(line.senderLabel, "Bob");
    EXPECT_EQ(line.text, "<B>at 10:30:</B> ok:");

    const std::string typed = "it's 10:30 {ok} $5 \"quoted\" (yes) \\o/";
    const bool sent =
        alice.Get<bool>([&] { return alice.Client()->SendInstantMessage("Bob", typed); });
    EXPECT_TRUE(sent);
    const std::string expected =
        "IM_IN:Al Ice:F:" +
        WrapOutgoingHtml(typed, alice.Get<CharFormat>([&] { return alice.ChatFont(); }));
    EXPECT_TRUE(server_->WaitSent("bob", expected));
    EXPECT_TRUE(HasText(server_->Sent("bob"), expected));
    EXPECT_TRUE(server_->Violations("alice").empty());
}

TEST_F(AimEndToEndTest, TextWithMarkupCharactersArrivesAsTyped) {
    AimTestClient& alice = Alice();
    AimTestClient& bob = BobClient();
    const Strings typed = {"I <3 you", "if a<b and c>d", "&amp; literal", "<b>", "grr >:o"};
    for (const std::string& text : typed)
        ASSERT_TRUE(
            alice.Get<bool>([&] { return alice.Client()->SendInstantMessage("Bob", text); }));
    ASSERT_TRUE(bob.WaitForLines(typed.size()));
    const auto lines = bob.conversations->Lines();
    for (std::size_t i = 0; i < typed.size(); ++i) {
        EXPECT_TRUE(lines[i].html);
        EXPECT_EQ(ShownText(lines[i].text), typed[i]) << lines[i].text;
    }
    // Any client reading the HTML sees text, not tags.
    EXPECT_TRUE(AnyHolds(server_->Sent("bob"), ">I &lt;3 you<"));
    EXPECT_TRUE(AnyHolds(server_->Sent("bob"), ">&lt;b&gt;<"));

    // A chat line: the other member sees it as typed, and so does the sender, whose own line
    // comes back from the server.
    ASSERT_TRUE(alice.Get<bool>([&] { return alice.Client()->JoinChatRoom("Lobby"); }));
    ASSERT_TRUE(WaitUntil([&] { return !alice.chats.Calls().empty(); }));
    const AimJson rooms = server_->Control(R"({"cmd":"rooms"})");
    ASSERT_EQ(rooms["rooms"].items.size(), 1u);
    const std::string id = rooms["rooms"].items[0]["id"].text;
    ASSERT_TRUE(bob.Get<bool>([&] { return bob.Client()->JoinChatRoom("Lobby"); }));
    ASSERT_TRUE(alice.WaitForCall("enter " + id + " Bob"));
    const std::string line = "if a<b and c>d & I <3 you";
    ASSERT_TRUE(
        bob.Get<bool>([&] { return bob.Client()->SendChatLine(bob.chats.KeyOf(id), line); }));
    ASSERT_TRUE(WaitUntil([&] { return !ChatLineHtml(alice.chats.Calls(), id, "Bob").empty(); }));
    EXPECT_EQ(ShownText(ChatLineHtml(alice.chats.Calls(), id, "Bob")), line);
    ASSERT_TRUE(WaitUntil([&] { return !ChatLineHtml(bob.chats.Calls(), id, "Bob").empty(); }));
    EXPECT_EQ(ShownText(ChatLineHtml(bob.chats.Calls(), id, "Bob")), line);
    EXPECT_TRUE(server_->Violations("alice").empty());
    EXPECT_TRUE(server_->Violations("bob").empty());
}

TEST_F(AimEndToEndTest, AMessageToSomeoneNotOnlineComesBackNotDelivered) {
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(alice.SendInConversation("Bob", "delivered"));
    ASSERT_TRUE(alice.SendInConversation("Ghost", "are you there? <3"));
    ASSERT_TRUE(server_->WaitSent("alice", "ERROR:901:ghost"));
    ASSERT_TRUE(WaitUntil([&] { return !alice.conversations->SendResults().empty(); }));
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    ASSERT_EQ(alice.conversations->SendResults().size(), 1u) << "Bob's message went";
    EXPECT_EQ(alice.conversations->SendResultKeys()[0], MakeItemKey(ServiceKind::Aim, "ghost"));
    const SendOutcome outcome = alice.conversations->SendResults()[0];
    EXPECT_EQ(outcome.failure, SendFailure::NotDelivered);
    EXPECT_EQ(outcome.unsent, "are you there? <3");
    EXPECT_EQ(SendFailureText(outcome), "Ghost is not online: the message was not delivered.");
    EXPECT_TRUE(alice.feedback.Messages().empty()) << "no box of its own";
    EXPECT_TRUE(server_->Violations("alice").empty());
}

TEST_F(AimEndToEndTest, AnIdleSessionSendsKeepAlivesThatTheServerTakes) {
    ASSERT_TRUE(Bot("Bob"));
    AimTestClient& alice = NewClient();
    alice.settings.keepAlivePeriod = 50ms;
    ASSERT_TRUE(alice.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(alice.WaitSignedOn());
    auto keepAlives = [&] {
        return server_->Control(R"({"cmd":"received","user":"alice"})")["keepalives"].number;
    };
    ASSERT_TRUE(WaitUntil([&] { return keepAlives() >= 3; }));
    // Numbered with the other frames, and the session goes on.
    ASSERT_TRUE(RoundTrip(alice, *server_, "still here"));
    EXPECT_TRUE(server_->Violations("alice").empty()) << server_->Violations("alice")[0];
    EXPECT_EQ(alice.Losses(), 0);
    EXPECT_TRUE(alice.feedback.Messages().empty());
}

TEST_F(AimEndToEndTest, AwayRepliesGoToKnownContactsOnly) {
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(Bot("Stranger"));
    alice.SetAwayMessage("Back soon (really)");
    alice.SetStatus(MyStatus::Busy);
    EXPECT_TRUE(server_->WaitReceived("alice", R"x(toc_set_away "Back soon \(really\)")x"));

    ASSERT_TRUE(BotIm("Stranger", "hello?"));
    ASSERT_TRUE(BotIm("Bob", "are you there?"));
    const std::string reply = "IM_IN:Al Ice:T:<HTML><BODY><FONT FACE=\"Times New Roman\" "
                              "COLOR=\"000000\" SIZE=3><HR><B>Away Message:</B> Back soon "
                              "(really)<HR></FONT></BODY></HTML>";
    EXPECT_TRUE(server_->WaitSent("bob", reply));
    // Everything the client sent after the stranger's message has reached the server now.
    EXPECT_FALSE(AnyHolds(server_->Sent("stranger"), "IM_IN:")) << "no reply to a stranger";
    ASSERT_TRUE(alice.WaitForLines(2)) << "both messages are shown";

    alice.SetStatus(MyStatus::Online);
    EXPECT_TRUE(server_->WaitReceived("alice", "toc_set_away"));
    ASSERT_TRUE(BotIm("Bob", "back?"));
    ASSERT_TRUE(alice.WaitForLines(3));
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    std::size_t replies = 0;
    for (const std::string& text : server_->Sent("bob"))
        replies += text == reply;
    EXPECT_EQ(replies, 1u);
}

// Two users away at once: the away reply arrives marked as automatic, is shown as such, and
// is never answered.
TEST_F(AimEndToEndTest, AnAwayReplyArrivesAutomaticAndIsNeverAnswered) {
    AimTestClient& alice = Alice("g Buddies\nb Bob\n");
    ASSERT_TRUE(Control(R"({"cmd":"set_config","user":"bob","text":"g Buddies\nb Al Ice\n"})"));
    AimTestClient& bob = NewClient();
    ASSERT_TRUE(bob.SignIn("Bob", "pw"));
    ASSERT_TRUE(bob.WaitSignedOn());
    ASSERT_TRUE(server_->WaitReceived("bob", "toc_init_done"));
    ASSERT_TRUE(alice.WaitForStatus("bob", StatusCode::Online));
    ASSERT_TRUE(bob.WaitForStatus("al ice", StatusCode::Online));
    alice.SetAwayMessage("gone");
    alice.SetStatus(MyStatus::Away);
    bob.SetAwayMessage("me too");
    bob.SetStatus(MyStatus::Busy);
    ASSERT_TRUE(server_->WaitReceived("alice", R"(toc_set_away "gone")"));
    ASSERT_TRUE(server_->WaitReceived("bob", R"(toc_set_away "me too")"));

    ASSERT_TRUE(bob.Get<bool>([&] { return bob.Client()->SendInstantMessage("Al Ice", "hi"); }));
    ASSERT_TRUE(server_->WaitReceived("alice", "Away Message:</B> gone"));
    const Strings fromAlice = server_->Received("alice");
    const auto reply = std::find_if(fromAlice.begin(), fromAlice.end(), [](const std::string& t) {
        return t.rfind("toc_send_im bob ", 0) == 0;
    });
    ASSERT_NE(reply, fromAlice.end());
    EXPECT_EQ(reply->substr(reply->size() - 5), " auto") << *reply;
    ASSERT_TRUE(bob.WaitForLines(1));
    const auto line = bob.conversations->Lines()[0];
    EXPECT_EQ(line.senderLabel, "Al Ice");
    EXPECT_TRUE(line.autoResponse);
    EXPECT_NE(line.text.find("Away Message:</B> gone"), std::string::npos);

    // Bob is away too, and Alice a known contact: still no answer to the automatic reply.
    // Alice's own message to Bob gets his away reply; both have then sent exactly one.
    ASSERT_TRUE(
        alice.Get<bool>([&] { return alice.Client()->SendInstantMessage("Bob", "still?"); }));
    ASSERT_TRUE(server_->WaitReceived("bob", "Away Message:</B> me too"));
    ASSERT_TRUE(alice.WaitForLines(2));
    EXPECT_FALSE(alice.conversations->Lines()[0].autoResponse) << "Bob's own message";
    EXPECT_TRUE(alice.conversations->Lines()[1].autoResponse);
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    ASSERT_TRUE(RoundTrip(bob, *server_, "mark")); // to himself: only after all he sent
    std::size_t automatic = 0;
    for (const std::string& text : server_->Received("alice"))
        automatic += text.find(" auto") != std::string::npos;
    for (const std::string& text : server_->Received("bob"))
        automatic += text.find(" auto") != std::string::npos;
    EXPECT_EQ(automatic, 2u);
    EXPECT_TRUE(server_->Violations("alice").empty()) << server_->Violations("alice")[0];
    EXPECT_TRUE(server_->Violations("bob").empty()) << server_->Violations("bob")[0];
}

// A server that ends the connection on a repeated away message keeps the session: the away
// state goes out only when it or its message changes, and again after a new sign-on.
TEST_F(AimEndToEndTest, TheAwayStateGoesOutOnlyWhenItChanges) {
    ASSERT_TRUE(Control(R"({"cmd":"strict_away","on":true})"));
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    alice.SetAwayMessage("brb");
    for (MyStatus status : {MyStatus::Busy, MyStatus::Away, MyStatus::OutToLunch})
        alice.SetStatus(status);
    alice.SetAwayMessage("lunch");
    alice.SetStatus(MyStatus::OutToLunch);
    alice.SetStatus(MyStatus::Online);
    alice.SetStatus(MyStatus::Online);
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    Strings aways;
    for (const std::string& text : server_->Received("alice"))
        if (text.rfind("toc_set_away", 0) == 0)
            aways.push_back(text);
    EXPECT_EQ(aways, (Strings{R"(toc_set_away "brb")", R"(toc_set_away "lunch")",
                              "toc_set_away"}));
    EXPECT_EQ(alice.Losses(), 0);
    EXPECT_TRUE(server_->Violations("alice").empty()) << server_->Violations("alice")[0];

    // A new sign-on starts back: the away state chosen goes out again.
    alice.SetStatus(MyStatus::Away);
    alice.SignOut();
    ASSERT_TRUE(alice.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(WaitUntil([&] { return alice.SignOns() == 2; }));
    ASSERT_TRUE(server_->WaitReceived("alice", "toc_init_done"));
    ASSERT_FALSE(HasText(server_->Received("alice"), R"(toc_set_away "brb")"))
        << "the new session's texts";
    EXPECT_TRUE(HasText(server_->Received("alice"), R"(toc_set_away "lunch")"));
    alice.SetStatus(MyStatus::Busy);
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    EXPECT_EQ(alice.Losses(), 0);
    EXPECT_TRUE(server_->Violations("alice").empty()) << server_->Violations("alice")[0];
}

TEST_F(AimEndToEndTest, ABlockedSendersMessagesAreDropped) {
    ASSERT_TRUE(Control(R"({"cmd":"enforce_deny","on":false})"));
    AimTestClient& alice = Alice("g Buddies\nb Bob\nb Mallory\nd Mallory\n");
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(Bot("Mallory"));
    ASSERT_TRUE(BotIm("Mallory", "let me in"));
    ASSERT_TRUE(BotIm("Bob", "hi"));
    ASSERT_TRUE(alice.WaitForLines(1));
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    const auto lines = alice.conversations->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].senderLabel, "Bob");
}

TEST_F(AimEndToEndTest, BlockingGoesToTheServersDenyListAndComesBack) {
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(alice.WaitForStatus("bob", StatusCode::Online));
    alice.Run([&] {
        CContactOperations(alice.Store()).ToggleBlock(MakeItemKey(ServiceKind::Aim, "bob"));
    });
    ASSERT_TRUE(WaitUntil([&] {
        const AimJson config = server_->Control(R"({"cmd":"config","user":"alice"})")["config"];
        return config.text == "d Bob\ng Online\ng Buddies\nb Bob\n";
    }));
    // The server denies Bob now: his messages bounce.
    const AimJson bounced =
        server_->Control(R"({"cmd":"bot_im","from":"Bob","to":"alice","text":"hi"})");
    EXPECT_EQ(bounced["replies"].Strings(), Strings{"ERROR:901:alice"});

    alice.SignOut();
    AimTestClient& again = NewClient();
    ASSERT_TRUE(again.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(WaitUntil([&] { return again.Contact("bob").has_value(); }));
    EXPECT_TRUE(again.Contact("bob")->blocked);
    EXPECT_EQ(again.Contact("bob")->listMark, 'd');

    again.Run([&] {
        CContactOperations(again.Store()).ToggleBlock(MakeItemKey(ServiceKind::Aim, "bob"));
    });
    ASSERT_TRUE(WaitUntil([&] {
        const AimJson config = server_->Control(R"({"cmd":"config","user":"alice"})")["config"];
        return config.text == "g Online\ng Buddies\nb Bob\n";
    }));
}

TEST_F(AimEndToEndTest, EveryErrorCodeShowsItsWords) {
    AimTestClient& alice = Alice("");
    struct Case {
        std::string text, box;
    };
    const Case cases[] = {
        {"ERROR:901:bob", "bob not currently available"},
        {"ERROR:902:bob", "Warning of bob not currently available"},
        {"ERROR:903", "A message has been dropped, you are exceeding the server speed limit"},
        {"ERROR:911", "Error validating input"},
        {"ERROR:912", "Invalid account"},
        {"ERROR:913", "Error encountered while processing request"},
        {"ERROR:914", "Service unavailable"},
        {"ERROR:950:Lobby", "Chat in Lobby is unavailable."},
        {"ERROR:960:bob", "You are sending message too fast to bob"},
        {"ERROR:961:bob", "You missed an im from bob because it was too big."},
        {"ERROR:962:bob", "You missed an im from bob because it was sent too fast."},
        {"ERROR:970", "Failure"},
        {"ERROR:971", "Too many matches"},
        {"ERROR:972", "Need more qualifiers"},
        {"ERROR:973", "Dir service temporarily unavailable"},
        {"ERROR:974", "Email lookup restricted"},
        {"ERROR:975", "Keyword Ignored"},
        {"ERROR:976", "No Keywords"},
        {"ERROR:977", "Language not supported"},
        {"ERROR:978", "Country not supported"},
        {"ERROR:979:x", "Failure unknown x"},
        {"ERROR:980", "Incorrect nickname or password."},
        {"ERROR:981", "The service is temporarily unavailable."},
        {"ERROR:982", "Your warning level is currently too high to sign on."},
        {"ERROR:983", "You have been connecting and disconnecting too frequently. Wait 10 "
                      "minutes and try again. If you continue to try, you will need to wait "
                      "even longer."},
        {"ERROR:989:why", "An unknown signon error has occurred why"},
        {"ERROR:999", ""}, // a code without a row: an empty box
    };
    for (const Case& c : cases) {
        const std::size_t before = alice.feedback.Messages().size();
        ASSERT_TRUE(
            Control(R"({"cmd":"send","user":"alice","text":)" + AimJsonQuote(c.text) + "}"));
        ASSERT_TRUE(WaitUntil([&] { return alice.feedback.Messages().size() > before; })) << c.text;
        const auto message = alice.feedback.Messages().back();
        EXPECT_EQ(message.text, c.box) << c.text;
        EXPECT_EQ(message.caption, "AIM ERROR");
    }
    // A row that names its argument shows nothing without one: the next box is the next
    // error's.
    ASSERT_TRUE(Control(R"({"cmd":"send","user":"alice","text":"ERROR:901"})"));
    ASSERT_TRUE(Control(R"({"cmd":"send","user":"alice","text":"ERROR:912"})"));
    ASSERT_TRUE(WaitUntil([&] { return alice.feedback.Messages().size() > std::size(cases); }));
    EXPECT_EQ(alice.feedback.Messages().size(), std::size(cases) + 1);
    EXPECT_EQ(alice.feedback.Messages().back().text, "Invalid account");
}

TEST_F(AimEndToEndTest, LosingTheServerRemovesOnlyTheAimContacts) {
    AimTestClient& alice = Alice();
    alice.Run([&] {
        alice.Store().PlaceItem(ServiceKind::Home, StatusCode::Online, false, "homer", "");
    });
    ASSERT_TRUE(alice.Contact("bob").has_value());
    ASSERT_TRUE(Control(R"({"cmd":"kick","user":"alice"})"));
    ASSERT_TRUE(WaitUntil([&] { return alice.Losses() == 1; }));
    EXPECT_FALSE(alice.Contact("bob").has_value());
    EXPECT_TRUE(alice.Get<bool>(
        [&] { return alice.Store().Find(MakeItemKey(ServiceKind::Home, "homer")) != nullptr; }));
    EXPECT_EQ(Messages(alice), Strings{"Aim Server is down"});
    EXPECT_EQ(alice.feedback.Messages()[0].caption, "Instant Messenger");
}

TEST_F(AimEndToEndTest, ChatRoomsEndToEnd) {
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(alice.Get<bool>([&] { return alice.Client()->JoinChatRoom(" Lobby  Room "); }));
    ASSERT_TRUE(WaitUntil([&] { return !alice.chats.Calls().empty(); }));
    const std::string open = alice.chats.Calls()[0];
    ASSERT_EQ(open.rfind("open ", 0), 0u);
    const std::string id = open.substr(5, open.find(' ', 5) - 5);
    EXPECT_EQ(open, "open " + id + " Lobby Room");
    const ChatRoomKey room = alice.chats.KeyOf(id);
    EXPECT_TRUE(alice.WaitForCall("member " + id + " Al Ice")) << "the first list is silent";

    ASSERT_TRUE(Control(R"({"cmd":"bot_chat_join","name":"Bob","room":"Lobby Room"})"));
    EXPECT_TRUE(alice.WaitForCall("enter " + id + " Bob"));
    ASSERT_TRUE(Control(
        R"({"cmd":"bot_chat_send","name":"Bob","room":"Lobby Room","text":"at 10:30: <B>hi</B>"})"));
    EXPECT_TRUE(alice.WaitForCall("line " + id + " Bob: at 10:30: <B>hi</B>"));
    ASSERT_TRUE(Control(
        R"({"cmd":"bot_chat_whisper","name":"Bob","room":"Lobby Room","to":"alice","text":"psst"})"));
    EXPECT_TRUE(alice.WaitForCall("whisper " + id + " Bob: psst"));

    ASSERT_TRUE(alice.Get<bool>([&] { return alice.Client()->SendChatLine(room, "hello (all)"); }));
    const std::string html =
        WrapOutgoingHtml("hello (all)", alice.Get<CharFormat>([&] { return alice.ChatFont(); }));
    EXPECT_TRUE(server_->WaitSent("bob", "CHAT_IN:" + id + ":Al Ice:F:" + html));
    EXPECT_TRUE(alice.WaitForCall("line " + id + " Al Ice: " + html)) << "the own line comes back";

    ASSERT_TRUE(alice.Get<bool>(
        [&] { return alice.Client()->InviteToChat(room, "Join me", "bob,\r\nnobody"); }));
    EXPECT_TRUE(server_->WaitSent("bob", "CHAT_INVITE:Lobby Room:" + id + ":Al Ice:Join me"));

    ASSERT_TRUE(Control(R"({"cmd":"bot_chat_leave","name":"Bob","room":"Lobby Room"})"));
    EXPECT_TRUE(alice.WaitForCall("leave " + id + " Bob"));

    // An invitation in: accepted, the room's window opens.
    ASSERT_TRUE(Control(R"({"cmd":"bot_chat_join","name":"Bob","room":"Back Room"})"));
    ASSERT_TRUE(Control(
        R"({"cmd":"bot_chat_invite","name":"Bob","room":"Back Room","to":"alice","text":"come: now"})"));
    ASSERT_TRUE(WaitUntil([&] { return !alice.feedback.Questions().empty(); }));
    EXPECT_EQ(
        alice.feedback.Questions()[0],
        "AIM: Bob is inviting you to chat in room: Back Room\r\n\r\nInvite Message: come: now");
    ASSERT_TRUE(WaitUntil([&] {
        const Strings calls = alice.chats.Calls();
        return AnyHolds(calls, " Back Room") && calls.back().rfind("member ", 0) == 0;
    }));
    const AimJson rooms = server_->Control(R"({"cmd":"rooms"})");
    std::string backId;
    for (const AimJson& r : rooms["rooms"].items)
        if (r["name"].text == "Back Room")
            backId = r["id"].text;
    ASSERT_TRUE(alice.chats.IsOpen(backId));

    // The user closes the first room; the server takes her out of the second.
    alice.Run([&] { alice.chats.Close(room); });
    EXPECT_TRUE(server_->WaitReceived("alice", "toc_chat_leave " + id));
    ASSERT_TRUE(
        Control(R"({"cmd":"chat_left","user":"alice","room_id":)" + AimJsonQuote(backId) + "}"));
    EXPECT_TRUE(alice.WaitForCall("close " + backId));
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    EXPECT_FALSE(AnyHolds(server_->Received("alice"), "toc_chat_leave " + backId));
    EXPECT_TRUE(alice.feedback.Messages().empty()) << "no error box on the way";
    EXPECT_TRUE(server_->Violations("alice").empty());
}

TEST_F(AimEndToEndTest, DecliningAnInvitationSendsNothing) {
    AimTestClient& alice = Alice();
    alice.feedback.AnswerYes(false);
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(Control(R"({"cmd":"bot_chat_join","name":"Bob","room":"Back Room"})"));
    ASSERT_TRUE(Control(
        R"({"cmd":"bot_chat_invite","name":"Bob","room":"Back Room","to":"alice","text":"hi"})"));
    ASSERT_TRUE(WaitUntil([&] { return !alice.feedback.Questions().empty(); }));
    EXPECT_EQ(alice.feedback.QuestionDefaults(), std::vector<DefaultAnswer>{DefaultAnswer::No})
        << "Enter declines a stranger's invitation";
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    EXPECT_FALSE(AnyHolds(server_->Received("alice"), "toc_chat_accept"));
    EXPECT_TRUE(alice.chats.Calls().empty());
}

TEST_F(AimEndToEndTest, ASilentServerLeavesTheLocalListAndASignOutThatWorks) {
    ASSERT_TRUE(Control(R"({"cmd":"silent","on":true})"));
    AimTestClient& alice = NewClient(300ms);
    std::filesystem::create_directories(home_ / "client0" / "data");
    std::ofstream(home_ / "client0" / "data" / "al ice.aim", std::ios::binary) << "b Bob\n";
    ASSERT_TRUE(alice.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(WaitUntil([&] { return alice.Contact("bob").has_value(); }));
    EXPECT_EQ(alice.Get<int>([&] { return alice.Client()->SignOnState(); }), 1);
    alice.SignOut();
    EXPECT_FALSE(alice.Contact("bob").has_value());
    EXPECT_EQ(alice.Losses(), 0);
    EXPECT_TRUE(alice.feedback.Messages().empty());
}

TEST_F(AimEndToEndTest, AServerThatClosesDuringSignOnIsTold) {
    ASSERT_TRUE(Control(R"({"cmd":"hold_signon","on":true})"));
    AimTestClient& alice = NewClient();
    ASSERT_TRUE(alice.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(server_->WaitReceived("alice", "toc_signon"));
    ASSERT_TRUE(Control(R"({"cmd":"kick","user":"alice"})"));
    ASSERT_TRUE(WaitUntil([&] { return alice.Losses() == 1; }));
    EXPECT_EQ(Messages(alice), Strings{"Aim Server is down"});
    EXPECT_EQ(alice.SignOns(), 0);
}

TEST_F(AimEndToEndTest, AFrameTooBigToHoldEndsTheSessionWithItsOwnBox) {
    AimTestClient& alice = Alice("");
    // A header announcing 4097 bytes, and the bytes: more than one frame may hold.
    ASSERT_EQ(FlapFramer::kMaxPayload, 4096u);
    std::string hex = "2a0200011001";
    for (int i = 0; i < 4097; ++i)
        hex += "41";
    ASSERT_TRUE(Control(R"({"cmd":"raw","user":"alice","hex":")" + hex + "\"}"));
    ASSERT_TRUE(WaitUntil([&] { return alice.Losses() == 1; }));
    EXPECT_EQ(Messages(alice), Strings{"Error, outgoing Aim Incoming Too Big"});
}

TEST_F(AimEndToEndTest, ALongBuddyListIsWatchedWhole) {
    // Longer than any one command holds (a CONFIG frame could not carry it either): the
    // local list of an earlier run.
    std::string config = "g Crowd\n";
    for (int i = 0; i < 300; ++i)
        config += "b buddy " + std::to_string(i) + "\n";
    ASSERT_TRUE(Control(R"({"cmd":"hold_config","on":true})"));
    AimTestClient& alice = NewClient(300ms);
    std::filesystem::create_directories(home_ / "client0" / "data");
    std::ofstream(home_ / "client0" / "data" / "al ice.aim", std::ios::binary) << config;
    ASSERT_TRUE(alice.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(WaitUntil([&] {
        const AimJson users = server_->Control(R"({"cmd":"users"})");
        for (const AimJson& user : users["users"].items)
            if (user["normal"].text == "alice")
                return user["buddies"].items.size() >= 300;
        return false;
    }));
    std::size_t commands = 0;
    for (const std::string& text : server_->Received("alice"))
        commands += text.rfind("toc_add_buddy ", 0) == 0;
    EXPECT_GT(commands, 2u) << "the user alone first, then the list in parts";
    ASSERT_TRUE(Bot("Buddy 299"));
    EXPECT_TRUE(alice.WaitForStatus("buddy 299", StatusCode::Online));
    EXPECT_TRUE(server_->Violations("alice").empty());
    EXPECT_EQ(alice.Losses(), 0);
}

TEST_F(AimEndToEndTest, AConfigurationOfTheLargestSizeSignsOn) {
    // 2048 bytes, all the server keeps: the CONFIG frame and those around it reach the
    // client in reads that together hold more than one frame.
    std::string config = "g Buddies\n";
    for (int i = 0; i < 150; ++i)
        config += "b buddy " + std::string(i < 10 ? "00" : i < 100 ? "0" : "") +
                  std::to_string(i) + "\n";
    config += "g " + std::string(2048 - config.size() - 3, 'w') + "\n";
    ASSERT_EQ(config.size(), 2048u);
    AimTestClient& alice = Alice(config);
    ASSERT_TRUE(WaitUntil([&] { return alice.Contact("buddy 149").has_value(); }));
    EXPECT_TRUE(alice.Contact("buddy 000")->listed);
    EXPECT_EQ(ReadFile(home_ / "client0" / "data" / "alice.aim"), config);
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    EXPECT_EQ(alice.Losses(), 0);
    EXPECT_TRUE(alice.feedback.Messages().empty());
}

TEST_F(AimEndToEndTest, TwoFramesOfTheLargestSizeBackToBackArriveBoth) {
    AimTestClient& alice = Alice();
    const std::string head = "IM_IN:Bob:F:";
    const std::string first = head + std::string(FlapFramer::kMaxPayload - head.size(), 'a');
    const std::string second = head + std::string(FlapFramer::kMaxPayload - head.size(), 'b');
    ASSERT_TRUE(Control(R"({"cmd":"send","user":"alice","texts":[)" + AimJsonQuote(first) + "," +
                        AimJsonQuote(second) + "]}"));
    ASSERT_TRUE(alice.WaitForLines(2));
    const auto lines = alice.conversations->Lines();
    EXPECT_EQ(lines[0].text.substr(0, 3), "aaa");
    EXPECT_EQ(lines[1].text.substr(0, 3), "bbb");
    EXPECT_EQ(alice.Losses(), 0);
    EXPECT_TRUE(alice.feedback.Messages().empty());
}

TEST_F(AimEndToEndTest, ALongMessageGoesInPiecesThatEveryCorvidTakesInOneFrame) {
    // The server knows the sender as "Al Ice", a name longer than the one she sends with.
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    std::string typed;
    for (int i = 0; i < 3000; ++i)
        typed += i % 100 == 99 ? "\xC3\xA9" : "x"; // no blank to cut at, some two-byte characters
    const std::vector<std::string> pieces = alice.Get<std::vector<std::string>>([&] {
        std::string rest;
        auto split = SplitToFit(
            typed,
            [&](std::string_view piece) {
                return alice.Client()->FitsOneMessage("bob", std::string(piece));
            },
            rest);
        EXPECT_TRUE(rest.empty());
        for (const std::string& piece : split)
            EXPECT_TRUE(alice.Client()->SendInstantMessage("bob", piece));
        return split;
    });
    ASSERT_GT(pieces.size(), 1u);
    std::string joined;
    for (const std::string& piece : pieces)
        joined += piece;
    EXPECT_EQ(joined, typed) << "nothing lost, nothing cut inside a character";
    ASSERT_TRUE(server_->WaitSent("bob", pieces.back() + "</FONT>"));
    const CharFormat font = alice.Get<CharFormat>([&] { return alice.ChatFont(); });
    std::size_t received = 0;
    for (const std::string& text : server_->Sent("bob")) {
        if (text.rfind("IM_IN:Al Ice:F:", 0) != 0)
            continue;
        EXPECT_EQ(text, "IM_IN:Al Ice:F:" + WrapOutgoingHtml(pieces[received], font))
            << "each piece whole, in the user's font";
        EXPECT_LE(FlapFramer::kHeaderSize + text.size() + 1, kPeerFrameLimit);
        ++received;
    }
    EXPECT_EQ(received, pieces.size());
    EXPECT_TRUE(server_->Violations("alice").empty());
}

TEST_F(AimEndToEndTest, ALongMessageFromAPeerReachesTheWindowWhole) {
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    // What one full piece from another Corvid looks like: well past the old 499-byte cut,
    // a tag at its end.
    std::string text = "<B>";
    while (text.size() < 1400)
        text += "\xD0\x96\xD0\xB8 "; // Cyrillic
    text += "</B>";
    ASSERT_TRUE(BotIm("Bob", text));
    ASSERT_TRUE(alice.WaitForLines(1));
    EXPECT_EQ(alice.conversations->Lines()[0].text, text);
    EXPECT_TRUE(alice.conversations->Lines()[0].html);
}

TEST_F(AimEndToEndTest, ABuddyListedUnderAnotherSpellingIsTheSameUser) {
    ASSERT_TRUE(Control(R"({"cmd":"enforce_deny","on":false})"));
    AimTestClient& alice = Alice("g Buddies\nb bobsmith\n");
    ASSERT_TRUE(Bot("Bob Smith")); // the server's form of the name
    ASSERT_TRUE(Bot("Bob")); // answers the round trips
    ASSERT_TRUE(alice.WaitForStatus("bobsmith", StatusCode::Online)) << "comes online";
    EXPECT_EQ(alice.Get<std::size_t>([&] {
        std::size_t aim = 0;
        for (const auto& [key, record] : alice.Store().items())
            aim += record->service == ServiceKind::Aim;
        return aim;
    }),
              1u)
        << "one record for both spellings";

    // Messaged from the list by the name it is listed under.
    ASSERT_TRUE(alice.Get<bool>([&] {
        const ContactRecord* listed = alice.Store().Find(MakeItemKey(ServiceKind::Aim, "bobsmith"));
        return listed && alice.Client()->SendInstantMessage(listed->loginName.str(), "hi bob");
    }));
    EXPECT_TRUE(server_->WaitSent("bob smith", "hi bob</FONT>"));

    // Away: his message gets the reply, as a known contact's does.
    alice.SetStatus(MyStatus::Away);
    ASSERT_TRUE(BotIm("Bob Smith", "there?"));
    EXPECT_TRUE(server_->WaitSent("bob smith", "Away Message:"));
    alice.SetStatus(MyStatus::Online);

    // Blocked: his messages are dropped.
    alice.Run([&] {
        CContactOperations(alice.Store()).ToggleBlock(MakeItemKey(ServiceKind::Aim, "Bob Smith"));
    });
    ASSERT_TRUE(alice.Contact("bobsmith")->blocked);
    const std::size_t shown = alice.conversations->Lines().size();
    ASSERT_TRUE(BotIm("Bob Smith", "let me in"));
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    EXPECT_EQ(alice.conversations->Lines().size(), shown);
}

TEST_F(AimEndToEndTest, AStatusChosenWhileSigningOnGoesOnceSignedOn) {
    ASSERT_TRUE(Control(R"({"cmd":"hold_signon","on":true})"));
    AimTestClient& first = NewClient();
    ASSERT_TRUE(first.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(server_->WaitReceived("alice", "toc_signon"));
    first.SetAwayMessage("brb");
    first.SetStatus(MyStatus::Away);
    // Nothing but the sign-on goes out while the server has not answered it.
    ASSERT_TRUE(Control(R"({"cmd":"kick","user":"alice"})"));
    ASSERT_TRUE(WaitUntil([&] { return first.Losses() == 1; }));
    EXPECT_EQ(server_->Received("alice").size(), 1u) << server_->Received("alice").back();
    EXPECT_TRUE(server_->Violations("alice").empty()) << server_->Violations("alice")[0];

    ASSERT_TRUE(Control(R"({"cmd":"hold_signon","on":false})"));
    AimTestClient& alice = NewClient();
    alice.SetAwayMessage("brb");
    alice.SetStatus(MyStatus::Away); // chosen before the sign-on is answered
    ASSERT_TRUE(alice.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(server_->WaitReceived("alice", "toc_init_done"));
    const Strings texts = server_->Received("alice");
    const auto away = std::find(texts.begin(), texts.end(), R"(toc_set_away "brb")");
    ASSERT_NE(away, texts.end()) << "sent once signed on";
    EXPECT_LT(away - texts.begin(),
              std::find(texts.begin(), texts.end(), "toc_init_done") - texts.begin());
    EXPECT_TRUE(server_->Violations("alice").empty()) << server_->Violations("alice")[0];
    ASSERT_TRUE(WaitUntil([&] {
        const AimJson users = server_->Control(R"({"cmd":"users"})");
        for (const AimJson& user : users["users"].items)
            if (user["normal"].text == "alice")
                return user["away"].text == "brb";
        return false;
    }));
}

TEST_F(AimEndToEndTest, NoConfigurationIsSentBeforeTheServersCame) {
    const std::string stored = "g Buddies\nb Bob\nb Carol\n";
    ASSERT_TRUE(Control(R"({"cmd":"set_config","user":"alice","text":)" + AimJsonQuote(stored) + "}"));
    ASSERT_TRUE(Control(R"({"cmd":"hold_config","on":true})"));
    ASSERT_TRUE(Bot("Bob")); // answers the round trip
    AimTestClient& alice = NewClient(200ms); // the local list (empty) serves at once
    ASSERT_TRUE(alice.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(alice.WaitSignedOn());
    ASSERT_TRUE(server_->WaitReceived("alice", "toc_init_done"));
    // The user adds a buddy before the server's list is known: the stored list stays.
    ASSERT_EQ(alice.Get<AddContactResult>([&] {
        return CContactOperations(alice.Store()).AddContact("Dora", ServiceKind::Aim);
    }),
              AddContactResult::Sent);
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    EXPECT_FALSE(AnyHolds(server_->Received("alice"), "toc_set_config"));
    EXPECT_EQ(server_->Control(R"({"cmd":"config","user":"alice"})")["config"].text, stored);

    // Once it came, the list goes with the change merged in.
    ASSERT_TRUE(Control(R"({"cmd":"push_config","user":"alice"})"));
    ASSERT_TRUE(WaitUntil([&] {
        const std::string now =
            server_->Control(R"({"cmd":"config","user":"alice"})")["config"].text;
        return now.find("b Dora") != std::string::npos && now.find("b Carol") != std::string::npos;
    }));
}

TEST_F(AimEndToEndTest, ReAddingAListedBuddyKeepsTheirPresence) {
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    ASSERT_TRUE(alice.WaitForStatus("bob", StatusCode::Online));
    for (const char* typed : {"Bob", "b o b"}) {
        ASSERT_EQ(alice.Get<StatusCode>([&] {
            CContactOperations(alice.Store()).AddContact(typed, ServiceKind::Aim);
            return alice.Store().Find(MakeItemKey(ServiceKind::Aim, "bob"))->status;
        }),
                  StatusCode::Online)
            << typed;
    }
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    EXPECT_EQ(alice.Contact("bob")->status, StatusCode::Online);
}

TEST_F(AimEndToEndTest, ASignOnErrorWhileSignedOnLeavesALaterLossTold) {
    AimTestClient& alice = Alice("");
    ASSERT_TRUE(Control(R"({"cmd":"send","user":"alice","text":"ERROR:983"})"));
    ASSERT_TRUE(WaitUntil([&] { return alice.feedback.Messages().size() == 1; }));
    ASSERT_TRUE(Control(R"({"cmd":"kick","user":"alice"})"));
    ASSERT_TRUE(WaitUntil([&] { return alice.Losses() == 1; }));
    EXPECT_EQ(Messages(alice).back(), "Aim Server is down");
}

TEST_F(AimEndToEndTest, RoomAndInvitedNamesTravelWhole) {
    AimTestClient& alice = Alice();
    ASSERT_TRUE(Bot("Bob"));
    const std::string name = R"(The "Quoted" Room \o/ [1])";
    ASSERT_TRUE(alice.Get<bool>([&] { return alice.Client()->JoinChatRoom(name); }));
    ASSERT_TRUE(WaitUntil([&] { return !alice.chats.Calls().empty(); }));
    const AimJson rooms = server_->Control(R"({"cmd":"rooms"})");
    ASSERT_EQ(rooms["rooms"].items.size(), 1u);
    EXPECT_EQ(rooms["rooms"].items[0]["name"].text, name);
    const std::string id = rooms["rooms"].items[0]["id"].text;
    EXPECT_TRUE(alice.WaitForCall("member " + id + " Al Ice"));
    ASSERT_TRUE(alice.Get<bool>([&] {
        return alice.Client()->InviteToChat(alice.chats.KeyOf(id), "come", "\"bob\"");
    }));
    ASSERT_TRUE(RoundTrip(alice, *server_, "mark"));
    EXPECT_TRUE(server_->Violations("alice").empty()) << server_->Violations("alice")[0];
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

// The server drops messages past AIM's rate limit, its levels scaled down by kScale so that a
// long paste takes seconds; the client's pace is scaled alike.
TEST_F(AimEndToEndTest, ALongPasteGoesAtTheServicesPaceWholeAndInOrder) {
    constexpr double kScale = 0.02;
    ASSERT_TRUE(Control(R"({"cmd":"rate_limit","scale":0.02})"));
    ASSERT_TRUE(Bot("Bob"));
    AimTestClient& alice = NewClient();
    const SendPace pace = AimSettings{}.messagePace;
    alice.settings.messagePace = {
        pace.burst, std::chrono::duration_cast<std::chrono::milliseconds>(pace.interval * kScale)};
    ASSERT_TRUE(alice.SignIn("Al Ice", "s3cret"));
    ASSERT_TRUE(alice.WaitSignedOn());

    std::string typed;
    for (int i = 0; i < 14000; ++i)
        typed += "w" + std::to_string(100000 + i) + (i % 10 == 9 ? " " : "");
    typed = Trim(typed);
    std::vector<std::string> pieces;
    SendOutcome first;
    alice.Run([&] {
        Conversation& bob = alice.Conversations().With(
            ServiceKind::Aim, MakeItemKey(ServiceKind::Aim, "bob"), "bob", "bob");
        alice.Conversations().ShowWindow(bob);
        ServiceClient& service = *alice.Client();
        const CharFormat font = alice.ChatFont();
        std::string rest;
        pieces = SplitToFit(
            typed,
            [&](std::string_view piece) {
                return service.FitsOneMessage(bob, std::string(piece), font);
            },
            rest);
        EXPECT_TRUE(rest.empty());
        for (const std::string& piece : pieces) {
            const auto result = service.SendInstantMessage(bob, piece, font);
            ASSERT_NE(result, ServiceClient::SendResult::Failed);
            (result == ServiceClient::SendResult::Sent ? first.sent : first.queued)
                .push_back(piece);
        }
    });
    ASSERT_GT(pieces.size(), 60u) << pieces.size();
    EXPECT_EQ(first.sent.size(), static_cast<std::size_t>(pace.burst));

    // Every piece reaches bob once, in order, and the server dropped none.
    const CharFormat font = alice.Get<CharFormat>([&] { return alice.ChatFont(); });
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::size_t told = first.sent.size();
            for (const SendOutcome& outcome : alice.conversations->SendResults())
                told += outcome.sent.size();
            return told >= pieces.size();
        },
        60s));
    ASSERT_TRUE(server_->WaitSent("bob", WrapOutgoingHtml(pieces.back(), font)));
    Strings arrived;
    for (const std::string& text : server_->Sent("bob"))
        if (text.rfind("IM_IN:Al Ice:F:", 0) == 0)
            arrived.push_back(text);
    ASSERT_EQ(arrived.size(), pieces.size()) << "what was shown as sent is what arrived";
    for (std::size_t i = 0; i < pieces.size(); ++i)
        EXPECT_EQ(arrived[i], "IM_IN:Al Ice:F:" + WrapOutgoingHtml(pieces[i], font)) << i;
    EXPECT_FALSE(HasText(server_->Sent("alice"), "ERROR:903"));
    EXPECT_EQ(server_->Control(R"({"cmd":"received","user":"alice"})")["too_fast"].number, 0);

    // Alice's window heard of each piece once, in order, with the rest still waiting each time.
    Strings shown = first.sent;
    for (const SendOutcome& outcome : alice.conversations->SendResults()) {
        EXPECT_EQ(outcome.failure, SendFailure::None);
        shown.insert(shown.end(), outcome.sent.begin(), outcome.sent.end());
        Strings account = shown;
        account.insert(account.end(), outcome.queued.begin(), outcome.queued.end());
        EXPECT_EQ(account, pieces);
    }
    EXPECT_EQ(shown, pieces);
    EXPECT_TRUE(alice.feedback.Messages().empty());
}

} // namespace
} // namespace corvid
