// The AIM client's sign-on, the TOC texts it handles and the commands it sends, fed and
// recorded on the test's own thread.
#include "AimClientFixture.h"

#include "aim/TocCommands.h"
#include "aim/TocText.h"
#include "format/HtmlConversion.h"
#include "net/FlapFramer.h"

#include <fstream>

namespace corvid {
namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CAimClientTest : public AimClientFixture {
  protected:
    // A conversation with that AIM name whose window is open, as the user opens one.
    Conversation& OpenWith(const std::string& name, const std::string& shown) {
        Conversation& conversation =
            book.With(ServiceKind::Aim, MakeItemKey(ServiceKind::Aim, name), name, shown);
        EXPECT_TRUE(book.ShowWindow(conversation));
        return conversation;
    }
    void Send(Conversation& conversation, const std::string& text) {
        ServiceClient& service = *client;
        EXPECT_EQ(service.SendInstantMessage(conversation, text, CharFormat{}),
                  ServiceClient::SendResult::Sent)
            << text;
    }
};

constexpr char kNotOnlineBox[] = "bob not currently available";
constexpr char kTooFastBox[] =
    "A message has been dropped, you are exceeding the server speed limit";
constexpr char kTooFastReason[] = "The message was not delivered: it was sent faster than the "
                                  "server takes messages. Wait a moment, then send it again.";

TEST_F(CAimClientTest, SignOnGreetsThenAnswersTheServersSignOnFrame) {
    EXPECT_TRUE(client->OpenConnection());
    EXPECT_TRUE(log->opened);
    EXPECT_FALSE(client->OnSignOnFrame()) << "a sign-on frame before FLAPON is not answered";
    EXPECT_TRUE(log->sent.empty());

    EXPECT_TRUE(client->SendFlapOn());
    EXPECT_EQ(client->SignOnState(), 1);
    EXPECT_EQ(main.TimerStarts(), 1);
    ASSERT_EQ(log->sent.size(), 1u);
    EXPECT_EQ(log->sent[0].type, 0);
    EXPECT_EQ(log->sent[0].bytes, "FLAPON\r\n\r\n");

    EXPECT_TRUE(client->OnSignOnFrame());
    EXPECT_EQ(client->SignOnState(), 2);
    ASSERT_EQ(log->sent.size(), 3u);
    EXPECT_EQ(log->sent[1].type, FlapFramer::kSignOnFrame);
    EXPECT_EQ(log->sent[1].bytes, "\0\0\0\x01\0\x01\0\x07My Name"s) << "the name as typed";
    EXPECT_EQ(log->sent[2].type, FlapFramer::kDataFrame);
    // The version is "AIM::" and a number of up to five digits, quoted.
    const std::string signon = log->sent[2].bytes;
    const std::string head = "toc_signon login.oscar.aol.com 5159 myname 0x31031b english \"AIM::";
    ASSERT_EQ(signon.rfind(head, 0), 0u) << signon;
    const std::string version = signon.substr(head.size());
    ASSERT_GE(version.size(), 3u);
    EXPECT_EQ(version.substr(version.size() - 2), "\"\0"s);
    const std::string digits = version.substr(0, version.size() - 2);
    EXPECT_TRUE(digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos)
        << digits;

    EXPECT_FALSE(client->OnSignOnFrame()) << "only once";
    EXPECT_EQ(log->sent.size(), 3u);
}

TEST_F(CAimClientTest, ConfigIsStoredAppliedAndAnswered) {
    Server("SIGN_ON:TOC1.0");
    EXPECT_EQ(main.SignedOn(), 1);
    EXPECT_EQ(NewCommands(), (Strings{"toc_add_buddy myname", "toc_init_done"}))
        << "before CONFIG the user alone";

    const std::string config = "m 1\ng Buddies\nb Alice\nd Mallory\nb Mallory\ng Work: late\n";
    Server("CONFIG:" + config);
    EXPECT_TRUE(client->ConfigReceived());
    EXPECT_EQ(NewCommands(), Strings{"toc_add_buddy alice mallory"});
    EXPECT_EQ(client->LocalConfig().Path(), Folder() / "data" / "myname.aim")
        << "named as AIM compares names";
    EXPECT_EQ(ReadFile(client->LocalConfig().Path()), config) << "byte for byte, colons too";
    EXPECT_TRUE(store.IsKnownGroup("Work: late"));
    ASSERT_NE(Aim("mallory"), nullptr);
    EXPECT_TRUE(Aim("mallory")->blocked);
    EXPECT_EQ(client->Config().permitDenyMode, 1);

    client->OnSignOnTimer();
    EXPECT_TRUE(NewCommands().empty()) << "no local configuration after a CONFIG";
    Server("CONFIG");
    EXPECT_TRUE(NewCommands().empty()) << "too few fields";
}

TEST_F(CAimClientTest, LocalConfigurationWhenNoConfigCame) {
    SignedOn();
    std::filesystem::create_directories(Folder() / "data");
    std::ofstream(client->LocalConfig().Path(), std::ios::binary) << "g Pals\nb Bob\n";
    client->OnSignOnTimer();
    EXPECT_EQ(NewCommands(), Strings{"toc_add_buddy bob"});
    EXPECT_EQ(store.GroupOfContact(MakeItemKey(ServiceKind::Aim, "bob")), "Pals");

    // A later CONFIG is applied as well.
    Server("CONFIG:g Pals\nb Bob\nb Carol\n");
    EXPECT_EQ(NewCommands(), Strings{"toc_add_buddy bob carol"});
}

TEST_F(CAimClientTest, MissingLocalConfigurationAddsTheUserAlone) {
    SignedOn();
    client->OnSignOnTimer();
    EXPECT_EQ(NewCommands(), Strings{"toc_add_buddy myname"});
    EXPECT_EQ(store.Tree().Roots().size(), 2u) << "no groups beyond the two of every tree";
}

TEST_F(CAimClientTest, LocalFileNamesStayInTheDataFolder) {
    for (const std::string name : {"../../evil", "a/b", ".."}) {
        auto other = NewClient(name);
        EXPECT_EQ(other->LocalConfig().Path().parent_path(), Folder() / "data") << name;
    }
}

TEST_F(CAimClientTest, NickNamesTheUser) {
    EXPECT_EQ(client->DisplayName(), "My Name");
    Server("NICK:My  Name");
    EXPECT_EQ(client->DisplayName(), "My  Name");
    EXPECT_EQ(main.DisplayNames(), Strings{"My  Name"});
    Server("NICK");
    EXPECT_EQ(main.DisplayNames().size(), 1u);
}

TEST_F(CAimClientTest, PresenceMovesRowsAndPlaysSoundsOnlyAcrossOnlineAndOffline) {
    SignedOn();
    Server("CONFIG:g Buddies\nb Alice\n");
    struct Step {
        std::string text;
        StatusCode status;
        std::vector<Sound> sounds; // played by this step
    };
    const Step steps[] = {
        {"UPDATE_BUDDY:Alice:T:0:1000:0: O", StatusCode::Online, {Sound::BuddyIn}},
        {"UPDATE_BUDDY:alice:T:0:1000:0: OU", StatusCode::Away, {}},
        {"UPDATE_BUDDY:alice:T:0:1000:5", StatusCode::Online, {}},
        {"UPDATE_BUDDY:alice:F:0:0:0: O", StatusCode::Offline, {Sound::BuddyOut}},
        {"UPDATE_BUDDY:alice:T:0:1000:0:AOU", StatusCode::Away, {Sound::BuddyIn}},
        {"UPDATE_BUDDY:alice:T", StatusCode::Online, {}},
        {"UPDATE_BUDDY:alice", StatusCode::Online, {}}, // too few fields
        {"UPDATE_BUDDY:nobody:T:0:0:0: O", StatusCode::Online, {}},
    };
    std::size_t heard = 0;
    for (const Step& step : steps) {
        Server(step.text);
        EXPECT_EQ(Aim("alice")->status, step.status) << step.text;
        const std::vector<Sound> sounds = feedback.Sounds();
        EXPECT_EQ(
            std::vector<Sound>(sounds.begin() + static_cast<std::ptrdiff_t>(heard), sounds.end()),
            step.sounds)
            << step.text;
        heard = sounds.size();
    }
    EXPECT_EQ(Aim("nobody"), nullptr);
    EXPECT_EQ(store.Tree().ChildTexts(store.GroupNode("Buddies")), Strings{"Alice"});
}

TEST_F(CAimClientTest, MessagesArriveWholeWithTheirAutoResponseMark) {
    SignedOn();
    Server("CONFIG:g Buddies\nb Alice\n");
    Server("IM_IN:Alice:F:<B>at 10:30: sharp:</B>");
    Server("IM_IN:alice:t:I am away");
    Server("IM_IN:alice:F"); // too few fields
    const auto lines = conversations.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].key, MakeItemKey(ServiceKind::Aim, "alice"));
    EXPECT_EQ(lines[0].senderLabel, "Alice");
    EXPECT_EQ(lines[0].text, "<B>at 10:30: sharp:</B>") << "HTML and every colon kept";
    EXPECT_EQ(lines[0].format.faceName.str(), texts.DefaultFormat().faceName.str());
    EXPECT_EQ(lines[1].text, "I am away");
    EXPECT_FALSE(lines[0].autoResponse);
    EXPECT_TRUE(lines[1].autoResponse) << "t in lower case marks an automatic response";
    EXPECT_TRUE(lines[0].html) << "TOC HTML, converted by the window";
    EXPECT_EQ(conversations.Opened().size(), 1u);
    EXPECT_TRUE(Commands().size() == 1u) << "only the add_buddy of CONFIG";
}

