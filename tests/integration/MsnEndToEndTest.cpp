// The real MSN client core against our MSN test servers over loopback: dispatch, notification,
// switchboard and Passport 1.4 over HTTPS.
#include "support/MsnTestClient.h"
#include "support/MsnTestServer.h"

#include "contacts/CContactOperations.h"
#include "core/ItemKey.h"
#include "core/MessageSplit.h"
#include "msn/MsnInboxPage.h"
#include "msn/MsnWire.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvid {
namespace {

using namespace std::chrono_literals;
using test::AimJson;
using test::MsnJsonQuote;
using test::MsnTestClient;
using test::MsnTestServer;
using test::WaitUntil;
using Strings = std::vector<std::string>;

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool AnyStartsWith(const Strings& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return StartsWith(line, prefix); });
}

std::size_t CountStartsWith(const Strings& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return StartsWith(line, prefix); }));
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Key(const std::string& address) {
    return MakeItemKey(ServiceKind::Msn, address);
}

CharFormat BoldRedArial() {
    CharFormat font;
    font.faceName = "Arial";
    font.effects = CharFormat::kBold | CharFormat::kItalic;
    font.color = MakeColor(255, 0, 0);
    font.charSet = 0;
    font.pitchAndFamily = 34;
    return font;
}

// One server for the suite: every test signs in with accounts of its own.
class MsnEndToEndTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new MsnTestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    MsnEndToEndTest()
        : name_(::testing::UnitTest::GetInstance()->current_test_info()->name()),
          home_(std::filesystem::temp_directory_path() /
                ("corvid-msn-e2e-" + std::to_string(::getpid()) + "-" + name_)) {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        EXPECT_TRUE(server_->Running());
        EXPECT_TRUE(Control(R"({"cmd":"passport","reset":true})"));
        EXPECT_TRUE(Control(R"({"cmd":"silent","role":"all","on":false})"));
        EXPECT_TRUE(Control(R"({"cmd":"sb_host","host":null})"));
        EXPECT_TRUE(Control(R"({"cmd":"sb_idle","seconds":0})"));
    }
    ~MsnEndToEndTest() override {
        clients_.clear();
        std::filesystem::remove_all(home_);
    }

    // An address of this test's own.
    std::string Address(const std::string& who) const {
        return ToLower(who + "." + name_) + "@example.com";
    }
    static std::string ToLower(std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    bool Control(const std::string& json) const { return server_->Ok(json); }
    bool Account(const std::string& email, const std::string& password,
                 const std::string& rest = "") {
        return Control(R"({"cmd":"account","email":)" + MsnJsonQuote(email) + R"(,"password":)" +
                       MsnJsonQuote(password) + rest + "}");
    }

    MsnTestClient& NewClient(MsnTestClient::Options options = {}) {
        options.dispatchPort = server_->DispatchPort();
        options.home = home_ / ("client" + std::to_string(clients_.size()));
        options.settings.nexusHost = server_->Nexus();
        options.settings.extraCaFile = server_->CaFile().string();
        if (options.onlineDelay == CMsnClient::kOnlineDelay)
            options.onlineDelay = 50ms;
        clients_.push_back(std::make_unique<MsnTestClient>(options));
        return *clients_.back();
    }

    // "me" of this test, signed in and online.
    MsnTestClient& Me(const std::string& rest = "", MsnTestClient::Options options = {}) {
        EXPECT_TRUE(Account(Address("me"), "secret", rest));
        MsnTestClient& me = NewClient(options);
        EXPECT_TRUE(me.SignIn(Address("me"), "secret"));
        EXPECT_TRUE(me.WaitOnline());
        return me;
    }

    Strings Lines(const std::string& who, const std::string& role) const {
        return server_->Lines(Address(who), role);
    }
    // The commands whose transaction id is not the one before plus one, as the server saw
    // them on that role.
    Strings TransactionIdGaps(const std::string& who, const std::string& role) const {
        const AimJson report = server_->Control(R"({"cmd":"trids","email":)" +
                                                MsnJsonQuote(Address(who)) + R"(,"role":")" +
                                                role + R"("})");
        EXPECT_TRUE(report["ok"].boolean);
        Strings gaps;
        for (const AimJson& gap : report["gaps"].items)
            gaps.push_back(gap["line"].text);
        return gaps;
    }

    static MsnTestServer* server_;
    std::string name_;
    std::filesystem::path home_;
    std::vector<std::unique_ptr<MsnTestClient>> clients_;
};

MsnTestServer* MsnEndToEndTest::server_ = nullptr;

TEST_F(MsnEndToEndTest, SignsInThroughTheDispatchServerAndPassport) {
    ASSERT_TRUE(Account(Address("me"), "secret", R"(,"name":"Me Myself")"));
    MsnTestClient& me = NewClient();
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(me.WaitOnline());

    const std::string login = Address("me");
    EXPECT_EQ(
        Lines("me", "dispatch"),
        (Strings{"VER 0 MSNP9 CVR0", "CVR 1 0x0409 winnt 5.1 i386 MSNMSGR 6.0.0602 MSMSGS " + login,
                 "USR 2 TWN I " + login}));
    const Strings ns = Lines("me", "ns");
    ASSERT_GE(ns.size(), 6u);
    EXPECT_EQ(ns[0], "VER 0 MSNP9 CVR0");
    EXPECT_EQ(ns[2], "USR 2 TWN I " + login);
    EXPECT_TRUE(StartsWith(ns[3], "USR 3 TWN S t="));
    EXPECT_EQ(ns[4], "SYN 4 0");
    EXPECT_EQ(ns[5], "CHG 5 NLN");
    EXPECT_EQ(me.main.FriendlyName(), "Me Myself");
    EXPECT_TRUE(me.main.SignedIn());
    EXPECT_EQ(me.Losses(), 0);
}

TEST_F(MsnEndToEndTest, PassportHeaderEscapesTheOrgUrlNameAndPassword) {
    ASSERT_TRUE(Account(Address("me"), "pa,ss=w%rd"));
    MsnTestClient& me = NewClient();
    ASSERT_TRUE(me.SignIn(Address("me"), "pa,ss=w%rd"));
    ASSERT_TRUE(me.WaitOnline());
    const AimJson log = server_->PassportLog();
    const AimJson* login = nullptr;
    for (const AimJson& request : log.items)
        if (request["path"].text == "/login2.srf" && request["sign_in"].text == Address("me"))
            login = &request;
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->operator[]("scheme").text, "https");
    EXPECT_TRUE(login->operator[]("org_url_escaped").boolean);
    EXPECT_EQ(login->operator[]("org_url_decoded").text, "http://messenger.msn.com");
    EXPECT_TRUE(login->operator[]("challenge_known").boolean);
    // Escaped on the way, so the server had to decode it.
    EXPECT_EQ(login->operator[]("pwd_matched").text, "url-decoded");
}

TEST_F(MsnEndToEndTest, LoginAddressWithItsOwnSchemeIsUsedAsItStands) {
    ASSERT_TRUE(Control(R"({"cmd":"passport","dalogin_scheme":true})"));
    MsnTestClient& me = Me();
    EXPECT_EQ(me.Losses(), 0);
}

TEST_F(MsnEndToEndTest, PassportRedirectsAreFollowedOverHttps) {
    ASSERT_TRUE(Control(R"({"cmd":"passport","redirects":3})"));
    Me();
    int hops = 0;
    for (const AimJson& request : server_->PassportLog().items)
        if (request["sign_in"].text == Address("me")) {
            EXPECT_EQ(request["scheme"].text, "https");
            ++hops;
        }
    EXPECT_EQ(hops, 4); // the first request and three redirects
}

