// The MSN client and its switchboards over recording connections and a scripted Passport
// exchange, with the real contact store and the harness playing the main window.
#include "support/FakeMsnNetwork.h"
#include "support/MsnTestClient.h"

#include "contacts/CContactOperations.h"
#include "core/ItemKey.h"
#include "msn/Md5Hex.h"
#include "msn/MsnMime.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::FakeMsnNetwork;
using test::MsnTestClient;
using test::WaitUntil;
using Strings = std::vector<std::string>;

const char kMe[] = "me@example.com";

std::string Key(const std::string& address) {
    return MakeItemKey(ServiceKind::Msn, address);
}

class MsnClientTest : public ::testing::Test {
  protected:
    MsnClientTest()
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-msn-client-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(home_);
        client_ = NewHarness();
    }
    ~MsnClientTest() override {
        client_.reset();
        std::filesystem::remove_all(home_);
    }

    std::unique_ptr<MsnTestClient> NewHarness(MsnSettings settings = {}) {
        MsnTestClient::Options options;
        options.dispatchPort = "1863";
        options.home = home_;
        options.settings = settings;
        options.connections = network_.Factory();
        options.passport = [this](const PassportRequest& request,
                                  const std::shared_ptr<CFetchCancel>&) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            return passport_;
        };
        options.onlineDelay = 1ms;
        return std::make_unique<MsnTestClient>(options);
    }
    void SetPassport(PassportResult result) {
        std::lock_guard lock(mutex_);
        passport_ = std::move(result);
    }
    std::vector<PassportRequest> PassportRequests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    MsnTestClient& Me() { return *client_; }
    int Ns() const { return network_.Newest(MsnConnectionKind::Notification); }
    int Sb() const { return network_.Newest(MsnConnectionKind::Switchboard); }

    // The server speaks on connection `index` (the newest notification connection by default).
    void Server(const std::string& line, int index = -1) {
        const std::size_t at = static_cast<std::size_t>(index < 0 ? Ns() : index);
        Me().Run([&] {
            if (MsnSocketClient* client = network_.At(at).client)
                client->OnCommand(line);
        });
    }
    void ServerMessage(const std::string& unit, int index) {
        Me().Run([&] {
            if (MsnSocketClient* client = network_.At(static_cast<std::size_t>(index)).client)
                client->OnMessage(unit);
        });
    }
    // What connection `index` sent since the last call for it.
    Strings Sent(int index = -1) {
        const std::size_t at = static_cast<std::size_t>(index < 0 ? Ns() : index);
        const Strings all = network_.Sent(at);
        std::size_t& seen = seen_[at];
        Strings fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                      all.end());
        seen = all.size();
        return fresh;
    }
    // Waits for the next text of connection `index` and returns it.
    std::string Next(int index = -1) {
        const std::size_t at = static_cast<std::size_t>(index < 0 ? Ns() : index);
        network_.WaitSent(at, seen_[at] + 1);
        const Strings fresh = Sent(static_cast<int>(at));
        return fresh.empty() ? std::string() : fresh.front();
    }

    // Through sign-in to online: VER, CVR, USR, Passport, USR OK, SYN, timer 2, CHG.
    void SignInToOnline(const std::string& name = "My%20Name") {
        SetPassport({PassportOutcome::Ticket, "t=T1$$&p=P$", ""});
        ASSERT_TRUE(Me().SignIn(kMe, "secret"));
        ASSERT_EQ(Next(), "VER 0 MSNP9 CVR0\r\n");
        Server("VER 0 MSNP9 CVR0");
        ASSERT_EQ(Next(), std::string("CVR 1 0x0409 winnt 5.1 i386 MSNMSGR 6.0.0602 MSMSGS ") +
                              kMe + "\r\n");
        Server("CVR 1 6.0.0602 6.0.0602 6.0.0268 x y");
        ASSERT_EQ(Next(), std::string("USR 2 TWN I ") + kMe + "\r\n");
        Server("USR 2 TWN S lc=1033,id=507,tw=40");
        ASSERT_EQ(Next(), "USR 3 TWN S t=T1$$&p=P$\r\n");
        Server(std::string("USR 3 OK ") + kMe + " " + name + " 1 0");
        ASSERT_EQ(Next(), "SYN 4 0\r\n");
        Server("SYN 4 12 0 0");
        ASSERT_TRUE(Me().WaitOnline());
        ASSERT_EQ(Next(), "CHG 5 NLN\r\n");
    }

    // A contact on the list, online.
    void OnlineContact(const std::string& address, const std::string& name) {
        Server("LST " + address + " " + name + " 3 0");
        Server("NLN NLN " + address + " " + name);
        ASSERT_TRUE(Me().WaitForStatus(address, StatusCode::Online));
        Sent();
    }

    std::filesystem::path home_;
    FakeMsnNetwork network_;
    std::mutex mutex_;
    PassportResult passport_;
    std::vector<PassportRequest> requests_;
    std::map<std::size_t, std::size_t> seen_;
    std::unique_ptr<MsnTestClient> client_;
};

TEST_F(MsnClientTest, TransactionIdsStartAfreshOnTheServerOfATransfer) {
    ASSERT_TRUE(Me().SignIn("  Me@Example.COM ", "secret"));
    EXPECT_EQ(Next(), "VER 0 MSNP9 CVR0\r\n");
    Server("VER 0 MSNP9 CVR0");
    EXPECT_EQ(Next(), "CVR 1 0x0409 winnt 5.1 i386 MSNMSGR 6.0.0602 MSMSGS me@example.com\r\n");
    Server("CVR 1 x");
    EXPECT_EQ(Next(), "USR 2 TWN I me@example.com\r\n");
    const int dispatch = Ns();
    Server("XFR 2 NS 10.0.0.5:1864 0 10.0.0.1:1863");
    ASSERT_TRUE(network_.WaitCount(2));
    ASSERT_NE(Ns(), dispatch);
    EXPECT_EQ(Next(), "VER 0 MSNP9 CVR0\r\n");
    const FakeMsnNetwork::Connection ns = network_.At(static_cast<std::size_t>(Ns()));
    EXPECT_EQ(ns.host, "10.0.0.5");
    EXPECT_EQ(ns.port, "1864");
    EXPECT_TRUE(network_.At(static_cast<std::size_t>(dispatch)).closed);
    Server("VER 0 MSNP9 CVR0");
    EXPECT_EQ(Next(), "CVR 1 0x0409 winnt 5.1 i386 MSNMSGR 6.0.0602 MSMSGS me@example.com\r\n");
    EXPECT_EQ(Me().Losses(), 0);
}

TEST_F(MsnClientTest, EndlessTransfersEndTheSignIn) {
    ASSERT_TRUE(Me().SignIn(kMe, "secret"));
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Next(), "VER 0 MSNP9 CVR0\r\n") << i;
        Server("XFR 2 NS 10.0.0." + std::to_string(i) + ":1864 0 x");
    }
    ASSERT_TRUE(WaitUntil([&] { return Me().Losses() == 1; }));
    EXPECT_EQ(Me().LossKinds(), std::vector<WParam>{kTellUser});
    EXPECT_EQ(network_.Count(), 5u); // the first and four transfers
}