TEST_F(CAimClientTest, EightBitTextOfOlderClientsIsReadAsWindows1252) {
    SignedOn();
    Server("IM_IN:Bob:F:<B>caf\xE9</B> \x96 \x80" "5");
    Server("IM_IN:Bob:F:caf\xC3\xA9");
    const auto lines = conversations.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "<B>caf\xC3\xA9</B> \xE2\x80\x93 \xE2\x82\xAC" "5");
    EXPECT_EQ(lines[1].text, "caf\xC3\xA9") << "UTF-8 stays as it is";

    Server("CHAT_JOIN:123:Lobby");
    Server("CHAT_IN:123:Bob:F:caf\xE9: ok");
    Server("CHAT_IN:123:Bob:F:caf\xC3\xA9");
    const Strings calls = chats.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "line 123 Bob: caf\xC3\xA9: ok"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "line 123 Bob: caf\xC3\xA9"), calls.end());
}

TEST_F(CAimClientTest, StrangersGetARecordAndBlockedSendersAreDropped) {
    SignedOn();
    Server("CONFIG:g Buddies\nb Alice\nd Mallory\nb Mallory\n");
    Server("IM_IN:Mallory:F:let me in");
    EXPECT_TRUE(conversations.Opened().empty());

    Server("IM_IN:Some One:F:hello");
    ContactRecord* stranger = Aim("some one");
    ASSERT_NE(stranger, nullptr);
    EXPECT_FALSE(stranger->listed);
    EXPECT_EQ(stranger->status, StatusCode::Online);
    EXPECT_EQ(stranger->info.str(), "AOL");
    ASSERT_EQ(conversations.Lines().size(), 1u);
    EXPECT_EQ(conversations.Lines()[0].senderLabel, "Some One");
}