TEST_F(MsnEndToEndTest, SeventhRedirectEndsTheSignInQuietly) {
    ASSERT_TRUE(Control(R"({"cmd":"passport","redirects":7})"));
    ASSERT_TRUE(Account(Address("me"), "secret"));
    MsnTestClient& me = NewClient();
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(WaitUntil([&] { return me.Losses() == 1; }));
    EXPECT_EQ(me.LossKinds(), std::vector<WParam>{kQuiet});
    EXPECT_TRUE(me.feedback.Messages().empty());
    int requests = 0;
    for (const AimJson& request : server_->PassportLog().items)
        if (request["sign_in"].text == Address("me"))
            ++requests;
    EXPECT_EQ(requests, 7); // the login request and six follow-ups
    EXPECT_FALSE(me.main.SignedIn());
}

TEST_F(MsnEndToEndTest, RedirectToPlainHttpIsNotFollowed) {
    ASSERT_TRUE(Control(R"({"cmd":"passport","redirects":1,"redirect_plain":true})"));
    ASSERT_TRUE(Account(Address("me"), "secret"));
    MsnTestClient& me = NewClient();
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(WaitUntil([&] { return me.Losses() == 1; }));
    EXPECT_EQ(me.LossKinds(), std::vector<WParam>{kQuiet});
    for (const AimJson& request : server_->PassportLog().items)
        EXPECT_EQ(request["scheme"].text, "https");
    const auto shown = me.feedback.Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "MSN connection failed, check login info and try again");
}

TEST_F(MsnEndToEndTest, RefusalWithAReasonIsShownOnce) {
    ASSERT_TRUE(Control(R"({"cmd":"passport","final":"fail","reason":"Konto gesperrt \u00fc"})"));
    ASSERT_TRUE(Account(Address("me"), "secret"));
    MsnTestClient& me = NewClient();
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(WaitUntil([&] { return me.Losses() == 1; }));
    EXPECT_EQ(me.LossKinds(), std::vector<WParam>{kQuiet});
    const auto shown = me.feedback.Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Konto gesperrt \xC3\xBC");
    EXPECT_EQ(shown[0].caption, "MSN ERROR MESSAGE");
}

TEST_F(MsnEndToEndTest, WrongPasswordIsToldInPlainWords) {
    ASSERT_TRUE(Account(Address("me"), "secret"));
    MsnTestClient& me = NewClient();
    ASSERT_TRUE(me.SignIn(Address("me"), "wrong"));
    ASSERT_TRUE(WaitUntil([&] { return me.Losses() == 1; }));
    EXPECT_EQ(me.LossKinds(), std::vector<WParam>{kQuiet}); // told already: no second box
    const auto shown = me.feedback.Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "MSN sign-in failed: wrong address or password");
    EXPECT_EQ(shown[0].caption, "MSN ERROR MESSAGE");
}

TEST_F(MsnEndToEndTest, LoginReplyWithoutVerdictTellsTheUser) {
    ASSERT_TRUE(Control(R"({"cmd":"passport","final":"noheader"})"));
    ASSERT_TRUE(Account(Address("me"), "secret"));
    MsnTestClient& me = NewClient();
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(WaitUntil([&] { return me.Losses() == 1; }));
    EXPECT_EQ(me.LossKinds(), std::vector<WParam>{kQuiet});
    ASSERT_EQ(me.feedback.Messages().size(), 1u);
    EXPECT_EQ(me.feedback.Messages()[0].text,
              "MSN connection failed, check login info and try again");
}

TEST_F(MsnEndToEndTest, NexusWithoutLoginServerIsAServerDown) {
    ASSERT_TRUE(Control(R"({"cmd":"passport","nexus":"nodalogin"})"));
    ASSERT_TRUE(Account(Address("me"), "secret"));
    MsnTestClient& me = NewClient();
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(WaitUntil([&] { return me.Losses() == 1; }));
    EXPECT_EQ(me.LossKinds(), std::vector<WParam>{kTellUser});
    ASSERT_EQ(me.feedback.Messages().size(), 1u);
    EXPECT_EQ(me.feedback.Messages()[0].text, "Msn Server is down");
}

TEST_F(MsnEndToEndTest, ListSyncPlacesGroupsContactsAndBlocks) {
    const std::string friendly = Address("friend");
    const std::string other = Address("other");
    const std::string blocked = Address("blocked");
    const std::string admirer = Address("admirer");
    MsnTestClient& me = Me(R"(,"groups":{"1":"Best Friends","2":"~"},"FL":[{"email":")" + friendly +
                           R"(","name":"Good Friend","groups":[1,2]},")" + other + R"("],"AL":[")" +
                           friendly + R"(",")" + admirer + R"("],"BL":[")" + blocked + R"("])");
    ASSERT_TRUE(me.WaitForContact(blocked, [](const ContactRecord& r) { return r.blocked; }));
    ASSERT_TRUE(
        me.WaitForContact(admirer, [](const ContactRecord& r) { return r.listMark == 'p'; }));
    me.Run([&] {
        CContactStore& store = me.Store();
        EXPECT_TRUE(store.IsKnownGroup("Best Friends"));
        EXPECT_NE(store.GroupNode("Best Friends"), 0u);
        EXPECT_NE(store.GroupNode("Other Contacts"), 0u);
        EXPECT_EQ(me.Client()->GroupId("best friends"), "1");
        // "~" is the default group.
        EXPECT_EQ(me.Client()->GroupId(KeyName(me.Texts().DefaultGroup())), "2");
        EXPECT_EQ(store.GroupOfContact(Key(friendly)), "Best Friends");
        const ContactRecord* good = store.Find(Key(friendly));
        ASSERT_NE(good, nullptr);
        EXPECT_EQ(good->displayName.str(), "Good Friend");
        EXPECT_EQ(good->listMark, 'p');
        EXPECT_TRUE(good->listed);
        EXPECT_EQ(good->status, StatusCode::Offline);
        EXPECT_TRUE(store.Find(Key(other))->listed);
        const ContactRecord* bad = store.Find(Key(blocked));
        EXPECT_EQ(bad->listMark, 'd');
        EXPECT_TRUE(bad->listed);
    });
    // A contact in two groups keeps the first; the second goes on the server, and the row stays.
    ASSERT_TRUE(server_->WaitLine(Address("me"), "ns", "REM "));
    EXPECT_TRUE(AnyStartsWith(Lines("me", "ns"), "REM ") && WaitUntil([&] {
                    const AimJson info = server_->Control(R"({"cmd":"account_info","email":)" +
                                                          MsnJsonQuote(Address("me")) + "}");
                    return info["account"]["FL"][friendly]["groups"].items.size() == 1;
                }));
    ASSERT_TRUE(me.Contact(friendly).has_value());
    EXPECT_TRUE(me.Contact(friendly)->listed);
    // The "REM" queued while the list came in took the id of the moment it went out.
    EXPECT_EQ(TransactionIdGaps("me", "ns"), Strings{});
}

TEST_F(MsnEndToEndTest, PresenceFollowsTheContact) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Bud Dy","FL":[")" + Address("me") + R"("]})"));
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])");
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Online)); // ILN after the first CHG
    EXPECT_EQ(me.Contact(buddy)->displayName.str(), "Bud Dy");

    ASSERT_TRUE(
        Control(R"({"cmd":"bot_status","email":)" + MsnJsonQuote(buddy) + R"(,"status":"AWY"})"));
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Away));
    ASSERT_TRUE(Control(R"({"cmd":"bot_name","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Busy Bud + Co"})"));
    ASSERT_TRUE(me.WaitForContact(
        buddy, [](const ContactRecord& r) { return r.displayName.str() == "Busy Bud + Co"; }));
    ASSERT_TRUE(Control(R"({"cmd":"bot_signout","email":)" + MsnJsonQuote(buddy) + "}"));
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Offline));
    const auto sounds = me.feedback.Sounds();
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), Sound::BuddyOut), sounds.end());
}

TEST_F(MsnEndToEndTest, OwnStatusChangesAndAStatusChosenEarlyIsSentOnGoingOnline) {
    ASSERT_TRUE(Account(Address("me"), "secret"));
    MsnTestClient& me = NewClient();
    me.main.SetStatus(MyStatus::Busy); // chosen while signing in
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(me.WaitOnline());
    ASSERT_TRUE(server_->WaitLine(Address("me"), "ns", "CHG 5 BSY"));
    me.SetStatus(MyStatus::AppearOffline);
    ASSERT_TRUE(server_->WaitLine(Address("me"), "ns", "CHG 6 HDN"));
    me.SetStatus(MyStatus::OutToLunch);
    ASSERT_TRUE(server_->WaitLine(Address("me"), "ns", "CHG 7 LUN"));
}