TEST_F(MsnClientTest, UnreachableServerIsReportedOnce) {
    network_.FailOpens(true);
    EXPECT_FALSE(Me().SignIn(kMe, "secret"));
    ASSERT_TRUE(WaitUntil([&] { return Me().Losses() == 1; }));
    EXPECT_EQ(Me().LossKinds(), std::vector<WParam>{kTellUser});
}

TEST_F(MsnClientTest, PassportOutcomes) {
    struct Case {
        PassportOutcome outcome;
        const char* reason;
        int losses;
        WParam kind;
        const char* box;
        const char* caption;
        bool final = false;
    };
    const Case cases[] = {
        {PassportOutcome::NexusFailed, "", 1, kTellUser, "Msn Server is down", "Instant Messenger"},
        {PassportOutcome::NoAnswer, "", 1, kQuiet,
         "MSN connection failed, check login info and try again", "MSN"},
        {PassportOutcome::UnsafeRedirect, "", 1, kQuiet,
         "MSN connection failed, check login info and try again", "MSN"},
        {PassportOutcome::Refused, "Account locked", 1, kQuiet, "Account locked",
         "MSN ERROR MESSAGE", true},
        // A final refusal without a reason: the address or password was wrong.
        {PassportOutcome::Refused, "", 1, kQuiet, "MSN sign-in failed: wrong address or password",
         "MSN ERROR MESSAGE", true},
        // Refused without being final (a redirect chain cut short): nothing to tell.
        {PassportOutcome::Refused, "", 1, kQuiet, nullptr, nullptr},
        {PassportOutcome::NotAccepted, "", 1, kQuiet, nullptr, nullptr},
        {PassportOutcome::Cancelled, "", 0, kQuiet, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto harness = NewHarness();
        seen_.clear();
        SetPassport({c.outcome, "", c.reason, c.final});
        client_.swap(harness);
        ASSERT_TRUE(Me().SignIn(kMe, "secret"));
        Next();
        Server("USR 2 TWN S lc=1033,id=507");
        if (c.losses > 0) {
            ASSERT_TRUE(WaitUntil([&] { return Me().Losses() == c.losses; }));
            EXPECT_EQ(Me().LossKinds()[0], c.kind);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return PassportRequests().size() == 1; }));
        }
        const auto shown = Me().feedback.Messages();
        if (c.box) {
            ASSERT_EQ(shown.size(), 1u) << c.box;
            EXPECT_EQ(shown[0].text, c.box);
            EXPECT_EQ(shown[0].caption, c.caption);
        } else {
            EXPECT_TRUE(shown.empty());
        }
        EXPECT_TRUE(Sent().empty()); // no ticket went out
        client_.swap(harness);
        harness.reset();
        std::lock_guard lock(mutex_);
        requests_.clear();
    }
}

TEST_F(MsnClientTest, PassportRequestCarriesTheSettingsAndTheChallenge) {
    MsnSettings settings;
    settings.nexusHost = "nexus.test:4443";
    settings.maxPassportRedirects = 3;
    client_ = NewHarness(settings);
    SetPassport({PassportOutcome::Cancelled, "", ""});
    ASSERT_TRUE(Me().SignIn("Me@Example.com", "Pa ss"));
    Next();
    Server("USR 2 TWN S lc=1033,id=507,tw=40,ct=1");
    Server("USR 2 TWN S again"); // one exchange per sign-in
    ASSERT_TRUE(WaitUntil([&] { return PassportRequests().size() == 1; }));
    const PassportRequest request = PassportRequests()[0];
    EXPECT_EQ(request.nexusHost, "nexus.test:4443");
    EXPECT_EQ(request.messengerHost, "messenger.msn.com");
    EXPECT_EQ(request.login, "me@example.com");
    EXPECT_EQ(request.password, "Pa ss");
    EXPECT_EQ(request.challenge, "lc=1033,id=507,tw=40,ct=1");
    EXPECT_EQ(request.maxRedirects, 3);
}

TEST_F(MsnClientTest, SignedInOnceWithTheDecodedFriendlyName) {
    SignInToOnline("My%20Name+Here");
    EXPECT_EQ(Me().main.FriendlyName(), "My Name Here");
    EXPECT_EQ(Me().main.FriendlyNames().front(), kMe); // the sign-in name until then
    EXPECT_TRUE(Me().main.SignedIn());
    Server(std::string("USR 9 OK ") + kMe + " Again 1 0");
    EXPECT_TRUE(Sent().empty()); // no second SYN
    EXPECT_EQ(Me().Get<long long>([&] { return Me().Client()->ListVersion(); }), 12);
}

TEST_F(MsnClientTest, StatusBeforeGoingOnlineWaitsForIt) {
    Me().main.SetStatus(MyStatus::Away);
    SetPassport({PassportOutcome::Ticket, "t=x", ""});
    ASSERT_TRUE(Me().SignIn(kMe, "secret"));
    Next();
    Me().SetStatus(MyStatus::Busy); // not online yet: nothing goes out
    EXPECT_TRUE(Sent().empty());
    Server("USR 2 TWN S c");
    EXPECT_EQ(Next(), "USR 1 TWN S t=x\r\n");
    Server(std::string("USR 1 OK ") + kMe + " N 1 0");
    EXPECT_EQ(Next(), "SYN 2 0\r\n");
    Server("SYN 2 0 0 0");
    EXPECT_EQ(Next(), "CHG 3 BSY\r\n");
    Me().SetStatus(MyStatus::AppearOffline);
    EXPECT_EQ(Next(), "CHG 4 HDN\r\n");
}

TEST_F(MsnClientTest, ListBitsAndGroups) {
    SignInToOnline();
    const std::string defaultGroup = Me().Texts().DefaultGroup();
    Server("LSG 0 Other%20Contacts 0");
    Server("LSG 1 ~ 0");
    Server("LST a@x.com Ann 11 0");    // forward, allow (and reverse)
    Server("LST b@x.com Bob 8");       // reverse only: nothing
    Server("LST c@x.com Cy 4");        // block
    Server("LST e@x.com Eve 3 1");     // forward in "~", allow
    Server("LST d@x.com Dee 1 0,1,0"); // forward in three groups
    Me().Run([&] {
        CContactStore& store = Me().Store();
        EXPECT_NE(store.GroupNode("Other Contacts"), 0u);
        EXPECT_EQ(Me().Client()->GroupId(KeyName(defaultGroup)), "1");
        EXPECT_EQ(Me().Client()->ContactList().GroupName("1"), defaultGroup);
        std::size_t groups = 0;
        for (const auto& [key, record] : store.items())
            if (record->service == ServiceKind::Group && !record->placeholder)
                ++groups;
        EXPECT_EQ(groups, 3u); // default, offline, "Other Contacts"

        const ContactRecord* ann = store.Find(Key("a@x.com"));
        ASSERT_NE(ann, nullptr);
        EXPECT_TRUE(ann->listed);
        EXPECT_EQ(ann->listMark, 'p');
        EXPECT_FALSE(ann->blocked);
        EXPECT_EQ(store.GroupOfContact(Key("a@x.com")), "Other Contacts");
        EXPECT_EQ(store.Find(Key("b@x.com")), nullptr);
        const ContactRecord* cy = store.Find(Key("c@x.com"));
        ASSERT_NE(cy, nullptr);
        EXPECT_TRUE(cy->blocked);
        EXPECT_EQ(cy->listMark, 'd');
        EXPECT_EQ(store.GroupOfContact(Key("e@x.com")), defaultGroup);
    });
    // The extra groups of "Dee" go, one command per reply.
    EXPECT_EQ(Next(), "REM 6 FL d@x.com 1\r\n");
    Server("REM 6 FL 13 d@x.com 1");
    EXPECT_EQ(Next(), "REM 7 FL d@x.com 0\r\n");
    EXPECT_TRUE(Me().Contact("d@x.com")->listed); // not the group it is shown in
}