TEST_F(CAimClientTest, AwayRepliesGoToKnownContactsOncePerSender) {
    SignedOn();
    Server("CONFIG:g Buddies\nb Alice\nb Bob\n");
    NewCommands();
    main.SetStatus(MyStatus::Busy);
    main.SetAway("Back at 5 (maybe)");
    EXPECT_TRUE(client->SendAway(MyStatus::Busy));
    NewCommands();
    const std::string reply =
        "toc_send_im alice \"<HTML><BODY><FONT FACE=\\\"Times New Roman\\\" COLOR=\\\"000000\\\" "
        "SIZE=3><HR><B>Away Message:</B> Back at 5 \\(maybe\\)<HR></FONT></BODY></HTML>\" auto";

    Server("IM_IN:Alice:F:are you there?");
    EXPECT_EQ(NewCommands(), Strings{reply});
    Server("IM_IN:Alice:F:hello?");
    EXPECT_TRUE(NewCommands().empty()) << "one reply per sender while away";
    Server("IM_IN:Bob:T:I am away too");
    EXPECT_TRUE(NewCommands().empty()) << "never to an automatic response";
    Server("IM_IN:Stranger:F:hi");
    EXPECT_TRUE(NewCommands().empty()) << "never to a sender without a record";
    EXPECT_EQ(conversations.Lines().size(), 4u) << "every message is still shown";

    EXPECT_TRUE(client->SendAway(MyStatus::Online));
    EXPECT_EQ(NewCommands(), Strings{"toc_set_away"});
    main.SetStatus(MyStatus::AppearOffline);
    EXPECT_TRUE(client->SendAway(MyStatus::AppearOffline));
    EXPECT_EQ(NewCommands(), Strings{R"x(toc_set_away "Back at 5 \(maybe\)")x"});
    Server("IM_IN:alice:F:now?");
    EXPECT_EQ(NewCommands(), Strings{reply}) << "a new away period answers again";
}

// The server hears of the away state only when it or its message changes.
TEST_F(CAimClientTest, AwayGoesOutOnlyWhenItChanges) {
    SignedOn();
    Server("CONFIG:g Buddies\nb Alice\n");
    NewCommands();
    main.SetAway("brb");
    const std::string away = R"(toc_set_away "brb")";
    struct Step {
        MyStatus status;
        std::string awayMessage;
        Strings sent;
    };
    const Step steps[] = {
        {MyStatus::Online, "brb", {}},                 // back already at sign-on
        {MyStatus::Busy, "brb", {away}},
        {MyStatus::Away, "brb", {}},                   // the same message again
        {MyStatus::OutToLunch, "lunch", {R"(toc_set_away "lunch")"}},
        {MyStatus::Away, "brb", {away}},
        {MyStatus::Online, "brb", {"toc_set_away"}},
        {MyStatus::Online, "brb", {}},
        {MyStatus::AppearOffline, "brb", {away}},
    };
    for (const Step& step : steps) {
        main.SetAway(step.awayMessage);
        main.SetStatus(step.status);
        EXPECT_TRUE(client->SendAway(step.status));
        EXPECT_EQ(NewCommands(), step.sent) << MyStatusMenuText(step.status);
    }

    // The reply of this away period goes once, and a status change that the server does not
    // hear of does not send it again.
    Server("IM_IN:Alice:F:there?");
    EXPECT_EQ(NewCommands().size(), 1u);
    main.SetStatus(MyStatus::Busy);
    EXPECT_TRUE(client->SendAway(MyStatus::Busy));
    Server("IM_IN:Alice:F:hello?");
    EXPECT_TRUE(NewCommands().empty());
}

TEST_F(CAimClientTest, AnAwayReplyTooLongToSendEndsTheSessionWithoutShowingTheMessage) {
    SignedOn();
    Server("CONFIG:g Buddies\nb Alice\n");
    main.SetStatus(MyStatus::Away);
    main.SetAway(std::string(2000, 'z'));
    // The user deletes the contact while the box is up.
    feedback.whileShown = [this] { store.RemoveItem(MakeItemKey(ServiceKind::Aim, "alice")); };
    Server("IM_IN:Alice:F:hello");
    ASSERT_EQ(feedback.Messages().size(), 1u);
    EXPECT_EQ(feedback.Messages()[0].text, "Error, outgoing Aim Message Too Big");
    EXPECT_TRUE(conversations.Lines().empty());
    ASSERT_EQ(events.losses.size(), 1u);
    EXPECT_EQ(events.losses[0].quiet, kQuiet);
}