TEST_F(MsnEndToEndTest, ContactOperationsAndTheirQueues) {
    const std::string pal = Address("pal");
    const std::string mate = Address("mate");
    ASSERT_TRUE(Account(pal, "x"));
    ASSERT_TRUE(Account(mate, "x"));
    MsnTestClient& me = Me(R"(,"FL":[")" + mate + R"("],"AL":[")" + mate + R"("])");
    ASSERT_TRUE(me.WaitForContact(mate, [](const ContactRecord& r) { return r.listed; }));

    // Add: the row comes with the server's answer.
    me.Run([&] {
        EXPECT_EQ(CContactOperations(me.Store()).AddContact(pal, ServiceKind::Msn),
                  AddContactResult::Sent);
    });
    ASSERT_TRUE(me.WaitForContact(pal, [](const ContactRecord& r) { return r.listed; }));

    // Block: off the allow list, onto the block list, one after the other.
    me.Run([&] { EXPECT_TRUE(CContactOperations(me.Store()).ToggleBlock(Key(mate))); });
    ASSERT_TRUE(me.WaitForContact(
        mate, [](const ContactRecord& r) { return r.blocked && r.listMark == 'd'; }));
    ASSERT_TRUE(server_->WaitLine(Address("me"), "ns", "ADD "));
    WaitUntil([&] {
        return AnyStartsWith(Lines("me", "ns"), "ADD ") &&
               CountStartsWith(Lines("me", "ns"), "ADD ") >= 2;
    });
    {
        const Strings ns = Lines("me", "ns");
        auto rem = std::find_if(ns.begin(), ns.end(), [&](const std::string& l) {
            return StartsWith(l, "REM ") && l.find(" AL " + mate) != std::string::npos;
        });
        auto add = std::find_if(ns.begin(), ns.end(), [&](const std::string& l) {
            return StartsWith(l, "ADD ") && l.find(" BL " + mate) != std::string::npos;
        });
        ASSERT_NE(rem, ns.end());
        ASSERT_NE(add, ns.end());
        EXPECT_LT(rem, add);
    }
    // Unblock again.
    me.Run([&] { EXPECT_TRUE(CContactOperations(me.Store()).ToggleBlock(Key(mate))); });
    ASSERT_TRUE(me.WaitForContact(
        mate, [](const ContactRecord& r) { return !r.blocked && r.listMark == 'p'; }));

    // Move into a new group: ADG, then REM from the old group, then ADD with the new id.
    std::string groupKey;
    me.Run([&] {
        CContactOperations ops(me.Store());
        EXPECT_EQ(ops.CreateGroup("Team Mates"), CreateGroupResult::Created);
    });
    ASSERT_TRUE(WaitUntil([&] {
        return !me.Get<std::string>([&] { return me.Client()->GroupId("team mates"); }).empty();
    }));
    me.Run([&] {
        CContactOperations ops(me.Store());
        EXPECT_TRUE(ops.CreateGroup("Later") == CreateGroupResult::Created);
    });
    ASSERT_TRUE(WaitUntil([&] {
        return !me.Get<std::string>([&] { return me.Client()->GroupId("later"); }).empty();
    }));
    me.Run([&] {
        CContactOperations ops(me.Store());
        EXPECT_TRUE(ops.DropContact(Key(pal), MakeItemKey(ServiceKind::Group, "Team Mates")));
    });
    const std::string teamId =
        me.Get<std::string>([&] { return me.Client()->GroupId("team mates"); });
    ASSERT_TRUE(WaitUntil([&] {
        const AimJson info = server_->Control(R"({"cmd":"account_info","email":)" +
                                              MsnJsonQuote(Address("me")) + "}");
        const AimJson& groups = info["account"]["FL"][pal]["groups"];
        return groups.items.size() == 1 &&
               std::to_string(static_cast<int>(groups.items[0].number)) == teamId;
    }));
    ASSERT_TRUE(me.WaitForContact(pal, [](const ContactRecord& r) { return r.listed; }));
    // The server has both halves of the move before the client has read the second reply.
    ASSERT_TRUE(WaitUntil([&] {
        return me.Get<std::string>([&] { return me.Store().GroupOfContact(Key(pal)); }) ==
               "Team Mates";
    }));

    // Delete the group: the contact moves to the default group first, the group goes last.
    me.Run([&] {
        EXPECT_TRUE(CContactOperations(me.Store())
                        .DeleteGroup(MakeItemKey(ServiceKind::Group, "Team Mates")));
    });
    ASSERT_TRUE(server_->WaitLine(Address("me"), "ns", "RMG "));
    ASSERT_TRUE(WaitUntil([&] {
        const AimJson info = server_->Control(R"({"cmd":"account_info","email":)" +
                                              MsnJsonQuote(Address("me")) + "}");
        return info["account"]["groups"][teamId].IsNull();
    }));
    {
        const Strings ns = Lines("me", "ns");
        EXPECT_TRUE(StartsWith(ns.back(), "RMG ") || AnyStartsWith(ns, "RMG "));
    }

    // Delete: the row goes with the server's answer.
    me.Run([&] { EXPECT_TRUE(CContactOperations(me.Store()).DeleteContact(Key(pal))); });
    ASSERT_TRUE(WaitUntil([&] { return !me.Contact(pal).has_value(); }));
    EXPECT_EQ(me.Losses(), 0);
    // Every command, sent at once or from the queues, took the next id.
    EXPECT_EQ(TransactionIdGaps("me", "ns"), Strings{});
}

TEST_F(MsnEndToEndTest, ListErrorsAreToldInPlainWordsAndTheSessionGoesOn) {
    MsnTestClient& me = Me();
    const std::string ghost = Address("ghost");
    auto refuseNext = [&](const char* command, int code) {
        return Control(R"({"cmd":"refuse","email":)" + MsnJsonQuote(Address("me")) +
                       R"(,"command":")" + command + R"(","code":)" + std::to_string(code) + "}");
    };
    auto waitBox = [&](std::size_t count) {
        return WaitUntil([&] { return me.feedback.Messages().size() >= count; });
    };
    // An address MSN has no account for.
    ASSERT_TRUE(refuseNext("ADD", 205));
    me.Run([&] { CContactOperations(me.Store()).AddContact(ghost, ServiceKind::Msn); });
    ASSERT_TRUE(waitBox(1));
    // An address the server finds malformed.
    ASSERT_TRUE(refuseNext("ADD", 201));
    me.Run([&] { CContactOperations(me.Store()).AddContact(ghost, ServiceKind::Msn); });
    ASSERT_TRUE(waitBox(2));
    // Too many groups.
    ASSERT_TRUE(refuseNext("ADG", 223));
    me.Run([&] { CContactOperations(me.Store()).CreateGroup("One Too Many"); });
    ASSERT_TRUE(waitBox(3));
    // A code the client has no words of its own for (a real server answered ADD of an
    // unknown address so): still told, by its number.
    ASSERT_TRUE(refuseNext("ADD", 207));
    me.Run([&] { CContactOperations(me.Store()).AddContact(ghost, ServiceKind::Msn); });
    ASSERT_TRUE(waitBox(4));
    // A friendly name longer than the server takes (its own check, no help from the test).
    ASSERT_TRUE(me.Get<bool>([&] { return me.Client()->Rename(std::string(200, 'n')); }));
    ASSERT_TRUE(waitBox(5));

    const auto shown = me.feedback.Messages();
    ASSERT_EQ(shown.size(), 5u);
    const Strings expected = {
        "MSN does not know that address: there is no MSN account with it.",
        "MSN did not accept the request: an address or name in it is not valid.",
        "You have too many MSN groups: delete a group before making another.",
        "MSN refused the request (error 207).",
        "MSN did not accept the friendly name: it is too long or holds words MSN does not "
        "allow.",
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].text, expected[i]);
        EXPECT_EQ(shown[i].caption, "MSN");
    }
    EXPECT_EQ(me.main.FriendlyName(), Address("me"));
    // The session goes on: the next change goes through.
    me.Run([&] { CContactOperations(me.Store()).AddContact(ghost, ServiceKind::Msn); });
    ASSERT_TRUE(me.WaitForContact(ghost, [](const ContactRecord& r) { return r.listed; }));
    EXPECT_EQ(me.Losses(), 0);
    EXPECT_EQ(me.feedback.Messages().size(), 5u);
}