TEST_F(MsnClientTest, MovingToANewGroupWaitsForEachReply) {
    SignInToOnline();
    Server("LSG 0 Other%20Contacts 0");
    Server("LST a@x.com Ann 3 0");
    Server("NLN NLN a@x.com Ann");
    ASSERT_TRUE(Me().WaitForStatus("a@x.com", StatusCode::Online));
    // A conversation with Ann is open while she moves.
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    ASSERT_EQ(Me().conversations->OpenCount(), 1u);
    Sent();
    Me().Run([&] {
        Me().Store().PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Team", "");
        CContactOperations ops(Me().Store());
        EXPECT_TRUE(ops.DropContact(Key("a@x.com"), MakeItemKey(ServiceKind::Group, "Team")));
    });
    const std::string adg = Next();
    ASSERT_EQ(adg.rfind("ADG ", 0), 0u);
    EXPECT_NE(adg.find(" Team 0\r\n"), std::string::npos);
    EXPECT_TRUE(Sent().empty());
    Server("ADG 6 20 Team 5 0");
    const std::string rem = Next();
    EXPECT_NE(rem.find(" FL a@x.com 0\r\n"), std::string::npos) << rem;
    EXPECT_TRUE(Sent().empty());
    Server("REM 7 FL 21 a@x.com 0");
    // On its way to the new group the contact keeps its record, conversation and status.
    ASSERT_TRUE(Me().Contact("a@x.com").has_value());
    EXPECT_TRUE(Me().Contact("a@x.com")->listed);
    const std::string add = Next();
    EXPECT_NE(add.find(" FL a@x.com a@x.com 5\r\n"), std::string::npos) << add;
    Server("ADD 8 FL 22 a@x.com Ann 5");
    ASSERT_TRUE(Me().Contact("a@x.com").has_value());
    EXPECT_TRUE(Me().Contact("a@x.com")->listed);
    EXPECT_EQ(Me().Get<std::string>([&] { return Me().Store().GroupOfContact(Key("a@x.com")); }),
              "Team");
    // The move kept Ann's status, her conversation and its window; she was never told we left.
    EXPECT_EQ(Me().Contact("a@x.com")->status, StatusCode::Online);
    EXPECT_EQ(Me().conversations->OpenCount(), 1u);
    EXPECT_EQ(Me().ConversationCount(), 1u);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MsnClientTest, ListChangeReplies) {
    SignInToOnline();
    Server("LST a@x.com Ann 1 0");
    struct Case {
        const char* line;
        const char* address;
        bool exists;
        bool listed;
        bool blocked;
        char mark;
    };
    const Case cases[] = {
        {"ADD 6 AL 20 a@x.com Ann", "a@x.com", true, true, false, 'p'},
        {"ADD 7 BL 21 a@x.com Ann", "a@x.com", true, true, true, 'd'},
        {"REM 8 BL 22 a@x.com", "a@x.com", true, true, true, ' '}, // the store unblocks
        {"REM 9 AL 23 a@x.com", "a@x.com", true, true, true, ' '},
        {"ADD 10 BL 24 new@x.com New%20One", "new@x.com", true, true, true, 'd'},
        {"ADD 11 AL 25 pal@x.com Pal", "pal@x.com", true, true, false, 'p'},
        {"ADD 12 FL 26 fl@x.com Fl 0", "fl@x.com", true, true, false, ' '},
        {"ADD 13 RL 27 fan@x.com Fan", "fan@x.com", false, false, false, ' '},
        {"REM 14 FL 28 fl@x.com", "fl@x.com", false, false, false, ' '},
        {"REM 15 AL 29 nobody@x.com", "nobody@x.com", false, false, false, ' '},
    };
    for (const Case& c : cases) {
        Server(c.line);
        const auto record = Me().Contact(c.address);
        ASSERT_EQ(record.has_value(), c.exists) << c.line;
        if (!record)
            continue;
        EXPECT_EQ(record->listed, c.listed) << c.line;
        EXPECT_EQ(record->blocked, c.blocked) << c.line;
        EXPECT_EQ(record->listMark, c.mark) << c.line;
    }
    EXPECT_EQ(Me().Contact("new@x.com")->displayName.str(), "New One");
}