TEST_F(CAimClientTest, ErrorsShowTheirWordsAndSignOnRefusalsMakeTheLossQuiet) {
    struct Case {
        std::string text;
        std::optional<std::string> box;
    };
    const Case cases[] = {
        {"ERROR:901:bob", "bob not currently available"},
        {"ERROR:901", std::nullopt},
        {"ERROR:950:Lobby:extra", "Chat in Lobby is unavailable."},
        {"ERROR:999", ""},
        {"ERROR", std::nullopt},
        {"ERROR:980", "Incorrect nickname or password."},
    };
    std::size_t shown = 0;
    for (const Case& c : cases) {
        Server(c.text);
        const auto messages = feedback.Messages();
        ASSERT_EQ(messages.size(), shown + (c.box ? 1 : 0)) << c.text;
        if (c.box) {
            EXPECT_EQ(messages.back().text, *c.box) << c.text;
            EXPECT_EQ(messages.back().caption, "AIM ERROR");
            EXPECT_FALSE(messages.back().modal) << "a notice: the connection never waits";
            EXPECT_EQ(messages.back().service, ServiceKind::Aim);
            EXPECT_EQ(messages.back().kind, MessageKind::Error);
        }
        shown = messages.size();
    }
    client->OnConnectionLost();
    ASSERT_EQ(events.losses.size(), 1u);
    EXPECT_EQ(events.losses[0].quiet, kQuiet) << "the box has told the user";
}

TEST_F(CAimClientTest, NotOnlineAndTooFastGiveTheMessageTheyAnswerBackToItsWindow) {
    SignedOn();
    Conversation& bob = OpenWith("Bob", "Bob Smith");
    Conversation& carol = OpenWith("carol", "Carol");
    Send(bob, "first");
    Send(carol, "hi carol");
    Send(bob, "second <3");
    const std::string bobKey = MakeItemKey(ServiceKind::Aim, "bob");
    const std::string carolKey = MakeItemKey(ServiceKind::Aim, "carol");
    const std::string notOnline = "Bob Smith is not online: the message was not delivered.";
    struct Step {
        std::string error;
        std::string key; // the window told; empty: a box instead
        std::string unsent;
        std::string reasonOrBox;
    };
    // TOC answers in order, so the newest message to that name is the one answered; what
    // comes back later goes before it in the input.
    const Step steps[] = {
        {"ERROR:901:bob", bobKey, "second <3", notOnline},
        {"ERROR:901:Bob", bobKey, "first", notOnline},
        {"ERROR:903", carolKey, "hi carol", kTooFastReason},
        {"ERROR:903", "", "", kTooFastBox},     // nothing sent left to answer
        {"ERROR:901:bob", "", "", kNotOnlineBox},
    };
    std::size_t results = 0;
    std::size_t boxes = 0;
    for (const Step& step : steps) {
        Server(step.error);
        const auto outcomes = conversations.SendResults();
        const auto messages = feedback.Messages();
        if (step.key.empty()) {
            ASSERT_EQ(messages.size(), ++boxes) << step.error;
            EXPECT_EQ(messages.back().text, step.reasonOrBox);
            ASSERT_EQ(outcomes.size(), results) << step.error;
            continue;
        }
        ASSERT_EQ(outcomes.size(), ++results) << step.error;
        ASSERT_EQ(messages.size(), boxes) << step.error << ": no box";
        EXPECT_EQ(conversations.SendResultKeys().back(), step.key) << step.error;
        const SendOutcome& outcome = outcomes.back();
        EXPECT_EQ(outcome.failure, SendFailure::NotDelivered);
        EXPECT_TRUE(outcome.sent.empty());
        EXPECT_EQ(outcome.unsent, step.unsent);
        EXPECT_EQ(SendFailureText(outcome), step.reasonOrBox);
    }
    EXPECT_TRUE(events.losses.empty());
}

TEST_F(CAimClientTest, WhatNoWindowWaitsForKeepsTheBox) {
    SignedOn();
    Server("CONFIG:g Buddies\nb Bob\n");
    Conversation& bob = OpenWith("bob", "bob");
    Send(bob, "to a window that closes");
    book.Remove(bob.id);
    Server("ERROR:901:bob");
    ASSERT_EQ(feedback.Messages().size(), 1u);
    EXPECT_EQ(feedback.Messages()[0].text, kNotOnlineBox);

    // A chat line sent last: a 903 is about it, not about an earlier message.
    Conversation& again = OpenWith("bob", "bob");
    Send(again, "hello");
    Server("CHAT_JOIN:123:Lobby");
    ASSERT_TRUE(client->SendChatLine(chats.KeyOf("123"), "line"));
    Server("ERROR:903");
    ASSERT_EQ(feedback.Messages().size(), 2u);
    EXPECT_EQ(feedback.Messages()[1].text, kTooFastBox);
    EXPECT_TRUE(conversations.SendResults().empty());

    // The away reply is nobody's typed text: its refusal gives nothing back and needs no box.
    main.SetStatus(MyStatus::Busy);
    Server("IM_IN:Bob:F:there?");
    ASSERT_EQ(NewCommands().back().rfind("toc_send_im bob ", 0), 0u);
    Server("ERROR:901:bob");
    EXPECT_EQ(feedback.Messages().size(), 2u);
    EXPECT_TRUE(conversations.SendResults().empty());
    // ... and the message before it is still the one the next refusal answers.
    Server("ERROR:901:bob");
    ASSERT_EQ(conversations.SendResults().size(), 1u);
    EXPECT_EQ(conversations.SendResults()[0].unsent, "hello");
}