TEST_F(MsnEndToEndTest, ConversationServerThatCannotBeResolvedIsToldInPlainWords) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"FL":[")" + Address("me") + R"("]})"));
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])");
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Online));
    ASSERT_TRUE(Control(R"({"cmd":"sb_host","host":"no-such-host.invalid"})"));
    ASSERT_TRUE(me.OpenConversation(buddy));
    ASSERT_TRUE(WaitUntil([&] { return !me.feedback.Messages().empty(); }));
    const auto shown = me.feedback.Messages()[0];
    const std::string prefix = "Could not reach the MSN conversation server no-such-host.invalid: ";
    ASSERT_TRUE(StartsWith(shown.text, prefix)) << shown.text;
    const std::string reason = shown.text.substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    // The resolver's words, not those of an unrelated errno.
    EXPECT_EQ(reason.find("Success"), std::string::npos) << reason;
    EXPECT_EQ(shown.caption, "MSN");
    ASSERT_TRUE(WaitUntil([&] { return me.Switchboards() == 0; }));
    EXPECT_EQ(me.Losses(), 0);
}

TEST_F(MsnEndToEndTest, RenameChangesTheFriendlyName) {
    MsnTestClient& me = Me();
    ASSERT_TRUE(me.Get<bool>([&] { return me.Client()->Rename("New Name 100%"); }));
    ASSERT_TRUE(WaitUntil([&] { return me.main.FriendlyName() == "New Name 100%"; }));
    const AimJson info =
        server_->Control(R"({"cmd":"account_info","email":)" + MsnJsonQuote(Address("me")) + "}");
    EXPECT_EQ(info["account"]["name"].text, "New Name 100%");
}

TEST_F(MsnEndToEndTest, ChallengeIsAnswered) {
    MsnTestClient& me = Me();
    const AimJson challenge =
        server_->Control(R"({"cmd":"challenge","email":)" + MsnJsonQuote(Address("me")) + "}");
    const std::string answer = challenge["answer"].text;
    ASSERT_EQ(answer.size(), 32u);
    ASSERT_TRUE(server_->WaitLine(Address("me"), "ns", "QRY "));
    const Strings ns = Lines("me", "ns");
    const auto qry = std::find_if(ns.begin(), ns.end(),
                                  [](const std::string& l) { return StartsWith(l, "QRY "); });
    EXPECT_NE(qry->find(" YMDT7766MGBNR@4Y 32\n" + answer), std::string::npos);
    // The server keeps the session: a status change still goes through.
    me.SetStatus(MyStatus::Away);
    ASSERT_TRUE(WaitUntil([&] {
        return AnyStartsWith(Lines("me", "ns"), "CHG ") &&
               Lines("me", "ns").back().find("AWY") != std::string::npos;
    }));
    EXPECT_EQ(me.Losses(), 0);
}

TEST_F(MsnEndToEndTest, ConversationOpenedByTheUser) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Bud Dy","FL":[")" + Address("me") + R"("]})"));
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])");
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Online));

    ASSERT_TRUE(me.OpenConversation(buddy));
    ASSERT_TRUE(WaitUntil([&] { return !me.conversations->ParticipantEvents().empty(); }));
    const auto participants = me.conversations->ParticipantEvents();
    EXPECT_EQ(participants[0].key, Key(buddy));
    EXPECT_EQ(participants[0].text, "To: Bud Dy <" + buddy + ">");
    const Strings sb = Lines("me", "sb");
    ASSERT_GE(sb.size(), 2u);
    EXPECT_TRUE(StartsWith(sb[0], "USR 1 " + Address("me") + " "));
    EXPECT_EQ(sb[1], "CAL 2 " + buddy);

    // Formatted text both ways.
    ASSERT_TRUE(me.Say(buddy, "Hello there", BoldRedArial()));
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
    const AimJson text = server_->BotReceived(buddy, "text")[0];
    EXPECT_EQ(text["text"].text, "Hello there");
    // Colours go blue-green-red without leading zeros, as every MSN client writes them.
    EXPECT_EQ(text["format"].text, "FN=Arial; EF=BI; CO=ff; CS=0; PF=34");
    EXPECT_EQ(text["rgb"].text, "#ff0000");

    ASSERT_TRUE(Control(
        R"({"cmd":"bot_say","email":)" + MsnJsonQuote(buddy) +
        R"(,"text":"Hi!\r\nSecond line","face":"Comic Sans MS","effects":"U","colour":"ff","charset":"0","pitch":"66"})"));
    ASSERT_TRUE(me.WaitForLines(1));
    const auto line = me.conversations->Lines()[0];
    EXPECT_EQ(line.key, Key(buddy));
    EXPECT_EQ(line.senderLabel, "Bud Dy");
    EXPECT_EQ(line.text, "Hi!\r\nSecond line");
    EXPECT_EQ(line.format.faceName.str(), "Comic Sans MS");
    EXPECT_EQ(line.format.effects, CharFormat::kUnderline);
    EXPECT_EQ(line.format.color, MakeColor(255, 0, 0)); // "ff" is red
    EXPECT_EQ(line.format.pitchAndFamily, 66);
    ASSERT_TRUE(Control(R"({"cmd":"bot_say","email":)" + MsnJsonQuote(buddy) +
                        R"(,"text":"in blue","rgb":"#0080ff"})"));
    ASSERT_TRUE(me.WaitForLines(2));
    EXPECT_EQ(me.conversations->Lines()[1].format.color, MakeColor(0, 0x80, 0xff));

    // Typing notices both ways.
    ASSERT_TRUE(me.Typing(buddy));
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "typing", 1));
    EXPECT_EQ(server_->BotReceived(buddy, "typing")[0]["typing_user"].text, Address("me"));
    ASSERT_TRUE(Control(R"({"cmd":"bot_typing","email":)" + MsnJsonQuote(buddy) + "}"));
    ASSERT_TRUE(WaitUntil([&] { return !me.conversations->TypingNotices().empty(); }));
    EXPECT_EQ(me.conversations->TypingNotices()[0].name, "Bud Dy");

    EXPECT_EQ(TransactionIdGaps("me", "sb"), Strings{});

    // The window closes: "OUT", the bot sees the user leave.
    me.CloseWindow(buddy);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "leave", 1));
    ASSERT_TRUE(server_->WaitLine(Address("me"), "sb", "OUT"));
    ASSERT_TRUE(WaitUntil([&] { return me.Switchboards() == 0; }));
    // Text typed afterwards (a new window) calls the buddy on a new switchboard and goes out.
    EXPECT_EQ(me.SayResult(buddy, "me again", BoldRedArial()), ServiceClient::SendResult::Queued);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 2));
    EXPECT_EQ(server_->BotReceived(buddy, "text")[1]["text"].text, "me again");
}

// Words of the form "w12" with single blanks, exactly `length` bytes, not ending in a blank.
std::string Words(std::size_t length) {
    std::string text;
    for (int i = 0; text.size() < length; ++i)
        text += "w" + std::to_string(i) + " ";
    text.resize(length);
    if (text.back() == ' ')
        text.back() = 'x';
    return text;
}

// As the messenger sends: the text cut where the client says a piece fits, each piece handed
// to the client; the pieces and what the client answered for each.
struct SentPieces {
    std::vector<std::string> pieces;
    std::vector<ServiceClient::SendResult> results;
};

