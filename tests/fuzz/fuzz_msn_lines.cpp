// Notification-server lines and messages through CMsnClient (contact list, presence, mail,
// challenges, errors) and switchboard lines and messages through a CMsnSwitchboard on the same
// store: real command words (now and then another one) with random fields, MIME payloads
// with the servers' header names, and a few user actions. Lines that would start a worker
// thread (RNG, USR TWN, XFR to another server or once a switchboard was asked for) are left
// out. Checked: the store stays consistent, every command is one line within bounds, QRY
// carries 32 hex digits and MSG its payload's length, nothing is sent on a closed connection,
// the friendly name is clean; a switchboard's participants are distinct and never the user, the
// conversation it serves, when there, points back at it and names the same people, no
// conversation points at an ended one, and text waits only while nobody is there; windows hear
// only of their own conversation, and a message reaches its window whole, once.
#include "FuzzSupport.h"
#include "core/Text.h"
#include "msn/CMsnClient.h"
#include "msn/MsnMime.h"
#include "msn/MsnWire.h"

#include "../support/FakeMsnMainWindow.h"
#include "../support/FakeStoreHost.h"
#include "../support/ImmediateDispatcher.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <set>
#include <unistd.h>

namespace corvid {
namespace {

// Words and values, split at blanks.
constexpr char kNsWords[] = "VER CVR USR XFR SYN GTC BLP PRP LSG LST ADD REM ADG RMG REG ILN NLN "
                            "FLN CHG CHL QRY REA URL INF OUT BPR 201 205 215 224 500 911 nln lst";
constexpr char kSbWords[] = "USR CAL JOI IRO BYE ANS 911 OUT MSG";
constexpr char kValues[] = "bob@x.com Bob@X.com me@example.com carol@x.com OK TWN S FL AL BL RL "
                           "NLN AWY HDN 0 1 3 7 4,5 5 ~ Offline My%20Pals %00%0A%20 RINGING SB "
                           "1.2.3.4:1863 https://a.b/c MD5";
constexpr char kTypes[] = "text/plain text/x-msmsgscontrol text/x-msmsgsprofile "
                          "text/x-msmsgsinitialemailnotification text/x-msmsgsemailnotification "
                          "application/x-msmsgssystemmessage";
constexpr char kHeaders[] = "TypingUser X-MMS-IM-Format LoginTime MSPAuth sid kv Post-URL "
                            "Inbox-URL Message-URL From Subject id Arg1 Content-Type";

std::string Pick(FuzzedDataProvider& input, std::string_view words) {
    const std::vector<std::string> all = SplitMsnFields(words);
    return all[input.ConsumeIntegralInRange<std::size_t>(0, all.size() - 1)];
}

std::string Field(FuzzedDataProvider& input) {
    return input.ConsumeBool() ? Pick(input, kValues) : input.ConsumeRandomLengthString(30);
}

// What the framer hands on: no zero, and a command line holds no CR LF.
std::string Line(FuzzedDataProvider& input, std::string_view words) {
    std::string line = input.ConsumeIntegralInRange(0, 7) == 0
                           ? input.ConsumeRandomLengthString(200)
                       : input.ConsumeBool() ? Pick(input, words)
                                             : input.ConsumeRandomLengthString(8);
    for (int n = input.ConsumeIntegralInRange(0, 7); n > 0; --n)
        line += (input.ConsumeIntegralInRange(0, 9) ? " " : "  ") + Field(input);
    std::erase(line, '\0');
    return line.substr(0, line.find("\r\n"));
}

std::string Message(FuzzedDataProvider& input) {
    std::string payload = "MIME-Version: 1.0\r\nContent-Type: ";
    payload += input.ConsumeBool() ? Pick(input, kTypes) : input.ConsumeRandomLengthString(40);
    for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n)
        payload += "\r\n" + Pick(input, kHeaders) + ": " + input.ConsumeRandomLengthString(60);
    // Bodies up to a long message's length, so that one cut on the way would show.
    payload += "\r\n\r\n" + input.ConsumeRandomLengthString(1600);
    std::string unit = "MSG " + Field(input) + " " + Field(input) + " " +
                       std::to_string(payload.size()) + "\r\n" + payload;
    std::erase(unit, '\0');
    return unit;
}

struct Connection : MsnConnection {
    std::vector<std::string>& sent;
    bool closed = false;
    explicit Connection(std::vector<std::string>& log) : sent(log) {}
    bool Open(const std::string&, std::string_view, const std::atomic<bool>*) override {
        std::abort(); // only workers connect, and none is started
    }
    bool Send(std::string_view bytes) override {
        Require(!closed);
        sent.emplace_back(bytes);
        return true;
    }
    void Close() override { closed = true; }
};

std::string Key(const std::string& address) {
    return MakeItemKey(ServiceKind::Msn, address);
}

// The people of an MSN conversation as the program keeps them.
void CheckConversation(const Conversation& conversation, const std::string& own) {
    Require(conversation.service == ServiceKind::Msn);
    Require(conversation.contactKey == Key(conversation.contactName));
    const std::vector<std::string>& people = conversation.participants;
    Require(std::set<std::string>(people.begin(), people.end()).size() == people.size());
    Require(std::find(people.begin(), people.end(), Key(own)) == people.end());
}

// What a message unit brings to the window: the sender's key and the cleaned text; none when
// it is no text message.
struct Expected {
    std::string senderKey;
    std::string text;
};

std::optional<Expected> ExpectedMessage(const std::string& unit) {
    MsnMessageUnit message;
    if (!SplitMsnMessage(unit, message))
        return std::nullopt;
    const MsnMime mime = ParseMsnMime(message.payload);
    if (mime.contentType != "text/plain")
        return std::nullopt;
    return Expected{Key(message.sender), CleanMessageText(mime.body)};
}

void CheckSent(const std::vector<std::string>& sent, std::size_t from) {
    for (std::size_t i = from; i < sent.size(); ++i) {
        const std::string& bytes = sent[i];
        const std::size_t end = bytes.find("\r\n");
        Require(end != std::string::npos && end + 2 <= kMsnMaxCommandLine);
        Require(bytes.find_first_of("\r\n") == end);
        const std::string rest = bytes.substr(end + 2);
        const std::vector<std::string> fields = SplitMsnFields(bytes.substr(0, end));
        if (fields[0] == "QRY")
            Require(rest.size() == 32 &&
                    rest.find_first_not_of("0123456789abcdef") == std::string::npos);
        else if (fields[0] == "MSG")
            Require(fields.size() == 4 && fields[3] == std::to_string(rest.size()));
        else
            Require(rest.empty());
    }
}

void CheckBoard(const CMsnSwitchboard& board, const CConversations& conversations,
                const std::string& own) {
    const std::vector<std::string>& people = board.Participants();
    Require(std::set<std::string>(people.begin(), people.end()).size() == people.size());
    for (const std::string& address : people)
        Require(!address.empty() && address != own && address == NormalizeMsnAddress(address));
    const Conversation* served = conversations.Find(board.Serves());
    if (board.Ended() || board.Draining()) {
        Require(!served || served->switchboard != board.Id());
        return;
    }
    if (!served)
        return; // its window closed
    Require(served->switchboard == board.Id());
    std::vector<std::string> keys;
    for (const std::string& address : people)
        keys.push_back(Key(address));
    Require(served->participants == keys);
    // Text waits only until somebody is there to take it, one message at a time.
    Require(!board.CanSendNow() || served->outgoing.empty());
    CheckConversation(*served, own);
}

} // namespace
} // namespace corvid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvid;
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvid-fuzz-msn-" + std::to_string(getpid()));
    FuzzedDataProvider input(data, size);
    test::ImmediateDispatcher dispatcher;
    DeafTarget mainTarget(dispatcher);
    FuzzWindows windows(dispatcher);
    CConversations conversations(dispatcher, windows);
    windows.Attach(conversations);
    FakeStoreHost host;
    ServiceLinks links;
    CContactStore store(host, links, folder);
    store.ResetTree();
    CTextTable texts;
    QuietFeedback feedback;
    test::FakeMsnMainWindow main;
    std::vector<std::string> nsSent;
    std::vector<std::string> sbSent;
    MsnConnectionFactory factory = [&](MsnConnectionKind kind, MsnSocketClient&) {
        return std::make_unique<Connection>(kind == MsnConnectionKind::Notification ? nsSent
                                                                                    : sbSent);
    };
    // USR TWN is left out: no Passport exchange is started.
    auto passport = [](const PassportRequest&,
                       const std::shared_ptr<CFetchCancel>&) -> PassportResult { std::abort(); };
    MsnClientContext context{dispatcher, mainTarget.id, store,         texts,   feedback, main,
                             conversations, folder,     MsnSettings{}, factory, passport};
    const std::string own = "me@example.com";
    CMsnClient client(context, own, "pw");
    int depth = 0;
    MsnSwitchboardContext boardContext{dispatcher, 0,             store,   texts, feedback,
                                       main,       conversations, factory, depth};
    // The switchboard driven here stands beside the client's, which are never started: it
    // serves a conversation of its own, which the client's actions leave alone.
    std::unique_ptr<CMsnSwitchboard> board;
    ConversationId served = 0;
    std::optional<Expected> expected;
    int arrived = 0;
    windows.onEvent = [&](const Conversation& conversation, Event event, WParam wParam) {
        CheckConversation(conversation, own);
        if (event == UM_IM_ARRIVED) {
            const auto& message = *reinterpret_cast<const IncomingMessage*>(wParam);
            Require(expected && ++arrived == 1 && conversation.id == served);
            Require(message.text == expected->text && message.senderKey == expected->senderKey);
        } else if (event == UM_PARTICIPANTS) {
            Require(conversation.id == served && !conversation.participantsText.empty());
        }
    };
    // A switchboard was asked for: its address would start a worker.
    auto asked = [&] {
        return std::any_of(nsSent.begin(), nsSent.end(),
                           [](const std::string& line) { return line.rfind("XFR ", 0) == 0; });
    };
    // One of the client's conversations (never the one served here), or none.
    auto clientConversation = [&]() -> Conversation* {
        std::vector<Conversation*> all = conversations.OfService(ServiceKind::Msn);
        std::erase_if(all, [&](const Conversation* c) { return c->id == served; });
        return all.empty() ? nullptr
                           : all[input.ConsumeIntegralInRange<std::size_t>(0, all.size() - 1)];
    };
    client.BeginSignIn();

    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        if (!board || board->Ended()) {
            if (board)
                for (const Conversation* conversation : conversations.OfService(ServiceKind::Msn))
                    Require(conversation->switchboard != board->Id());
            // The conversation goes on with a new switchboard, or a new one starts.
            Conversation* conversation = conversations.Find(served);
            if (!conversation) {
                conversation = &conversations.Start(ServiceKind::Msn, Key("bob@x.com"),
                                                    "bob@x.com", "Bob");
                served = conversation->id;
            }
            CMsnSwitchboard::Invitation invitation{"h", "1", "c", "", input.ConsumeBool()};
            std::vector<std::string> invitees;
            if (!invitation.incoming)
                invitees.push_back(conversation->contactName);
            board = std::make_unique<CMsnSwitchboard>(boardContext, 1000 + step, served,
                                                      std::move(invitees), own, invitation);
            conversation->switchboard = board->Id();
        }
        const std::size_t nsBefore = nsSent.size();
        const std::size_t sbBefore = sbSent.size();
        switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0:
            board->OnCommand(Line(input, kSbWords));
            break;
        case 1: {
            const std::string unit = Message(input);
            expected = ExpectedMessage(unit);
            arrived = 0;
            board->OnMessage(unit);
            expected.reset();
            break;
        }
        case 2:
            client.OnMessage(Message(input));
            break;
        case 3: { // what the user does
            client.GoOnline();
            client.SetStatus(input.ConsumeBool() ? MyStatus::Online : MyStatus::Away);
            client.Rename(input.ConsumeRandomLengthString(40));
            client.RequestInbox();
            client.RequestCompose(Field(input));
            client.OpenNewMailPage();
            const std::string key = Key(Field(input));
            if (const Conversation* mine = conversations.Find(served);
                !mine || mine->contactKey != key)
                client.RequestConversation(key);
            const std::string text = input.ConsumeRandomLengthString(600);
            if (Conversation* other = clientConversation())
                Require(client.SendInstantMessage(*other, text, CharFormat{}) !=
                        ServiceClient::SendResult::Sent); // the client has no switchboard
            if (Conversation* mine = conversations.Find(served);
                mine && !board->CanSendNow() && !Trim(text).empty()) {
                mine->outgoing.push_back(text); // as the client leaves it for the switchboard
            } else {
                board->SendText(text, CharFormat{});
            }
            board->SendTypingNotice();
            if (Conversation* other = clientConversation())
                client.SendTypingNotice(other->id);
            if (const int end = input.ConsumeIntegralInRange(0, 4); end == 0) {
                board->Leave(); // the window closes, as below
                if (input.ConsumeBool() && windows.UserCloses(served))
                    conversations.WindowClosed(served);
            } else if (end == 1) {
                board->ConnectionLost();
            } else if (end == 2) {
                if (Conversation* other = clientConversation()) {
                    const ConversationId id = other->id;
                    client.LeaveConversation(id);
                    windows.UserCloses(id);
                    conversations.WindowClosed(id);
                }
            }
            break;
        }
        default: {
            const std::string line = Line(input, kNsWords);
            const std::vector<std::string> fields = SplitMsnFields(line);
            const std::string word = fields.empty() ? "" : ToUpper(fields[0]);
            if (word == "RNG" || (word == "XFR" && fields.size() > 2 && fields[2] == "NS") ||
                (word == "USR" && fields.size() > 2 && fields[2] == "TWN") ||
                (word == "XFR" && asked()))
                break;
            client.OnCommand(line);
        }
        }
        CheckSent(nsSent, nsBefore);
        CheckSent(sbSent, sbBefore);
        CheckBoard(*board, conversations, own);
        for (const Conversation* conversation : conversations.OfService(ServiceKind::Msn))
            CheckConversation(*conversation, own);
        CheckStore(store);
        Require(!client.FriendlyName().empty() &&
                WithoutControls(client.FriendlyName()) == client.FriendlyName());
        Require(client.Switchboards().empty());
    }
    windows.onEvent = nullptr;
    board.reset();
    return 0;
}