TEST_F(CAimClientTest, OnlyTheLatestSendsAreKept) {
    SignedOn();
    Conversation& bob = OpenWith("bob", "bob");
    for (int i = 0; i < 40; ++i) {
        clock.Advance(settings.messagePace.interval); // each one at the pace, so it goes now
        Send(bob, "m" + std::to_string(i));
    }
    for (int i = 0; i < 40; ++i)
        Server("ERROR:901:bob");
    const auto outcomes = conversations.SendResults();
    ASSERT_EQ(outcomes.size(), 32u);
    EXPECT_EQ(outcomes.front().unsent, "m39");
    EXPECT_EQ(outcomes.back().unsent, "m8");
    EXPECT_EQ(feedback.Messages().size(), 8u);
}

TEST_F(CAimClientTest, AnIdleSessionSendsKeepAliveFrames) {
    constexpr int kTimer = CAimClient::kKeepAliveTimer;
    auto keepAlives = [&] {
        return std::count_if(log->sent.begin(), log->sent.end(), [](const auto& sent) {
            return sent.type == FlapFramer::kKeepAliveFrame && sent.bytes.empty();
        });
    };
    client->SendFlapOn();
    EXPECT_FALSE(timers.Running(kTimer)) << "not before SIGN_ON";
    SignedOn();
    ASSERT_TRUE(timers.Running(kTimer));
    EXPECT_EQ(timers.Period(kTimer), std::chrono::seconds(30));
    EXPECT_TRUE(client->SendInstantMessage("bob", "hi"));
    timers.Tick(kTimer);
    EXPECT_EQ(keepAlives(), 0) << "a message went out in this period";
    timers.Tick(kTimer);
    EXPECT_EQ(keepAlives(), 1);
    timers.Tick(kTimer);
    EXPECT_EQ(keepAlives(), 2) << "one every idle period";
    EXPECT_EQ(log->sent.back().type, FlapFramer::kKeepAliveFrame);
    client->CloseQuietly();
    EXPECT_FALSE(timers.Running(kTimer));

    // A connection lost under the reader: the next tick stops the timer, sending nothing.
    client = NewClient("Other");
    SignedOn();
    ASSERT_TRUE(timers.Running(kTimer));
    client->OnConnectionLost();
    EXPECT_TRUE(timers.Tick(kTimer));
    EXPECT_FALSE(timers.Running(kTimer));
    EXPECT_EQ(keepAlives(), 0);
}

TEST_F(CAimClientTest, ConnectionLossIsReportedOnceUnlessTheUserEndedTheSession) {
    Server("ERROR:901:bob"); // not a sign-on refusal
    client->OnConnectionLost();
    client->OnConnectionLost();
    ASSERT_EQ(events.losses.size(), 1u);
    EXPECT_EQ(events.losses[0].quiet, kTellUser);
    EXPECT_EQ(events.losses[0].identity, client->Identity());

    client = NewClient("Other");
    EXPECT_NE(client->Identity(), events.losses[0].identity);
    client->CloseQuietly();
    EXPECT_TRUE(log->closed);
    client->OnConnectionLost();
    EXPECT_EQ(events.losses.size(), 1u);
    Server("CONFIG:g X\nb Y\n");
    EXPECT_EQ(Aim("y"), nullptr) << "nothing is handled after the session ended";
    EXPECT_FALSE(client->SendInstantMessage("bob", "hi"));
    EXPECT_TRUE(log->sent.empty());
}

TEST_F(CAimClientTest, AnOversizeCommandEndsTheSessionQuietly) {
    SignedOn();
    EXPECT_TRUE(client->SendCommand(std::string(kMaxTocCommand, 'x')));
    ASSERT_EQ(log->sent.size(), 1u);
    EXPECT_EQ(log->sent[0].bytes.size(), kMaxTocCommand + 1) << "the zero counts";

    EXPECT_FALSE(client->SendCommand(std::string(kMaxTocCommand + 1, 'x')));
    EXPECT_EQ(log->sent.size(), 1u);
    ASSERT_EQ(feedback.Messages().size(), 1u);
    EXPECT_EQ(feedback.Messages()[0].text, "Error, outgoing Aim Message Too Big");
    EXPECT_EQ(feedback.Messages()[0].caption, "Instant Messenger");
    EXPECT_FALSE(feedback.Messages()[0].modal);
    EXPECT_TRUE(log->closed);
    ASSERT_EQ(events.losses.size(), 1u);
    EXPECT_EQ(events.losses[0].quiet, kQuiet);
    client->OnConnectionLost();
    EXPECT_EQ(events.losses.size(), 1u) << "the drop that follows is not reported again";
    EXPECT_FALSE(client->SendCommand("toc_init_done"));
}