SentPieces SendAsTheMessenger(MsnTestClient& me, const std::string& address,
                              const std::string& text, const CharFormat& font) {
    return me.Get<SentPieces>([&] {
        SentPieces sent;
        Conversation& conversation =
            me.Book().With(ServiceKind::Msn, Key(address), address, address);
        std::string rest;
        sent.pieces = SplitToFit(
            text,
            [&](std::string_view piece) {
                return me.Client()->FitsOneMessage(conversation, std::string(piece), font);
            },
            rest);
        EXPECT_TRUE(rest.empty());
        for (const std::string& piece : sent.pieces)
            sent.results.push_back(me.Client()->SendInstantMessage(conversation, piece, font));
        return sent;
    });
}

TEST_F(MsnEndToEndTest, LongMessagesGoOutInAsFewPiecesAsTheSwitchboardTakes) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Bud Dy","FL":[")" + Address("me") + R"("]})"));
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])");
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Online));
    ASSERT_TRUE(me.OpenConversation(buddy));
    ASSERT_TRUE(WaitUntil([&] { return !me.conversations->ParticipantEvents().empty(); }));
    const CharFormat font = BoldRedArial();

    const std::string medium = Words(1500);
    const SentPieces one = SendAsTheMessenger(me, buddy, medium, font);
    ASSERT_EQ(one.pieces.size(), 1u);
    EXPECT_EQ(one.results[0], ServiceClient::SendResult::Sent);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
    EXPECT_EQ(server_->BotReceived(buddy, "text")[0]["text"].text, medium);

    const std::string longText = Words(5000);
    const SentPieces many = SendAsTheMessenger(me, buddy, longText, font);
    const std::size_t pieces = many.pieces.size();
    EXPECT_GE(pieces, 4u); // 5000 bytes, about 1500 a piece
    EXPECT_LE(pieces, 5u);
    // One message at a time: whatever follows the first waits for the one before.
    for (std::size_t i = 1; i < pieces; ++i)
        EXPECT_EQ(many.results[i], ServiceClient::SendResult::Queued) << i;
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1 + pieces));
    const std::vector<AimJson> got = server_->BotReceived(buddy, "text");
    std::string joined;
    std::size_t at = 0;
    for (std::size_t i = 1; i < got.size(); ++i) {
        const std::string piece = got[i]["text"].text;
        EXPECT_EQ(got[i]["format"].text, "FN=Arial; EF=BI; CO=ff; CS=0; PF=34");
        ASSERT_FALSE(piece.empty());
        EXPECT_NE(piece.back(), ' ');
        // Each piece ends where a word ends; the blank between pieces is not sent.
        at += piece.size();
        if (i + 1 < got.size()) {
            ASSERT_LT(at, longText.size());
            EXPECT_EQ(longText[at], ' ') << "piece " << i << " ends inside a word";
            ++at;
            joined += piece + " ";
        } else {
            joined += piece;
        }
    }
    EXPECT_EQ(joined, longText);
    // The window hears of the pieces that waited once the last has arrived.
    ASSERT_TRUE(WaitUntil([&] { return !me.conversations->SendResults().empty(); }));
    const SendOutcome told = me.conversations->SendResults().back();
    EXPECT_TRUE(told.AllSent());
    const std::size_t waited = many.results[0] == ServiceClient::SendResult::Sent ? 1 : 0;
    EXPECT_EQ(told.sent, Strings(many.pieces.begin() + waited, many.pieces.end()));
    // Nothing the switchboard would refuse: the connection is still there.
    EXPECT_EQ(me.Switchboards(), 1u);
    EXPECT_EQ(me.Losses(), 0);
}

TEST_F(MsnEndToEndTest, EachPieceOfALongTextWaitsForTheAcknowledgementOfTheOneBefore) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Bud Dy","FL":[")" + Address("me") + R"("]})"));
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])");
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Online));
    ASSERT_TRUE(me.OpenConversation(buddy));
    ASSERT_TRUE(WaitUntil([&] { return !me.conversations->ParticipantEvents().empty(); }));
    const std::string holdAcks =
        R"({"cmd":"hold_acks","email":)" + MsnJsonQuote(Address("me")) + R"(,"on":)";
    ASSERT_TRUE(Control(holdAcks + "true}"));
    const SentPieces first = SendAsTheMessenger(me, buddy, Words(4000), CharFormat{});
    ASSERT_GE(first.pieces.size(), 3u);
    EXPECT_EQ(first.results[0], ServiceClient::SendResult::Sent);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
    // Time enough for a client that did not wait to send the rest.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(CountStartsWith(Lines("me", "sb"), "MSG "), 1u);
    EXPECT_TRUE(me.conversations->SendResults().empty()) << "nothing more is shown as sent";
    ASSERT_TRUE(Control(holdAcks + "false}"));
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", first.pieces.size()));
    ASSERT_TRUE(WaitUntil([&] { return me.conversations->SendResults().size() == 1; }));
    EXPECT_EQ(me.conversations->SendResults()[0].sent,
              Strings(first.pieces.begin() + 1, first.pieces.end()));

    // The switchboard does not carry the second piece: it and the rest come back, not sent.
    ASSERT_TRUE(Control(holdAcks + "true}"));
    const SentPieces second = SendAsTheMessenger(me, buddy, Words(4000), CharFormat{});
    ASSERT_GE(second.pieces.size(), 3u);
    EXPECT_EQ(second.results[0], ServiceClient::SendResult::Sent);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", first.pieces.size() + 1));
    ASSERT_TRUE(Control(R"({"cmd":"refuse","email":)" + MsnJsonQuote(Address("me")) +
                        R"(,"role":"sb","command":"MSG","code":"NAK"})"));
    ASSERT_TRUE(Control(holdAcks + "false}"));
    ASSERT_TRUE(WaitUntil([&] { return me.conversations->SendResults().size() == 2; }));
    const SendOutcome refused = me.conversations->SendResults()[1];
    EXPECT_TRUE(refused.sent.empty());
    EXPECT_EQ(refused.failure, SendFailure::Unreachable);
    std::string rest;
    for (std::size_t i = 1; i < second.pieces.size(); ++i)
        rest += second.pieces[i];
    EXPECT_EQ(refused.unsent, rest);
    EXPECT_NE(SendFailureText(refused).find("did not reach"), std::string::npos);
    EXPECT_EQ(CountStartsWith(Lines("me", "sb"), "MSG "), first.pieces.size() + 2)
        << "nothing after the refused piece";
    EXPECT_EQ(server_->BotReceived(buddy, "text").size(), first.pieces.size() + 1);
    EXPECT_EQ(me.Switchboards(), 1u);
}

TEST_F(MsnEndToEndTest, ConversationOpenedByTheOtherSide) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Bud Dy","FL":[")" + Address("me") + R"("]})"));
    MsnTestClient& me = Me();
    const AimJson opened =
        server_->Control(R"({"cmd":"bot_open","email":)" + MsnJsonQuote(buddy) + R"(,"to":)" +
                         MsnJsonQuote(Address("me")) + R"(,"wait":10})");
    ASSERT_TRUE(opened["joined"].boolean);
    ASSERT_TRUE(Control(R"({"cmd":"bot_say","email":)" + MsnJsonQuote(buddy) +
                        R"(,"text":"knock knock"})"));
    ASSERT_TRUE(me.WaitForLines(1));
    EXPECT_EQ(me.conversations->Lines()[0].text, "knock knock");
    EXPECT_EQ(me.conversations->Lines()[0].format.faceName.str(), "Arial");
    // A caller not on the list got a record of its own, outside the tree.
    const auto record = me.Contact(buddy);
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->listed);
    EXPECT_EQ(me.ConversationCount(), 1u);
    const Strings sb = Lines("me", "sb");
    ASSERT_FALSE(sb.empty());
    EXPECT_TRUE(StartsWith(sb[0], "ANS 1 " + Address("me") + " "));
    EXPECT_TRUE(sb[0].find(" " + opened["session"].text) != std::string::npos);

    ASSERT_TRUE(me.Say(buddy, "who is there?", CharFormat{}));
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
    EXPECT_EQ(server_->BotReceived(buddy, "text")[0]["text"].text, "who is there?");
}