TEST_F(MsnClientTest, ConversationsKeepTheirWindowsWhilePeopleComeAndGo) {
    SignInToOnline();
    Server("RNG 1 10.0.0.9:1865 CKI 1 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(2));
    const int first = Sb();
    Next(first);
    Server("IRO 1 1 2 a@x.com Ann", first);
    Server("IRO 1 2 2 b@x.com Bob", first);
    EXPECT_TRUE(Me().conversations->Opened().empty()) << "the window opens with the first message";
    const std::string hello = "Content-Type: text/plain\r\n\r\nhello";
    ServerMessage("MSG a@x.com Ann " + std::to_string(hello.size()) + "\r\n" + hello, first);
    ASSERT_EQ(Me().conversations->Opened(), Strings{Key("a@x.com")});
    // Bob calls too while in the conversation of three: a second window, the first stays.
    Server("RNG 2 10.0.0.9:1865 CKI 2 b@x.com Bob");
    ASSERT_TRUE(network_.WaitCount(3));
    const int second = Sb();
    Next(second);
    Server("IRO 1 1 1 b@x.com Bob", second);
    ServerMessage("MSG b@x.com Bob " + std::to_string(hello.size()) + "\r\n" + hello, second);
    ASSERT_EQ(Me().conversations->OpenCount(), 2u);
    EXPECT_FALSE(network_.At(static_cast<std::size_t>(first)).closed);
    // Ann leaves the conversation of three: it goes on with Bob in the same window.
    Server("BYE a@x.com", first);
    const auto events = Me().conversations->ParticipantEvents();
    EXPECT_EQ(events.back().text, "To: Bob <b@x.com>");
    const ConversationId withAnnAndBob = events.back().conversation;
    // Ann writes again on a switchboard of her own: it is shown, in a window of its own.
    Server("RNG 3 10.0.0.9:1865 CKI 3 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(4));
    const int third = Sb();
    Next(third);
    Server("IRO 1 1 1 a@x.com Ann", third);
    const std::string again = "Content-Type: text/plain\r\n\r\nback again";
    ServerMessage("MSG a@x.com Ann " + std::to_string(again.size()) + "\r\n" + again, third);
    const auto lines = Me().conversations->Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, "back again");
    EXPECT_NE(lines[2].conversation, withAnnAndBob);
    EXPECT_EQ(Me().conversations->OpenCount(), 3u);
}

TEST_F(MsnClientTest, EightBitTextIsReadByItsCharsetOrAsWindows1252) {
    SignInToOnline();
    Server("RNG 1 10.0.0.9:1865 CKI 1 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(2));
    const int sb = Sb();
    Next(sb);
    Server("IRO 1 1 1 a@x.com Ann", sb);
    const std::string payloads[] = {
        "Content-Type: text/plain\r\n\r\ncaf\xE9",                          // none named
        "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\n\r\ncaf\xC3\xA9", // said Latin-1
        "Content-Type: text/plain; charset=windows-1252\r\n\r\n\x93" "caf\xE9\x94",
        "Content-Type: text/plain; charset=UTF-8\r\n\r\ncaf\xC3\xA9",        // UTF-8 as it is
    };
    for (const std::string& payload : payloads)
        ServerMessage("MSG a@x.com Ann " + std::to_string(payload.size()) + "\r\n" + payload, sb);
    const auto lines = Me().conversations->Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "caf\xC3\xA9");
    EXPECT_EQ(lines[1].text, "caf\xC3\x83\xC2\xA9") << "the named charset is followed";
    EXPECT_EQ(lines[2].text, "\xE2\x80\x9C" "caf\xC3\xA9\xE2\x80\x9D");
    EXPECT_EQ(lines[3].text, "caf\xC3\xA9");
}

// Ann called with Bob there: the conversation of three is not the one a double-click on Ann
// means.
TEST_F(MsnClientTest, DoubleClickOpensTheConversationWithThatContactAlone) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    Server("RNG 1 10.0.0.9:1865 CKI 1 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(2));
    const int group = Sb();
    Next(group);
    Server("IRO 1 1 2 a@x.com Ann", group);
    Server("IRO 1 2 2 b@x.com Bob", group);
    Server("ANS 1 OK", group);
    const std::string hello = "Content-Type: text/plain\r\n\r\nhello";
    ServerMessage("MSG a@x.com Ann " + std::to_string(hello.size()) + "\r\n" + hello, group);
    ASSERT_EQ(Me().conversations->OpenCount(), 1u);
    const ConversationId ofThree = Me().conversations->Lines()[0].conversation;

    const ConversationId alone = Me().Get<ConversationId>(
        [&] { return Me().Client()->RequestConversation(Key("a@x.com")); });
    ASSERT_NE(alone, 0u);
    EXPECT_NE(alone, ofThree);
    EXPECT_EQ(Me().conversations->OpenCount(), 2u) << "a window of its own";
    EXPECT_EQ(Next(), "XFR 6 SB\r\n") << "a switchboard of its own";
    // Again: the same conversation, no second request; the conversation of three goes on.
    EXPECT_EQ(Me().Get<ConversationId>(
                  [&] { return Me().Client()->RequestConversation(Key("a@x.com")); }),
              alone);
    EXPECT_EQ(Me().conversations->OpenCount(), 2u);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Sent(group).empty());
    EXPECT_FALSE(network_.At(static_cast<std::size_t>(group)).closed);
}

TEST_F(MsnClientTest, PresenceWords) {
    SignInToOnline();
    Server("LST a@x.com Ann 3 0");
    struct Case {
        const char* line;
        StatusCode status;
    };
    const Case cases[] = {
        {"ILN 5 NLN a@x.com Ann", StatusCode::Online},
        {"NLN BSY a@x.com Ann", StatusCode::Busy},
        {"NLN AWY a@x.com Ann", StatusCode::Away},
        {"NLN IDL a@x.com Ann", StatusCode::Offline},
        {"NLN BRB a@x.com Ann", StatusCode::BeRightBack},
        {"FLN a@x.com", StatusCode::Offline},
        {"NLN PHN a@x.com Ann", StatusCode::OnThePhone},
        {"NLN LUN a@x.com Ann", StatusCode::OutToLunch},
    };
    for (const Case& c : cases) {
        Server(c.line);
        EXPECT_EQ(Me().Contact("a@x.com")->status, c.status) << c.line;
    }
    Server("NLN NLN a@x.com New%20Name");
    EXPECT_EQ(Me().Contact("a@x.com")->displayName.str(), "New Name");
    const auto sounds = Me().feedback.Sounds();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), Sound::BuddyOut), 2);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), Sound::BuddyIn), 2); // not for ILN
}

TEST_F(MsnClientTest, ChallengeAnswerIsExactlyTheDigest) {
    MsnSettings settings;
    settings.productId = "PROD1";
    settings.productKey = "KEY2";
    client_ = NewHarness(settings);
    SignInToOnline();
    Server("CHL 0 15570131571988941333");
    // The digest of challenge and key, and no line end after its 32 bytes.
    EXPECT_EQ(Next(), "QRY 6 PROD1 32\r\n" + Md5Hex("15570131571988941333KEY2"));
}

TEST_F(MsnClientTest, RenamesOfTheUserAndOfContacts) {
    SignInToOnline();
    Server("LST a@x.com Ann 3 0");
    ASSERT_TRUE(Me().Get<bool>([&] { return Me().Client()->Rename(" New, Name 100% "); }));
    EXPECT_EQ(Next(), std::string("REA 6 ") + kMe + " New%2C%20Name%20100%25\r\n");
    Server(std::string("REA 6 14 ") + kMe + " New%2C%20Name%20100%25");
    EXPECT_EQ(Me().main.FriendlyName(), "New, Name 100%");
    Server("REA 7 15 A@X.com Annie+Lee");
    EXPECT_EQ(Me().Contact("a@x.com")->displayName.str(), "Annie Lee");
    EXPECT_EQ(Me().main.FriendlyName(), "New, Name 100%");
}

TEST_F(MsnClientTest, ServerRefusalsEndTheSession) {
    SignInToOnline();
    Server("911 3");
    ASSERT_TRUE(WaitUntil([&] { return Me().Losses() == 1; }));
    EXPECT_EQ(Me().LossKinds(), std::vector<WParam>{kQuiet});
    EXPECT_TRUE(Me().feedback.Messages().empty());

    auto harness = NewHarness();
    client_.swap(harness);
    harness.reset();
    seen_.clear();
    ASSERT_TRUE(Me().SignIn(kMe, "secret"));
    Next();
    Server("INF 0 MD5");
    EXPECT_EQ(Next(), std::string("USR 1 MD5 I ") + kMe + "\r\n");
    Server("INF 1 SHA");
    ASSERT_TRUE(WaitUntil([&] { return Me().Losses() == 1; }));
    EXPECT_EQ(Me().LossKinds(), std::vector<WParam>{kQuiet});
    ASSERT_EQ(Me().feedback.Messages().size(), 1u);
    EXPECT_EQ(Me().feedback.Messages()[0].text, "problem with msn connection");
}