TEST_F(CAimClientTest, TooMuchIncomingEndsTheSessionQuietly) {
    client->OnIncomingTooBig();
    ASSERT_EQ(feedback.Messages().size(), 1u);
    EXPECT_EQ(feedback.Messages()[0].text, "Error, outgoing Aim Incoming Too Big");
    EXPECT_TRUE(log->closed);
    ASSERT_EQ(events.losses.size(), 1u);
    EXPECT_EQ(events.losses[0].quiet, kQuiet);
}

TEST_F(CAimClientTest, UserMessagesGoWholeOrNotAtAll) {
    SignedOn();
    CharFormat font;
    font.faceName = "Arial";
    font.effects = CharFormat::kBold;
    main.SetFont(font);
    EXPECT_TRUE(client->SendInstantMessage("Bob Smith", "it's 10:30 {ok} $5"));
    EXPECT_EQ(NewCommands(), Strings{"toc_send_im bobsmith " +
                                     TocQuote(WrapOutgoingHtml("it's 10:30 {ok} $5", font))});
    EXPECT_FALSE(client->SendInstantMessage("bob", "  \r\n "));
    EXPECT_FALSE(client->SendInstantMessage("!!!", "hi")) << "no name left to send to";
    EXPECT_TRUE(NewCommands().empty());

    // The longest text that fits, for plain and for quoted characters.
    for (const char c : {'a', '$'}) {
        std::string text;
        while (client->FitsOneMessage("bob", text + c))
            text += c;
        ASSERT_FALSE(text.empty());
        EXPECT_FALSE(client->SendInstantMessage("bob", text + c)) << c;
        EXPECT_TRUE(NewCommands().empty()) << "nothing cut, nothing sent";
        EXPECT_TRUE(client->SendInstantMessage("bob", text)) << c;
        const Strings sent = NewCommands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_LE(sent[0].size(), kMaxTocCommand);
        EXPECT_GE(sent[0].size(), kMaxTocCommand - 1) << c;
    }
    EXPECT_TRUE(feedback.Messages().empty()) << "a long message is no error of the session";
    EXPECT_TRUE(events.losses.empty());
}

TEST_F(CAimClientTest, AsAServiceOfTheMessenger) {
    ServiceClient& service = *client;
    EXPECT_EQ(service.Kind(), ServiceKind::Aim);
    EXPECT_TRUE(service.Connect());
    service.BeginSignIn();
    EXPECT_EQ(client->SignOnState(), 1);
    SignedOn();
    CharFormat font;
    font.faceName = "Verdana";
    Conversation withBob;
    withBob.service = ServiceKind::Aim;
    withBob.contactName = "bob";
    EXPECT_TRUE(service.FitsOneMessage(withBob, "hi", font));
    EXPECT_EQ(service.SendInstantMessage(withBob, "hi", font), ServiceClient::SendResult::Sent);
    service.SetStatus(MyStatus::OnThePhone);
    EXPECT_EQ(NewCommands(), (Strings{"toc_send_im bob " + TocQuote(WrapOutgoingHtml("hi", font)),
                                      R"(toc_set_away "I am away from my computer")"}));
    EXPECT_FALSE(service.SignedOff());
    service.SignOff();
    EXPECT_TRUE(service.SignedOff());
    EXPECT_TRUE(log->closed);
    EXPECT_EQ(service.SendInstantMessage(withBob, "hi", font), ServiceClient::SendResult::Failed);
}

TEST_F(CAimClientTest, StoreChangesSendTheConfigurationAndWatchNewBuddies) {
    SignedOn();
    Server("CONFIG:m 4\ng Buddies\nb Alice\n");
    NewCommands();
    EXPECT_EQ(ops.AddContact("Zed Zulu", ServiceKind::Aim), AddContactResult::Sent);
    EXPECT_EQ(NewCommands(),
              (Strings{"toc_set_config \"m 4\ng Online\nb Zed Zulu\ng Buddies\nb Alice\n\"",
                       "toc_add_buddy zedzulu"}));
    ASSERT_TRUE(ops.ToggleBlock(MakeItemKey(ServiceKind::Aim, "alice")));
    EXPECT_EQ(
        NewCommands(),
        Strings{"toc_set_config \"d Alice\nm 4\ng Online\nb Zed Zulu\ng Buddies\nb Alice\n\""})
        << "a blocked contact goes on the deny list; nobody new to watch";
}

TEST_F(CAimClientTest, LongListsTravelInSeveralCommandsAndAnOverlongConfigIsNotSent) {
    SignedOn();
    std::string config = "g Crowd\n";
    for (int i = 0; i < 300; ++i)
        config += "b buddy_number_" + std::to_string(i) + "\n";
    Server("CONFIG:" + config);
    const Strings adds = NewCommands();
    ASSERT_GT(adds.size(), 1u);
    std::size_t names = 0;
    for (const std::string& add : adds) {
        EXPECT_LE(add.size(), kMaxTocCommand);
        names += SplitFields(add, " ").size() - 1;
    }
    EXPECT_EQ(names, 300u);

    client->SendConfig(); // 300 names do not fit one "toc_set_config"
    EXPECT_TRUE(NewCommands().empty());
    ASSERT_EQ(feedback.Messages().size(), 1u);
    EXPECT_EQ(feedback.Messages()[0].text, "Error, outgoing Aim Message Too Big");
    EXPECT_TRUE(events.losses.empty()) << "the session goes on";
    EXPECT_FALSE(log->closed);
    EXPECT_TRUE(client->SendInstantMessage("buddy_number_1", "still here"));
}