TEST_F(MsnEndToEndTest, ThirdPersonJoinsAndTheConversationPassesOnWhenTheContactLeaves) {
    const std::string buddy = Address("buddy");
    const std::string third = Address("third");
    ASSERT_TRUE(
        Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) + R"(,"name":"Bud"})"));
    ASSERT_TRUE(
        Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(third) + R"(,"name":"Thea"})"));
    MsnTestClient& me = Me();
    ASSERT_TRUE(server_
                    ->Control(R"({"cmd":"bot_open","email":)" + MsnJsonQuote(buddy) + R"(,"to":)" +
                              MsnJsonQuote(Address("me")) + R"(,"wait":10})")["joined"]
                    .boolean);
    // The window opens with the first message.
    ASSERT_TRUE(Control(R"({"cmd":"bot_say","email":)" + MsnJsonQuote(buddy) + R"(,"text":"hi"})"));
    ASSERT_TRUE(me.WaitForLines(1));
    ASSERT_TRUE(server_
                    ->Control(R"({"cmd":"bot_invite","email":)" + MsnJsonQuote(buddy) +
                              R"(,"who":)" + MsnJsonQuote(third) + R"(,"wait":10})")["joined"]
                    .boolean);
    const std::string both = "To: Bud <" + buddy + ">,Thea <" + third + ">";
    ASSERT_TRUE(WaitUntil([&] {
        const auto events = me.conversations->ParticipantEvents();
        return !events.empty() && events.back().text == both;
    }));
    // What the third person says shows in this conversation's window.
    ASSERT_TRUE(
        Control(R"({"cmd":"bot_say","email":)" + MsnJsonQuote(third) + R"(,"text":"hello all"})"));
    ASSERT_TRUE(me.WaitForLines(2));
    EXPECT_EQ(me.conversations->Lines()[1].key, Key(buddy));
    EXPECT_EQ(me.conversations->Lines()[1].senderLabel, "Thea");
    EXPECT_EQ(me.conversations->Lines()[1].conversation, me.conversations->Lines()[0].conversation);

    // The main contact leaves: the window passes to the third person.
    ASSERT_TRUE(Control(R"({"cmd":"bot_leave","email":)" + MsnJsonQuote(buddy) + "}"));
    ASSERT_TRUE(WaitUntil([&] {
        const auto events = me.conversations->ParticipantEvents();
        return events.back().key == Key(third);
    }));
    EXPECT_EQ(me.conversations->ParticipantEvents().back().text, "To: Thea <" + third + ">");
    EXPECT_EQ(me.conversations->OpenKeys(), Strings{Key(third)});
    EXPECT_EQ(me.conversations->OpenCount(), 1u) << "the same window goes on";
    ASSERT_TRUE(me.Say(third, "still here", CharFormat{}));
    ASSERT_TRUE(server_->WaitBotReceived(third, "text", 1));
}

TEST_F(MsnEndToEndTest, ConversationOfThreeWhoseSwitchboardWasLostCallsEveryoneAgain) {
    const std::string buddy = Address("buddy");
    const std::string third = Address("third");
    ASSERT_TRUE(
        Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) + R"(,"name":"Bud"})"));
    ASSERT_TRUE(
        Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(third) + R"(,"name":"Thea"})"));
    MsnTestClient& me = Me();
    ASSERT_TRUE(server_
                    ->Control(R"({"cmd":"bot_open","email":)" + MsnJsonQuote(buddy) + R"(,"to":)" +
                              MsnJsonQuote(Address("me")) + R"(,"wait":10})")["joined"]
                    .boolean);
    ASSERT_TRUE(Control(R"({"cmd":"bot_say","email":)" + MsnJsonQuote(buddy) + R"(,"text":"hi"})"));
    ASSERT_TRUE(me.WaitForLines(1));
    ASSERT_TRUE(server_
                    ->Control(R"({"cmd":"bot_invite","email":)" + MsnJsonQuote(buddy) +
                              R"(,"who":)" + MsnJsonQuote(third) + R"(,"wait":10})")["joined"]
                    .boolean);
    const std::string both = "To: Bud <" + buddy + ">,Thea <" + third + ">";
    ASSERT_TRUE(WaitUntil([&] {
        const auto events = me.conversations->ParticipantEvents();
        return !events.empty() && events.back().text == both;
    }));
    // Our switchboard connection dies; the window stays.
    ASSERT_TRUE(Control(R"({"cmd":"kick","email":)" + MsnJsonQuote(Address("me")) +
                        R"(,"role":"sb","reason":null})"));
    ASSERT_TRUE(WaitUntil([&] { return me.Switchboards() == 0; }));
    const std::size_t before = me.conversations->ParticipantEvents().size();

    // The next text calls both of them on a new switchboard, and goes out.
    EXPECT_EQ(me.SayResult(buddy, "are you both still there?", CharFormat{}),
              ServiceClient::SendResult::Queued);
    ASSERT_TRUE(WaitUntil([&] { return CountStartsWith(Lines("me", "sb"), "CAL ") >= 2; }));
    Strings calls;
    for (const std::string& line : Lines("me", "sb"))
        if (StartsWith(line, "CAL "))
            calls.push_back(line.substr(line.rfind(' ') + 1));
    std::sort(calls.begin(), calls.end());
    Strings expected = {buddy, third};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
    ASSERT_TRUE(WaitUntil([&] {
        const auto events = me.conversations->ParticipantEvents();
        return events.size() > before && events.back().people.size() == 2;
    }));
    ASSERT_TRUE(WaitUntil([&] { return me.conversations->SendResults().size() == 1; }));
    EXPECT_EQ(me.conversations->SendResults()[0].sent, Strings{"are you both still there?"});
    EXPECT_EQ(me.conversations->OpenCount(), 1u);
}

TEST_F(MsnEndToEndTest, ContactWhoLeftIsCalledAgainByTheNextText) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(
        Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) + R"(,"name":"Bud"})"));
    MsnTestClient& me = Me();
    ASSERT_TRUE(server_
                    ->Control(R"({"cmd":"bot_open","email":)" + MsnJsonQuote(buddy) + R"(,"to":)" +
                              MsnJsonQuote(Address("me")) + R"(,"wait":10})")["joined"]
                    .boolean);
    ASSERT_TRUE(Control(R"({"cmd":"bot_say","email":)" + MsnJsonQuote(buddy) + R"(,"text":"hi"})"));
    ASSERT_TRUE(me.WaitForLines(1));
    ASSERT_TRUE(Control(R"({"cmd":"bot_leave","email":)" + MsnJsonQuote(buddy) + "}"));
    // Alone: the switchboard is left, the window stays.
    ASSERT_TRUE(server_->WaitLine(Address("me"), "sb", "OUT"));
    ASSERT_TRUE(WaitUntil([&] { return me.Switchboards() == 0; }));
    // What is typed next waits for a new switchboard and the buddy, then goes out: not lost.
    EXPECT_EQ(me.SayResult(buddy, "welcome back", CharFormat{}), ServiceClient::SendResult::Queued);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
    EXPECT_EQ(server_->BotReceived(buddy, "text")[0]["text"].text, "welcome back");
    ASSERT_TRUE(WaitUntil([&] { return me.conversations->SendResults().size() == 1; }));
    EXPECT_EQ(me.conversations->SendResults()[0].sent, Strings{"welcome back"});
    EXPECT_EQ(me.conversations->Opened().size(), 1u);
}