TEST_F(MsnClientTest, AChallengeWithALineEndNeverReachesPassport) {
    // Lines are cut at CR LF only: a lone line end would become a header of its own.
    SetPassport({PassportOutcome::Ticket, "t=T1$$&p=P$", ""});
    ASSERT_TRUE(Me().SignIn(kMe, "secret"));
    Next();
    Server("VER 0 MSNP9 CVR0");
    Next();
    Server("CVR 1 6.0.0602 6.0.0602 6.0.0268 x y");
    Next();
    Server("USR 2 TWN S lc=1033\nX-Injected:1");
    ASSERT_TRUE(WaitUntil([&] { return Me().Losses() == 1; }));
    EXPECT_TRUE(PassportRequests().empty());
    ASSERT_EQ(Me().feedback.Messages().size(), 1u);
    EXPECT_EQ(Me().feedback.Messages()[0].text, "problem with msn connection");
}

TEST_F(MsnClientTest, WebMailPagesNeedTheMailToBeReady) {
    SignInToOnline();
    EXPECT_FALSE(Me().Get<bool>([&] { return Me().Client()->RequestInbox(); }));
    EXPECT_FALSE(Me().Get<bool>([&] { return Me().Client()->RequestCompose("a@x.com"); }));
    const std::string profile = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsprofile; "
                                "charset=UTF-8\r\nLoginTime: 100\r\nsid: 507\r\nkv: 5\r\n"
                                "MSPAuth: AuTh$\r\n\r\n";
    ServerMessage("MSG Hotmail Hotmail " + std::to_string(profile.size()) + "\r\n" + profile, Ns());
    ASSERT_TRUE(Me().Get<bool>([&] { return Me().Client()->RequestInbox(); }));
    EXPECT_EQ(Next(), "URL 6 INBOX\r\n");
    Server("URL 6 /cgi-bin/HoTMaiL https://mail.test/ppsecure/md5auth.srf?lc=1033 2");
    ASSERT_EQ(Me().main.Pages().size(), 1u);
    EXPECT_EQ(Me().main.Pages()[0], home_ / "data" / "temp.htm");
    EXPECT_TRUE(std::filesystem::exists(Me().main.Pages()[0]));
    // A reply naming a page that is not https opens nothing.
    Server("URL 7 /cgi-bin/HoTMaiL http://mail.test/plain 2");
    EXPECT_EQ(Me().main.Pages().size(), 1u);
    ASSERT_TRUE(Me().Get<bool>([&] { return Me().Client()->RequestCompose(" A@X.com "); }));
    EXPECT_EQ(Next(), "URL 7 COMPOSE a@x.com\r\n");
}

TEST_F(MsnClientTest, ConversationOpenedByTheUserOverItsSwitchboard) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann%20B");
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(), "XFR 6 SB\r\n");
    ASSERT_EQ(Me().conversations->Opened(), Strings{Key("a@x.com")}) << "the window opens at once";
    EXPECT_TRUE(Me().OpenConversation("a@x.com")); // one request only
    CharFormat font;
    font.faceName = "Arial";
    font.effects = CharFormat::kBold;
    // Typed before anyone is there: it waits, and nothing goes out on the switchboard early.
    EXPECT_EQ(Me().SayResult("a@x.com", "  hi there  ", font), ServiceClient::SendResult::Queued);
    EXPECT_FALSE(Me().Typing("a@x.com"));
    Server("XFR 6 SB 10.0.0.9:1865 CKI 17.1.2");
    ASSERT_TRUE(network_.WaitCount(2));
    const int sb = Sb();
    ASSERT_GE(sb, 0);
    EXPECT_EQ(Next(sb), std::string("USR 1 ") + kMe + " 17.1.2\r\n");
    EXPECT_EQ(network_.At(static_cast<std::size_t>(sb)).host, "10.0.0.9");
    EXPECT_FALSE(Me().Typing("a@x.com")) << "nothing before the switchboard has signed us in";
    EXPECT_TRUE(Sent().empty());
    Server(std::string("USR 1 OK ") + kMe + " Me", sb);
    EXPECT_EQ(Next(sb), "CAL 2 a@x.com\r\n");
    Server("CAL 2 RINGING 4242", sb);
    EXPECT_TRUE(Sent(sb).empty());
    Server("JOI a@x.com Ann%20B", sb);
    ASSERT_EQ(Me().conversations->ParticipantEvents().size(), 1u);
    EXPECT_EQ(Me().conversations->ParticipantEvents()[0].text, "To: Ann B <a@x.com>");
    // The waiting text goes out once Ann is there, and the window hears it once it arrived.
    const std::string payload = MsnTextPayload("hi there", font);
    EXPECT_EQ(Next(sb), "MSG 3 A " + std::to_string(payload.size()) + "\r\n" + payload);
    EXPECT_TRUE(Me().conversations->SendResults().empty());
    Server("ACK 3", sb);
    ASSERT_EQ(Me().conversations->SendResults().size(), 1u);
    EXPECT_EQ(Me().conversations->SendResults()[0].sent, Strings{"  hi there  "});
    EXPECT_TRUE(Me().conversations->SendResults()[0].AllSent());
    ASSERT_TRUE(Me().Typing("a@x.com"));
    const std::string typing = MsnTypingPayload(kMe);
    EXPECT_EQ(Next(sb), "MSG 4 U " + std::to_string(typing.size()) + "\r\n" + typing);
    EXPECT_EQ(Me().SayResult("a@x.com", "now", font), ServiceClient::SendResult::Sent);
    EXPECT_EQ(Next(sb).rfind("MSG 5 A ", 0), 0u);
    // The server could not deliver it: the window hears which text, to give it back.
    Server("NAK 5", sb);
    ASSERT_EQ(Me().conversations->SendResults().size(), 2u);
    EXPECT_EQ(Me().conversations->SendResults()[1].unsent, "now");
    EXPECT_EQ(Me().conversations->SendResults()[1].failure, SendFailure::Unreachable);

    const std::string control =
        "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: a@x.com\r\n\r\n";
    ServerMessage("MSG a@x.com Ann%20B " + std::to_string(control.size()) + "\r\n" + control, sb);
    ASSERT_EQ(Me().conversations->TypingNotices().size(), 1u);
    EXPECT_EQ(Me().conversations->TypingNotices()[0].name, "Ann B");
    const std::string text = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                             "X-MMS-IM-Format: FN=Courier%20New; EF=S; CO=00ff00; CS=0; PF=49\r\n"
                             "\r\nline 1\r\nline 2";
    ServerMessage("MSG a@x.com Ann%20B " + std::to_string(text.size()) + "\r\n" + text, sb);
    ASSERT_EQ(Me().conversations->Lines().size(), 1u);
    const auto line = Me().conversations->Lines()[0];
    EXPECT_EQ(line.text, "line 1\r\nline 2");
    EXPECT_EQ(line.senderLabel, "Ann B");
    EXPECT_EQ(line.format.faceName.str(), "Courier New");
    EXPECT_EQ(line.format.effects, CharFormat::kStrikeout);

    // Ann leaves: alone, the switchboard is left; the window stays.
    Server("BYE a@x.com", sb);
    EXPECT_EQ(Next(sb), "OUT\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Me().Switchboards() == 0; }));
    EXPECT_EQ(Me().conversations->OpenCount(), 1u);
    // What is typed next asks for a new switchboard and goes out once Ann is back.
    EXPECT_EQ(Me().SayResult("a@x.com", "still there?", font), ServiceClient::SendResult::Queued);
    EXPECT_EQ(Next(), "XFR 7 SB\r\n");
    Server("XFR 7 SB 10.0.0.9:1865 CKI 18.1", Ns());
    ASSERT_TRUE(network_.WaitCount(3));
    const int again = Sb();
    EXPECT_EQ(Next(again), std::string("USR 1 ") + kMe + " 18.1\r\n");
    Server(std::string("USR 1 OK ") + kMe + " Me", again);
    EXPECT_EQ(Next(again), "CAL 2 a@x.com\r\n");
    Server("JOI a@x.com Ann%20B", again);
    EXPECT_EQ(Next(again).rfind("MSG 3 A ", 0), 0u);
    Server("ACK 3", again);
    ASSERT_EQ(Me().conversations->SendResults().size(), 3u);
    EXPECT_EQ(Me().conversations->SendResults()[2].sent, Strings{"still there?"});
    // The server ends the conversation: the window is told and stays.
    Server("911 4", again);
    ASSERT_TRUE(
        WaitUntil([&] { return Me().conversations->SwitchboardClosed(Key("a@x.com")) == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return Me().Switchboards() == 0; }));
    EXPECT_EQ(Me().conversations->OpenCount(), 1u);
}