TEST_F(CAimClientTest, NothingButTheSignOnGoesOutBeforeSignOn) {
    client->SendFlapOn();
    EXPECT_FALSE(client->SendInstantMessage("bob", "too early"));
    EXPECT_FALSE(client->SendAway(MyStatus::Away));
    EXPECT_FALSE(client->JoinChatRoom("room"));
    client->OnSignOnTimer(); // the local list, before the server answered anything
    EXPECT_EQ(log->sent.size(), 1u) << "the greeting alone";
    ASSERT_TRUE(client->OnSignOnFrame());
    EXPECT_EQ(Commands().size(), 1u) << "toc_signon alone";
    EXPECT_EQ(Commands()[0].rfind("toc_signon ", 0), 0u);

    // The status of the moment goes with the sign-on, before toc_init_done.
    main.SetStatus(MyStatus::Busy);
    main.SetAway("brb");
    NewCommands();
    Server("SIGN_ON:TOC1.0");
    EXPECT_EQ(NewCommands(),
              (Strings{"toc_add_buddy myname", R"(toc_set_away "brb")", "toc_init_done"}));
    Server("SIGN_ON:TOC1.0");
    EXPECT_TRUE(NewCommands().empty()) << "once";
}

TEST_F(CAimClientTest, TheConfigurationWaitsForTheServersOwn) {
    SignedOn();
    EXPECT_EQ(ops.AddContact("Dora", ServiceKind::Aim), AddContactResult::Sent);
    EXPECT_EQ(NewCommands(), Strings{"toc_add_buddy dora"}) << "watched, but no toc_set_config";
    Server("CONFIG:g Pals\nb Bob\n");
    EXPECT_EQ(NewCommands(),
              (Strings{"toc_add_buddy dora bob",
                       "toc_set_config \"g Online\nb Dora\ng Pals\nb Bob\n\""}));

    // A new user's empty CONFIG counts as the server's list too.
    client = NewClient("New One");
    SignedOn();
    EXPECT_EQ(ops.AddContact("Erin", ServiceKind::Aim), AddContactResult::Sent);
    NewCommands();
    Server("CONFIG:");
    EXPECT_EQ(NewCommands(), Strings{"toc_set_config \"g Online\nb Dora\nb Erin\ng Pals\nb Bob\n\""});
    EXPECT_FALSE(client->ConfigReceived()) << "the local list still serves";
}

TEST_F(CAimClientTest, ASignOnRefusalQuietsOnlyTheLossRightAfterIt) {
    Server("ERROR:981");
    Server("NICK:My Name"); // the session went on after all
    client->OnConnectionLost();
    ASSERT_EQ(events.losses.size(), 1u);
    EXPECT_EQ(events.losses[0].quiet, kTellUser);
}

TEST_F(CAimClientTest, NamesCompareAsAimDoes) {
    SignedOn();
    Server("CONFIG:g Buddies\nb bobsmith\nd Mall Ory\nb mallory\n");
    EXPECT_EQ(NewCommands(), Strings{"toc_add_buddy bobsmith mallory"});
    Server("UPDATE_BUDDY:Bob Smith:T:0:1000:0: O");
    EXPECT_EQ(Aim("bobsmith")->status, StatusCode::Online);
    EXPECT_EQ(Aim("BOB SMITH"), Aim("bobsmith"));
    EXPECT_TRUE(Aim("mallory")->blocked) << "denied under another spelling";
    Server("IM_IN:Mall Ory:F:let me in");
    EXPECT_TRUE(conversations.Lines().empty());
}