TEST_F(MsnEndToEndTest, TextRefusedBecauseTheContactHadJustLeftIsToldAsNotDelivered) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(
        Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) + R"(,"name":"Bud"})"));
    MsnTestClient& me = Me();
    ASSERT_TRUE(server_
                    ->Control(R"({"cmd":"bot_open","email":)" + MsnJsonQuote(buddy) + R"(,"to":)" +
                              MsnJsonQuote(Address("me")) + R"(,"wait":10})")["joined"]
                    .boolean);
    ASSERT_TRUE(Control(R"({"cmd":"bot_say","email":)" + MsnJsonQuote(buddy) + R"(,"text":"hi"})"));
    ASSERT_TRUE(me.WaitForLines(1));
    // The buddy leaves while the client is busy: its text goes out before it reads the "BYE",
    // and the switchboard, alone, answers it with "NAK" behind the "BYE".
    me.Run([&] {
        ASSERT_TRUE(Control(R"({"cmd":"bot_leave","email":)" + MsnJsonQuote(buddy) + "}"));
        ASSERT_TRUE(WaitUntil([&] {
            const AimJson answer = server_->Control(R"({"cmd":"sessions"})");
            for (const AimJson& session : answer["sessions"].items)
                for (const AimJson& member : session["members"].items)
                    if (member.text == buddy)
                        return false;
            return true;
        }));
        Conversation& conversation = me.Book().With(ServiceKind::Msn, Key(buddy), buddy, buddy);
        EXPECT_EQ(me.Client()->SendInstantMessage(conversation, "are you still there?", {}),
                  ServiceClient::SendResult::Sent);
    });
    ASSERT_TRUE(WaitUntil([&] { return me.conversations->SendResults().size() == 1; }));
    const SendOutcome refused = me.conversations->SendResults()[0];
    EXPECT_EQ(refused.unsent, "are you still there?");
    EXPECT_EQ(refused.failure, SendFailure::Unreachable);
    EXPECT_NE(SendFailureText(refused).find("did not reach"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return me.Switchboards() == 0; }));
    EXPECT_EQ(me.conversations->SwitchboardClosed(Key(buddy)), 1);
    // Sent again, it asks for a new switchboard and reaches the buddy there.
    EXPECT_EQ(me.SayResult(buddy, "are you still there?", CharFormat{}),
              ServiceClient::SendResult::Queued);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
    EXPECT_EQ(server_->BotReceived(buddy, "text")[0]["text"].text, "are you still there?");
}

TEST_F(MsnEndToEndTest, IdleSwitchboardTimesOutAndTheNextTextOpensANewOne) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Bud","FL":[")" + Address("me") + R"("]})"));
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])");
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Online));
    ASSERT_TRUE(Control(R"({"cmd":"sb_idle","seconds":1})"));
    ASSERT_TRUE(me.OpenConversation(buddy));
    ASSERT_TRUE(WaitUntil([&] { return !me.conversations->ParticipantEvents().empty(); }));
    ASSERT_TRUE(me.Say(buddy, "first", CharFormat{}));
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
    // Nothing is said for a while: the server closes the switchboard; the window stays.
    ASSERT_TRUE(WaitUntil([&] { return me.Switchboards() == 0; }));
    EXPECT_EQ(me.conversations->OpenCount(), 1u);
    ASSERT_TRUE(Control(R"({"cmd":"sb_idle","seconds":0})"));
    EXPECT_EQ(me.SayResult(buddy, "second", CharFormat{}), ServiceClient::SendResult::Queued);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 2));
    EXPECT_EQ(server_->BotReceived(buddy, "text")[1]["text"].text, "second");
    EXPECT_EQ(me.Losses(), 0) << "MSN itself stayed";
}

TEST_F(MsnEndToEndTest, RefusedCallKeepsTheTextAndTheNextTryWorks) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Bud","FL":[")" + Address("me") + R"("]})"));
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])");
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Online));
    ASSERT_TRUE(Control(R"({"cmd":"refuse","email":)" + MsnJsonQuote(Address("me")) +
                        R"(,"role":"sb","command":"CAL","code":217})"));
    ASSERT_TRUE(me.OpenConversation(buddy));
    EXPECT_EQ(me.SayResult(buddy, "are you there?", CharFormat{}),
              ServiceClient::SendResult::Queued);
    ASSERT_TRUE(WaitUntil([&] { return me.conversations->SendResults().size() == 1; }));
    const SendOutcome refused = me.conversations->SendResults()[0];
    EXPECT_EQ(refused.unsent, "are you there?") << "the text comes back to the input";
    EXPECT_NE(SendFailureText(refused).find("is not online"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return me.Switchboards() == 0; }));
    // The contact is not blocked for the session: the next try opens a new switchboard.
    ASSERT_TRUE(me.OpenConversation(buddy));
    EXPECT_EQ(me.SayResult(buddy, "are you there?", CharFormat{}),
              ServiceClient::SendResult::Queued);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
}

TEST_F(MsnEndToEndTest, UnansweredSwitchboardRequestGivesTheTextBack) {
    const std::string buddy = Address("buddy");
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Bud","FL":[")" + Address("me") + R"("]})"));
    MsnTestClient::Options options;
    options.settings.switchboardRequestWait = 1s;
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])", options);
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Online));
    // The server reads the request and never answers it.
    ASSERT_TRUE(Control(R"({"cmd":"refuse","email":)" + MsnJsonQuote(Address("me")) +
                        R"(,"command":"XFR","code":null})"));
    ASSERT_TRUE(me.OpenConversation(buddy));
    EXPECT_EQ(me.SayResult(buddy, "anyone there?", CharFormat{}),
              ServiceClient::SendResult::Queued);
    ASSERT_TRUE(WaitUntil([&] { return me.conversations->SendResults().size() == 1; }));
    const SendOutcome given = me.conversations->SendResults()[0];
    EXPECT_EQ(given.unsent, "anyone there?");
    EXPECT_EQ(given.failure, SendFailure::Unreachable);
    EXPECT_NE(SendFailureText(given).find("did not answer"), std::string::npos)
        << SendFailureText(given);
    // The next text asks again, and this time the server answers.
    EXPECT_EQ(me.SayResult(buddy, "second try", CharFormat{}), ServiceClient::SendResult::Queued);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
    EXPECT_EQ(server_->BotReceived(buddy, "text")[0]["text"].text, "second try");
    EXPECT_EQ(CountStartsWith(Lines("me", "ns"), "XFR "), 2u);
    EXPECT_EQ(me.Losses(), 0);
}

TEST_F(MsnEndToEndTest, CallCrossingOurRingingCallCarriesTheWaitingTextOnce) {
    const std::string buddy = Address("buddy");
    // The buddy's client lets our call ring, and calls us itself.
    ASSERT_TRUE(Control(R"({"cmd":"bot_signin","email":)" + MsnJsonQuote(buddy) +
                        R"(,"name":"Bud","answer":false,"FL":[")" + Address("me") + R"("]})"));
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])");
    ASSERT_TRUE(me.WaitForStatus(buddy, StatusCode::Online));
    ASSERT_TRUE(me.OpenConversation(buddy));
    EXPECT_EQ(me.SayResult(buddy, "shall we talk?", CharFormat{}),
              ServiceClient::SendResult::Queued);
    ASSERT_TRUE(server_->WaitLine(Address("me"), "sb", "CAL "));
    const AimJson opened =
        server_->Control(R"({"cmd":"bot_open","email":)" + MsnJsonQuote(buddy) + R"(,"to":)" +
                         MsnJsonQuote(Address("me")) + R"(,"wait":10})");
    ASSERT_TRUE(opened["joined"].boolean);
    ASSERT_TRUE(server_->WaitBotReceived(buddy, "text", 1));
    EXPECT_EQ(server_->BotReceived(buddy, "text")[0]["text"].text, "shall we talk?");
    ASSERT_TRUE(WaitUntil([&] { return me.conversations->SendResults().size() == 1; }));
    EXPECT_EQ(me.conversations->SendResults()[0].sent, Strings{"shall we talk?"});
    // Once: no second copy on either switchboard.
    EXPECT_EQ(CountStartsWith(Lines("me", "sb"), "MSG "), 1u);
    EXPECT_EQ(server_->BotReceived(buddy, "text").size(), 1u);
    EXPECT_EQ(me.ConversationCount(), 1u);
    EXPECT_EQ(me.Switchboards(), 1u);
}