// Ann calls while our text waits for a switchboard of our own: hers carries it. On an answered
// call the people are named (IRO) before the switchboard says we are in ("ANS ... OK").
TEST_F(MsnClientTest, TextWaitingWhenTheOtherSideCallsGoesOutOnItsSwitchboard) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(), "XFR 6 SB\r\n");
    CharFormat font;
    EXPECT_EQ(Me().SayResult("a@x.com", "hello", font), ServiceClient::SendResult::Queued);
    Server("RNG 1 10.0.0.9:1865 CKI 1.2 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(2));
    const int sb = Sb();
    EXPECT_EQ(Next(sb), std::string("ANS 1 ") + kMe + " 1.2 1\r\n");
    Server("IRO 1 1 1 a@x.com Ann", sb);
    EXPECT_TRUE(Sent(sb).empty()) << "nothing before the switchboard has let us in";
    Server("ANS 1 OK", sb);
    const std::string payload = MsnTextPayload("hello", font);
    EXPECT_EQ(Next(sb), "MSG 2 A " + std::to_string(payload.size()) + "\r\n" + payload);
    Server("ACK 2", sb);
    ASSERT_EQ(Me().conversations->SendResults().size(), 1u);
    EXPECT_EQ(Me().conversations->SendResults()[0].sent, Strings{"hello"});
    // Our own switchboard comes too late: the conversation has one.
    Server("XFR 6 SB 10.0.0.9:1865 CKI 2");
    EXPECT_EQ(network_.Count(), 2u);
}

// One message at a time: what the user sends while the last is unanswered waits for its
// answer, and comes back with it when it did not arrive.
TEST_F(MsnClientTest, TextBehindAnUnansweredMessageWaitsForItsAnswer) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    Server("RNG 1 10.0.0.9:1865 CKI 1.2 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(2));
    const int sb = Sb();
    Next(sb);
    Server("IRO 1 1 1 a@x.com Ann", sb);
    Server("ANS 1 OK", sb);
    const std::string hello = "Content-Type: text/plain\r\n\r\nhi";
    ServerMessage("MSG a@x.com Ann " + std::to_string(hello.size()) + "\r\n" + hello, sb);
    CharFormat font;
    ASSERT_EQ(Me().SayResult("a@x.com", "first", font), ServiceClient::SendResult::Sent);
    EXPECT_EQ(Next(sb).rfind("MSG 2 A ", 0), 0u);
    EXPECT_EQ(Me().SayResult("a@x.com", "second", font), ServiceClient::SendResult::Queued);
    EXPECT_TRUE(Sent(sb).empty());
    // Refused: both come back, each on a line of its own; nothing more goes out.
    Server("NAK 2", sb);
    ASSERT_EQ(Me().conversations->SendResults().size(), 1u);
    EXPECT_EQ(Me().conversations->SendResults()[0].unsent, "first\nsecond");
    EXPECT_TRUE(Me().conversations->SendResults()[0].sent.empty());
    EXPECT_TRUE(Sent(sb).empty());
    // The connection ends before the answer: the text comes back as unconfirmed.
    ASSERT_EQ(Me().SayResult("a@x.com", "third", font), ServiceClient::SendResult::Sent);
    EXPECT_EQ(Next(sb).rfind("MSG 3 A ", 0), 0u);
    network_.At(static_cast<std::size_t>(sb)).client->OnConnectionLost();
    ASSERT_TRUE(WaitUntil([&] { return Me().conversations->SendResults().size() == 2; }));
    const SendOutcome lost = Me().conversations->SendResults()[1];
    EXPECT_EQ(lost.unsent, "third");
    EXPECT_NE(SendFailureText(lost).find("confirmed"), std::string::npos);
    EXPECT_EQ(Me().Losses(), 0);
}

// Ann leaves just as a text goes to her: the switchboard's "NAK" for it comes behind her "BYE".
TEST_F(MsnClientTest, MessageRefusedAfterTheLastOneLeftIsToldAsNotDelivered) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    Server("RNG 1 10.0.0.9:1865 CKI 1.2 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(2));
    const int sb = Sb();
    Next(sb);
    Server("IRO 1 1 1 a@x.com Ann", sb);
    Server("ANS 1 OK", sb);
    const std::string hello = "Content-Type: text/plain\r\n\r\nbye now";
    ServerMessage("MSG a@x.com Ann " + std::to_string(hello.size()) + "\r\n" + hello, sb);
    ASSERT_EQ(Me().conversations->OpenCount(), 1u);
    CharFormat font;
    ASSERT_EQ(Me().SayResult("a@x.com", "still there?", font), ServiceClient::SendResult::Sent);
    EXPECT_EQ(Next(sb).rfind("MSG 2 A ", 0), 0u);
    Server("BYE a@x.com", sb);
    // The conversation lets the switchboard go at once, which reads on for the answer.
    EXPECT_EQ(Next(sb), "OUT\r\n");
    EXPECT_EQ(Me().conversations->SwitchboardClosed(Key("a@x.com")), 1);
    EXPECT_FALSE(network_.At(static_cast<std::size_t>(sb)).closed);
    Server("NAK 2", sb);
    ASSERT_EQ(Me().conversations->SendResults().size(), 1u);
    const SendOutcome refused = Me().conversations->SendResults()[0];
    EXPECT_EQ(refused.unsent, "still there?");
    EXPECT_EQ(refused.failure, SendFailure::Unreachable);
    EXPECT_NE(SendFailureText(refused).find("did not reach"), std::string::npos);
    EXPECT_TRUE(network_.At(static_cast<std::size_t>(sb)).closed);
    ASSERT_TRUE(WaitUntil([&] { return Me().Switchboards() == 0; }));
    // Meanwhile and after, what is typed asks for a new switchboard.
    EXPECT_EQ(Me().SayResult("a@x.com", "hello?", font), ServiceClient::SendResult::Queued);
    EXPECT_EQ(Next(), "XFR 6 SB\r\n");
}