TEST_F(CAimClientTest, TheLocalFileOfAnEarlierVersionIsReadOnceAndRenamed) {
    const std::filesystem::path old = Folder() / "data" / "my name.aim";
    EXPECT_EQ(client->LocalConfig().OldPath(), old);
    std::filesystem::create_directories(Folder() / "data");
    std::ofstream(old, std::ios::binary) << "g Pals\nb Bob\n";
    SignedOn();
    client->OnSignOnTimer();
    EXPECT_EQ(NewCommands(), Strings{"toc_add_buddy bob"});
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(ReadFile(Folder() / "data" / "myname.aim"), "g Pals\nb Bob\n");
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

using std::chrono::milliseconds;

class CAimClientPaceTest : public AimClientFixture {
  protected:
    CAimClientPaceTest() { SignedOn(); }
    Conversation& With(const std::string& name) {
        Conversation& conversation =
            book.With(ServiceKind::Aim, MakeItemKey(ServiceKind::Aim, name), name, name);
        book.ShowWindow(conversation);
        return conversation;
    }
    ServiceClient::SendResult Send(Conversation& conversation, const std::string& text) {
        return static_cast<ServiceClient&>(*client).SendInstantMessage(conversation, text, font_);
    }
    std::string Im(const std::string& to, const std::string& text) const {
        return "toc_send_im " + to + " " + TocQuote(WrapOutgoingHtml(text, font_));
    }
    void TickAfter(milliseconds wait) {
        clock.Advance(wait);
        timers.Tick(CAimClient::kSendTimer);
    }
    const SendPace pace_ = AimSettings{}.messagePace;
    CharFormat font_;
};

TEST_F(CAimClientPaceTest, MessagesPastTheBurstWaitInTheConversationAndGoAtThePace) {
    Conversation& bob = With("bob");
    Strings expected;
    for (int i = 0; i < pace_.burst + 2; ++i) {
        const std::string text = "line " + std::to_string(i);
        EXPECT_EQ(Send(bob, text), i < pace_.burst ? ServiceClient::SendResult::Sent
                                                   : ServiceClient::SendResult::Queued)
            << i;
        if (i < pace_.burst)
            expected.push_back(Im("bob", text));
    }
    EXPECT_EQ(NewCommands(), expected);

    TickAfter(pace_.interval - milliseconds(1));
    EXPECT_TRUE(NewCommands().empty()) << "not before its time";
    EXPECT_TRUE(conversations.SendResults().empty());
    TickAfter(milliseconds(1));
    EXPECT_EQ(NewCommands(), Strings{Im("bob", "line 5")});
    ASSERT_EQ(conversations.SendResults().size(), 1u);
    EXPECT_EQ(conversations.SendResults()[0].sent, Strings{"line 5"});
    EXPECT_EQ(conversations.SendResults()[0].queued, Strings{"line 6"});

    TickAfter(pace_.interval);
    EXPECT_EQ(NewCommands(), Strings{Im("bob", "line 6")});
    ASSERT_EQ(conversations.SendResults().size(), 2u);
    EXPECT_TRUE(conversations.SendResults()[1].queued.empty());
    EXPECT_FALSE(timers.Running(CAimClient::kSendTimer));
}

TEST_F(CAimClientPaceTest, TooFastFromTheServerSlowsThePaceForAWhile) {
    Conversation& bob = With("bob");
    Server("ERROR:903");
    // The bucket is empty and the interval doubled: the next message waits two intervals.
    EXPECT_EQ(Send(bob, "after the warning"), ServiceClient::SendResult::Queued);
    TickAfter(pace_.interval);
    EXPECT_TRUE(NewCommands().empty());
    TickAfter(pace_.interval);
    EXPECT_EQ(NewCommands(), Strings{Im("bob", "after the warning")});
    EXPECT_EQ(Send(bob, "next"), ServiceClient::SendResult::Queued);
    TickAfter(pace_.interval * 2);
    EXPECT_EQ(NewCommands(), Strings{Im("bob", "next")});

    // A quiet minute later the pace is the usual one again.
    clock.Advance(SendPacer::kSlowFor);
    for (int i = 0; i < pace_.burst; ++i)
        EXPECT_EQ(Send(bob, "again"), ServiceClient::SendResult::Sent) << i;
    EXPECT_EQ(Send(bob, "one more"), ServiceClient::SendResult::Queued);
    TickAfter(pace_.interval);
    EXPECT_EQ(NewCommands().back(), Im("bob", "one more"));
}

TEST_F(CAimClientPaceTest, DirectSendsAndAwayRepliesCountAgainstThePace) {
    Conversation& bob = With("bob");
    main.SetStatus(MyStatus::Away);
    store.AddOrUpdateContact(ServiceKind::Aim, StatusCode::Online, false, "carol", "");
    Server("IM_IN:carol:F:are you there?"); // answered with the away message
    for (int i = 1; i < pace_.burst; ++i)
        EXPECT_TRUE(client->SendInstantMessage("dave", "direct"));
    EXPECT_EQ(NewCommands().size(), static_cast<std::size_t>(pace_.burst));
    EXPECT_EQ(Send(bob, "waits"), ServiceClient::SendResult::Queued);
}

// The client stops sending, and what waited stays in its conversation: the messenger sends it
// once the service is back, or gives it back to the window.
TEST_F(CAimClientPaceTest, SigningOffLeavesTheWaitingTextInItsConversation) {
    Conversation& bob = With("bob");
    for (int i = 0; i < pace_.burst; ++i)
        Send(bob, "sent");
    ASSERT_EQ(Send(bob, "first "), ServiceClient::SendResult::Queued);
    ASSERT_EQ(Send(bob, "second"), ServiceClient::SendResult::Queued);
    client->CloseQuietly();
    EXPECT_TRUE(conversations.SendResults().empty());
    EXPECT_EQ(bob.outgoing, (std::vector<std::string>{"first ", "second"}));
    EXPECT_FALSE(timers.Running(CAimClient::kSendTimer));
}

TEST_F(CAimClientPaceTest, ALostConnectionLeavesTheRestInItsConversation) {
    Conversation& bob = With("bob");
    for (int i = 0; i < pace_.burst; ++i)
        Send(bob, "sent");
    ASSERT_EQ(Send(bob, "lost "), ServiceClient::SendResult::Queued);
    ASSERT_EQ(Send(bob, "too"), ServiceClient::SendResult::Queued);
    log->failSends = true;
    TickAfter(pace_.interval);
    EXPECT_TRUE(conversations.SendResults().empty()) << "nothing went";
    EXPECT_EQ(bob.outgoing, (std::vector<std::string>{"lost ", "too"}));
    EXPECT_FALSE(timers.Running(CAimClient::kSendTimer));
}

} // namespace
} // namespace corvid