TEST_F(MsnEndToEndTest, NewMailNoticeAndTheWebMailPages) {
    MsnTestClient& me = Me();
    ASSERT_TRUE(Control(
        R"({"cmd":"mail","email":)" + MsnJsonQuote(Address("me")) +
        R"(,"from":"Ann \"A\" <Lee>","from_addr":"ann@example.com","subject":"Lunch & more"})"));
    ASSERT_TRUE(WaitUntil([&] { return !me.main.Mails().empty(); }));
    EXPECT_EQ(me.main.Mails()[0].sender, "Ann \"A\" <Lee>");
    EXPECT_EQ(me.main.Mails()[0].subject, "Lunch & more");

    // The popup's click: the new message's page.
    ASSERT_TRUE(me.Get<bool>([&] { return me.Client()->OpenNewMailPage(); }));
    ASSERT_EQ(me.main.Pages().size(), 1u);
    const std::filesystem::path page = me.main.Pages()[0];
    struct stat info {};
    ASSERT_EQ(::stat(page.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string html = ReadFile(page);
    EXPECT_NE(html.find("name=\"rru\" value=\"/cgi-bin/getmsg?msg=MSG"), std::string::npos);
    EXPECT_NE(html.find("/ppsecure/md5auth.srf?lc=1033"), std::string::npos);
    EXPECT_EQ(html.find("secret"), std::string::npos);

    // "Go to Hotmail Inbox": the server's answer opens the inbox page.
    ASSERT_TRUE(me.Get<bool>([&] { return me.Client()->RequestInbox(); }));
    ASSERT_TRUE(WaitUntil([&] { return me.main.Pages().size() == 2; }));
    EXPECT_NE(ReadFile(me.main.Pages()[1]).find("name=\"rru\" value=\"/cgi-bin/HoTMaiL\""),
              std::string::npos);
    ASSERT_TRUE(me.Get<bool>([&] { return me.Client()->RequestCompose("Ann@Example.com"); }));
    ASSERT_TRUE(server_->WaitLine(Address("me"), "ns", "URL "));
    ASSERT_TRUE(WaitUntil([&] { return me.main.Pages().size() == 3; }));
    EXPECT_NE(ReadFile(me.main.Pages()[2]).find("compose?mailto=1&amp;to=ann@example.com"),
              std::string::npos);
    EXPECT_TRUE(DeleteMsnInboxPage(page.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(page));
}

TEST_F(MsnEndToEndTest, MaintenanceNotice) {
    MsnTestClient& me = Me();
    ASSERT_TRUE(Control(R"({"cmd":"system_message","email":)" + MsnJsonQuote(Address("me")) +
                        R"(,"minutes":5})"));
    ASSERT_TRUE(WaitUntil([&] { return !me.main.Notices().empty(); }));
    EXPECT_EQ(me.main.Notices()[0], "5 minutes until the MSN server is going down for maintenance");
}

TEST_F(MsnEndToEndTest, ServerLossRemovesOnlyMsnContacts) {
    const std::string buddy = Address("buddy");
    MsnTestClient& me = Me(R"(,"FL":[")" + buddy + R"("])");
    ASSERT_TRUE(me.WaitForContact(buddy, [](const ContactRecord& r) { return r.listed; }));
    me.Run([&] {
        me.Store().PlaceItem(ServiceKind::Home, StatusCode::Online, false, "homer", "h@x");
    });
    ASSERT_TRUE(Control(R"({"cmd":"kick","email":)" + MsnJsonQuote(Address("me")) +
                        R"(,"role":"ns","reason":null})"));
    ASSERT_TRUE(WaitUntil([&] { return me.Losses() == 1; }));
    EXPECT_EQ(me.LossKinds(), std::vector<WParam>{kTellUser});
    EXPECT_FALSE(me.Contact(buddy).has_value());
    EXPECT_TRUE(me.Get<bool>(
        [&] { return me.Store().Find(MakeItemKey(ServiceKind::Home, "homer")) != nullptr; }));
    ASSERT_EQ(me.feedback.Messages().size(), 1u);
    EXPECT_EQ(me.feedback.Messages()[0].text, "Msn Server is down");
}

TEST_F(MsnEndToEndTest, ServerThatStopsAnsweringPingsCountsAsLost) {
    ASSERT_TRUE(Account(Address("me"), "secret"));
    MsnTestClient::Options options;
    options.settings.pingInterval = 300ms;
    options.settings.pingAnswerWait = 1s;
    MsnTestClient& me = NewClient(options);
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(me.WaitOnline());
    // A quiet server is pinged and answers: the session goes on.
    ASSERT_TRUE(WaitUntil([&] { return CountStartsWith(Lines("me", "ns"), "PNG") >= 3; }));
    EXPECT_EQ(me.Losses(), 0);
    // "PNG" takes no transaction id: the next command has the one after the last.
    me.SetStatus(MyStatus::Away);
    ASSERT_TRUE(server_->WaitLine(Address("me"), "ns", "CHG 6 AWY"));
    EXPECT_EQ(TransactionIdGaps("me", "ns"), Strings{});

    // The server still holds the connection but answers nothing any more.
    ASSERT_TRUE(
        Control(R"({"cmd":"silent","role":"ns","email":)" + MsnJsonQuote(Address("me")) + "}"));
    const std::size_t pings = CountStartsWith(Lines("me", "ns"), "PNG");
    ASSERT_TRUE(WaitUntil([&] { return me.Losses() == 1; }));
    EXPECT_EQ(me.LossKinds(), std::vector<WParam>{kTellUser});
    EXPECT_GT(CountStartsWith(Lines("me", "ns"), "PNG"), pings) << "lost on an unanswered ping";
    ASSERT_TRUE(Control(R"({"cmd":"silent","role":"ns","email":)" + MsnJsonQuote(Address("me")) +
                        R"(,"on":false})"));
}

TEST_F(MsnEndToEndTest, SignOutEndsAPassportRequestUnderWay) {
    ASSERT_TRUE(Account(Address("me"), "secret"));
    // The HTTPS server holds the request open, and the fetch would wait for it far longer than
    // the test may run: only the cancel ends it.
    ASSERT_TRUE(Control(R"({"cmd":"silent","role":"https","on":true})"));
    MsnTestClient::Options options;
    options.settings.passportTotalTimeout = std::chrono::minutes(30);
    MsnTestClient& me = NewClient(options);
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(
        WaitUntil([&] { return me.Get<bool>([&] { return me.Client()->PassportStarted(); }); }));
    std::this_thread::sleep_for(100ms); // let the request reach the server
    me.SignOut();
    EXPECT_EQ(me.Losses(), 0);
    EXPECT_TRUE(me.feedback.Messages().empty());
    ASSERT_TRUE(Control(R"({"cmd":"silent","role":"https","on":false})"));
}

TEST_F(MsnEndToEndTest, SilentServerAndSignOut) {
    ASSERT_TRUE(Account(Address("me"), "secret"));
    ASSERT_TRUE(Control(R"({"cmd":"silent","role":"dispatch","on":true})"));
    const std::size_t before = CountStartsWith(server_->Lines("", "dispatch"), "VER 0 ");
    MsnTestClient& me = NewClient();
    ASSERT_TRUE(me.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(WaitUntil(
        [&] { return CountStartsWith(server_->Lines("", "dispatch"), "VER 0 ") > before; }));
    me.SignOut();
    EXPECT_EQ(me.Losses(), 0);
    EXPECT_FALSE(me.main.SignedIn());
}

TEST_F(MsnEndToEndTest, UnreachableServerIsAServerDown) {
    // The port of a listener that was closed again: nothing answers there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(probe);
    MsnTestClient::Options options;
    options.dispatchPort = std::to_string(ntohs(address.sin_port));
    options.home = home_ / "lonely";
    MsnTestClient lonely(options);
    EXPECT_FALSE(lonely.SignIn(Address("me"), "secret"));
    ASSERT_TRUE(WaitUntil([&] { return lonely.Losses() == 1; }));
    EXPECT_EQ(lonely.LossKinds(), std::vector<WParam>{kTellUser});
    ASSERT_EQ(lonely.feedback.Messages().size(), 1u);
    EXPECT_EQ(lonely.feedback.Messages()[0].text, "Msn Server is down");
}

} // namespace
} // namespace corvid