// Ann calls while our call to her rings with text waiting: ours gives way, and the text goes
// once, on her switchboard.
TEST_F(MsnClientTest, CallCrossingOurRingingCallCarriesTheWaitingTextOnce) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(), "XFR 6 SB\r\n");
    CharFormat font;
    EXPECT_EQ(Me().SayResult("a@x.com", "hello", font), ServiceClient::SendResult::Queued);
    Server("XFR 6 SB 10.0.0.9:1865 CKI 1");
    ASSERT_TRUE(network_.WaitCount(2));
    const int ours = Sb();
    Next(ours);
    Server(std::string("USR 1 OK ") + kMe + " Me", ours);
    EXPECT_EQ(Next(ours), "CAL 2 a@x.com\r\n");
    Server("CAL 2 RINGING 77", ours);
    Server("RNG 88 10.0.0.9:1865 CKI 3.4 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(3));
    const int hers = Sb();
    EXPECT_EQ(Next(hers), std::string("ANS 1 ") + kMe + " 3.4 88\r\n");
    EXPECT_EQ(Next(ours), "OUT\r\n");
    EXPECT_TRUE(Me().conversations->SendResults().empty()) << "the text still waits";
    // Ann answers our call too late: that switchboard is gone.
    Server("JOI a@x.com Ann", ours);
    Server("IRO 1 1 1 a@x.com Ann", hers);
    Server("ANS 1 OK", hers);
    EXPECT_EQ(Next(hers).rfind("MSG 2 A ", 0), 0u);
    Server("ACK 2", hers);
    ASSERT_EQ(Me().conversations->SendResults().size(), 1u);
    EXPECT_EQ(Me().conversations->SendResults()[0].sent, Strings{"hello"});
    EXPECT_TRUE(Sent(ours).empty());
    EXPECT_TRUE(Sent(hers).empty());
    EXPECT_EQ(Me().ConversationCount(), 1u);
}

TEST_F(MsnClientTest, RefusedOrUnansweredInvitationsDoNotBlockTheContact) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(), "XFR 6 SB\r\n");
    CharFormat font;
    EXPECT_EQ(Me().SayResult("a@x.com", "hello", font), ServiceClient::SendResult::Queued);
    Server("XFR 6 SB 10.0.0.9:1865 CKI 1");
    ASSERT_TRUE(network_.WaitCount(2));
    int sb = Sb();
    Next(sb);
    Server(std::string("USR 1 OK ") + kMe + " Me", sb);
    EXPECT_EQ(Next(sb), "CAL 2 a@x.com\r\n");
    // Ann is not there after all: the text comes back with the reason, the switchboard goes.
    Server("217 2", sb);
    EXPECT_EQ(Next(sb), "OUT\r\n");
    ASSERT_EQ(Me().conversations->SendResults().size(), 1u);
    const SendOutcome refused = Me().conversations->SendResults()[0];
    EXPECT_EQ(refused.unsent, "hello");
    EXPECT_NE(SendFailureText(refused).find("is not online"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return Me().Switchboards() == 0; }));
    // The next double-click asks again.
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(), "XFR 7 SB\r\n");
    Server("XFR 7 SB 10.0.0.9:1865 CKI 2");
    ASSERT_TRUE(network_.WaitCount(3));
    sb = Sb();
    Next(sb);
    Server(std::string("USR 1 OK ") + kMe + " Me", sb);
    EXPECT_EQ(Next(sb), "CAL 2 a@x.com\r\n");
    Server("CAL 2 RINGING 1", sb);
    // Ringing, never answered: the next double-click leaves it and asks for a new one.
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(sb), "OUT\r\n");
    EXPECT_EQ(Next(), "XFR 8 SB\r\n");
}

// The switchboard of an unanswered call closes for a new call: the conversation knows, and
// the text that waited goes with the new one, neither lost nor given back.
TEST_F(MsnClientTest, TextWaitingForAnUnansweredCallGoesWithTheNextCall) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(), "XFR 6 SB\r\n");
    CharFormat font;
    EXPECT_EQ(Me().SayResult("a@x.com", "are you there?", font), ServiceClient::SendResult::Queued);
    Server("XFR 6 SB 10.0.0.9:1865 CKI 1");
    ASSERT_TRUE(network_.WaitCount(2));
    const int first = Sb();
    Next(first);
    Server(std::string("USR 1 OK ") + kMe + " Me", first);
    EXPECT_EQ(Next(first), "CAL 2 a@x.com\r\n");
    Server("CAL 2 RINGING 77", first);
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(first), "OUT\r\n");
    EXPECT_EQ(Me().conversations->SwitchboardClosed(Key("a@x.com")), 1);
    EXPECT_TRUE(Me().conversations->SendResults().empty()) << "the text still waits";
    EXPECT_EQ(Next(), "XFR 7 SB\r\n");
    Server("XFR 7 SB 10.0.0.9:1865 CKI 2");
    ASSERT_TRUE(network_.WaitCount(3));
    const int second = Sb();
    Next(second);
    Server(std::string("USR 1 OK ") + kMe + " Me", second);
    EXPECT_EQ(Next(second), "CAL 2 a@x.com\r\n");
    Server("JOI a@x.com Ann", second);
    EXPECT_EQ(Next(second).rfind("MSG 3 A ", 0), 0u);
    Server("ACK 3", second);
    ASSERT_EQ(Me().conversations->SendResults().size(), 1u);
    EXPECT_EQ(Me().conversations->SendResults()[0].sent, Strings{"are you there?"});
    EXPECT_TRUE(Sent(first).empty());
}

// Our request for a switchboard fails after the other side has called: the text that waited
// stays for the switchboard of the call.
TEST_F(MsnClientTest, FailedRequestLeavesTheTextToTheCallThatCameMeanwhile) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(), "XFR 6 SB\r\n");
    EXPECT_EQ(Me().SayResult("a@x.com", "hello", CharFormat{}), ServiceClient::SendResult::Queued);
    Server("RNG 1 10.0.0.9:1865 CKI 1.2 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(2));
    const int sb = Sb();
    Next(sb);
    Server("500 6");
    EXPECT_TRUE(Me().conversations->SendResults().empty());
    Server("IRO 1 1 1 a@x.com Ann", sb);
    Server("ANS 1 OK", sb);
    EXPECT_EQ(Next(sb).rfind("MSG 2 A ", 0), 0u);
}

TEST_F(MsnClientTest, RefusedSwitchboardRequestIsForgotten) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    EXPECT_EQ(Next(), "XFR 6 SB\r\n");
    Server("913 6");
    Server("XFR 6 SB 10.0.0.9:1865 CKI 1");
    EXPECT_EQ(network_.Count(), 1u); // no switchboard for an answer nobody waits for
}

TEST_F(MsnClientTest, InvitationFromSomeoneNotOnTheList) {
    SignInToOnline();
    Server("RNG 777 10.0.0.9:1865 CKI 99.1 Stranger@X.com Some%20One");
    ASSERT_TRUE(network_.WaitCount(2));
    const int sb = Sb();
    EXPECT_EQ(Next(sb), std::string("ANS 1 ") + kMe + " 99.1 777\r\n");
    auto record = Me().Contact("stranger@x.com");
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->listed);
    EXPECT_EQ(record->displayName.str(), "Some One");
    Server("IRO 1 1 1 stranger@x.com Some%20One", sb);
    Server("ANS 1 OK", sb);
    EXPECT_TRUE(Me().conversations->Opened().empty()) << "the first message opens the window";
    // A long text and a long label arrive whole.
    const std::string longText(600, 'x');
    const std::string payload = "Content-Type: text/plain\r\n\r\n" + longText;
    const std::string longName(150, 'n');
    ServerMessage("MSG stranger@x.com " + longName + " " + std::to_string(payload.size()) + "\r\n" +
                      payload,
                  sb);
    ASSERT_EQ(Me().conversations->Lines().size(), 1u);
    EXPECT_EQ(Me().conversations->Opened(), Strings{Key("stranger@x.com")});
    EXPECT_EQ(Me().conversations->Lines()[0].text, longText);
    EXPECT_EQ(Me().conversations->Lines()[0].senderLabel, longName);
    EXPECT_EQ(Me().conversations->Lines()[0].format.faceName.str(), "Times New Roman");
}

TEST_F(MsnClientTest, BlockedPeopleAreNeitherAnsweredNorShown) {
    SignInToOnline();
    Server("LST c@x.com Cy 5 0");
    ASSERT_TRUE(Me().Contact("c@x.com")->blocked);
    Server("RNG 1 10.0.0.9:1865 CKI 1 c@x.com Cy");
    EXPECT_EQ(network_.Count(), 1u);
    // In a conversation with someone else, what the blocked person says is dropped.
    Server("RNG 2 10.0.0.9:1865 CKI 2 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(2));
    const int sb = Sb();
    Next(sb);
    Server("IRO 1 1 2 a@x.com Ann", sb);
    Server("IRO 1 2 2 c@x.com Cy", sb);
    const std::string payload = "Content-Type: text/plain\r\n\r\nhello";
    ServerMessage("MSG c@x.com Cy " + std::to_string(payload.size()) + "\r\n" + payload, sb);
    ServerMessage("MSG a@x.com Ann " + std::to_string(payload.size()) + "\r\n" + payload, sb);
    ASSERT_EQ(Me().conversations->Lines().size(), 1u);
    EXPECT_EQ(Me().conversations->Lines()[0].senderLabel, "Ann");
}

TEST_F(MsnClientTest, SwitchboardThatCannotBeReached) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    network_.FailOpens(true);
    ASSERT_TRUE(Me().OpenConversation("a@x.com"));
    Next();
    Server("XFR 6 SB 10.0.0.9:1865 CKI 1");
    ASSERT_TRUE(WaitUntil([&] { return !Me().feedback.Messages().empty(); }));
    EXPECT_EQ(Me().feedback.Messages()[0].text,
              "Could not reach the MSN conversation server 10.0.0.9: Connection refused");
    EXPECT_EQ(Me().feedback.Messages()[0].caption, "MSN");
    ASSERT_TRUE(WaitUntil([&] { return Me().Switchboards() == 0; }));
    EXPECT_EQ(Me().Losses(), 0);
}

TEST_F(MsnClientTest, MessageSizeBoundsCountBytesOfTheWholePayload) {
    CharFormat font;
    // Whatever the font, a text fits exactly when its whole payload is within 1664 bytes.
    const std::size_t room = kMsnMaxMsgPayload - MsnTextPayload("", font).size();
    EXPECT_GT(room, 1500u);
    EXPECT_TRUE(CMsnSwitchboard::FitsOneMessage(std::string(1500, 'a'), font));
    EXPECT_TRUE(CMsnSwitchboard::FitsOneMessage(std::string(room, 'a'), font));
    EXPECT_FALSE(CMsnSwitchboard::FitsOneMessage(std::string(room + 1, 'a'), font));
    // Blanks at either end are not sent.
    EXPECT_TRUE(CMsnSwitchboard::FitsOneMessage("  " + std::string(room, 'a') + "  ", font));
    // Bytes count, not characters.
    const std::string euro = "\xE2\x82\xAC";
    std::string text;
    for (std::size_t i = 0; i < room / 3; ++i)
        text += euro;
    EXPECT_TRUE(CMsnSwitchboard::FitsOneMessage(text, font));
    EXPECT_FALSE(CMsnSwitchboard::FitsOneMessage(text + euro, font));
    // A longer face name leaves less room for the text.
    font.faceName = std::string(31, '%'); // every byte escaped
    const std::size_t less = kMsnMaxMsgPayload - MsnTextPayload("", font).size();
    EXPECT_LT(less, room);
    EXPECT_TRUE(CMsnSwitchboard::FitsOneMessage(std::string(less, 'a'), font));
    EXPECT_FALSE(CMsnSwitchboard::FitsOneMessage(std::string(less + 1, 'a'), font));
}

TEST_F(MsnClientTest, AFailedPassportIsANoticeAndEndsTheSessionOnce) {
    SetPassport({PassportOutcome::NoAnswer, "", ""});
    ASSERT_TRUE(Me().SignIn(kMe, "secret"));
    Next();
    Server("USR 2 TWN S c");
    ASSERT_TRUE(WaitUntil([&] { return Me().feedback.Messages().size() == 1; }));
    EXPECT_FALSE(Me().feedback.Messages()[0].modal) << "nothing waits for the user";
    ASSERT_TRUE(WaitUntil([&] { return Me().Losses() == 1; }));
    EXPECT_TRUE(network_.At(0).closed);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MsnClientTest, SignOutClosesSwitchboardsWithoutTellingWindows) {
    SignInToOnline();
    OnlineContact("a@x.com", "Ann");
    Server("RNG 2 10.0.0.9:1865 CKI 2 a@x.com Ann");
    ASSERT_TRUE(network_.WaitCount(2));
    const int sb = Sb();
    Next(sb);
    Server("IRO 1 1 1 a@x.com Ann", sb);
    const std::string hello = "Content-Type: text/plain\r\n\r\nhello";
    ServerMessage("MSG a@x.com Ann " + std::to_string(hello.size()) + "\r\n" + hello, sb);
    ASSERT_EQ(Me().conversations->Opened().size(), 1u);
    Me().SignOut();
    EXPECT_TRUE(network_.At(static_cast<std::size_t>(sb)).closed);
    EXPECT_TRUE(network_.At(static_cast<std::size_t>(Ns())).closed);
    EXPECT_EQ(Me().conversations->SwitchboardClosed(Key("a@x.com")), 0);
    EXPECT_EQ(Me().Losses(), 0);
}

} // namespace
} // namespace corvid
