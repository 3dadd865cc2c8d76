// Notification-server lines and messages through CMsnClient (contact list, presence, mail,
// challenges, errors) and switchboard lines and messages through a CMsnSwitchboard on the same
// store: real command words (now and then another one) with random fields, MIME payloads
// with the servers' header names, and a few user actions. Lines that would start a worker
// thread (RNG, USR TWN, XFR to another server or once a switchboard was asked for) are left
// out. Checked: the store stays consistent, every command is one line within bounds, QRY
// carries 32 hex digits and MSG its payload's length, nothing is sent on a closed connection,
// the friendly name is clean, and a switchboard's participants are distinct, never the user,
// the main contact first, and no record links an ended one.
#include "FuzzSupport.h"
#include "core/Text.h"
#include "msn/CMsnClient.h"
#include "msn/MsnParticipants.h"
#include "msn/MsnWire.h"

#include "../support/FakeMsnMainWindow.h"
#include "../support/FakeStoreHost.h"
#include "../support/ImmediateDispatcher.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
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
    payload += "\r\n\r\n" + input.ConsumeRandomLengthString(300);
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

// Conversation windows that check who they are told takes part.
struct Windows : OneWindow {
    using OneWindow::OneWindow;
    void handleEvent(Event event, WParam wParam, LParam) override {
        if (event != UM_PARTICIPANTS)
            return;
        const auto* people = reinterpret_cast<const MsnParticipants*>(wParam);
        Require(people->contactKey == MakeItemKey(ServiceKind::Msn, people->contactAddress));
    }
};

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

void CheckBoard(const CMsnSwitchboard& board, const std::string& own) {
    const std::vector<std::string>& people = board.Participants();
    Require(std::set<std::string>(people.begin(), people.end()).size() == people.size());
    for (const std::string& address : people)
        Require(!address.empty() && address != own && address == NormalizeMsnAddress(address));
    const auto main = std::find(people.begin(), people.end(), board.ContactAddress());
    Require(main == people.end() || main == people.begin());
    Require(board.ContactKey() == MakeItemKey(ServiceKind::Msn, board.ContactAddress()));
}

} // namespace
} // namespace corvid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvid;
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvid-fuzz-msn-" + std::to_string(getpid()));
    FuzzedDataProvider input(data, size);
    test::ImmediateDispatcher dispatcher;
    Windows windows(dispatcher);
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
    MsnClientContext context{dispatcher, windows.id, store,         texts,   feedback, main,
                             windows,    folder,     MsnSettings{}, factory, passport};
    const std::string own = "me@example.com";
    CMsnClient client(context, own, "pw");
    int depth = 0;
    MsnSwitchboardContext boardContext{dispatcher, 0,       store,   texts, feedback,
                                       main,       windows, factory, depth};
    std::unique_ptr<CMsnSwitchboard> board;
    bool asked = false; // a switchboard was asked for: its address would start a worker
    client.BeginSignIn();

    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        if (!board || board->Ended()) {
            for (const auto& [key, record] : store.items())
                Require(!board || record->switchboard != board.get());
            CMsnSwitchboard::Invitation invitation{"h", "1", "c", "", input.ConsumeBool()};
            board =
                std::make_unique<CMsnSwitchboard>(boardContext, step, "bob@x.com", own, invitation);
        }
        const std::size_t nsBefore = nsSent.size();
        const std::size_t sbBefore = sbSent.size();
        switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0:
            board->OnCommand(Line(input, kSbWords));
            break;
        case 1:
            board->OnMessage(Message(input));
            break;
        case 2:
            client.OnMessage(Message(input));
            break;
        case 3: // what the user does
            client.GoOnline();
            client.SetStatus(input.ConsumeBool() ? MyStatus::Online : MyStatus::Away);
            client.Rename(input.ConsumeRandomLengthString(40));
            client.RequestInbox();
            client.RequestCompose(Field(input));
            client.OpenNewMailPage();
            asked =
                client.RequestConversation(MakeItemKey(ServiceKind::Msn, Field(input))) || asked;
            board->SendText(input.ConsumeRandomLengthString(600), CharFormat{});
            board->SendTypingNotice();
            if (const int end = input.ConsumeIntegralInRange(0, 3); end == 0)
                board->Leave(); // the window closes
            else if (end == 1)
                board->ConnectionLost();
            break;
        default: {
            const std::string line = Line(input, kNsWords);
            const std::vector<std::string> fields = SplitMsnFields(line);
            const std::string word = fields.empty() ? "" : ToUpper(fields[0]);
            if (word == "RNG" || (word == "XFR" && fields.size() > 2 && fields[2] == "NS") ||
                (word == "USR" && fields.size() > 2 && fields[2] == "TWN") ||
                (word == "XFR" && asked))
                break;
            client.OnCommand(line);
        }
        }
        CheckSent(nsSent, nsBefore);
        CheckSent(sbSent, sbBefore);
        CheckBoard(*board, own);
        CheckStore(store);
        Require(!client.FriendlyName().empty() &&
                WithoutControls(client.FriendlyName()) == client.FriendlyName());
        Require(client.Switchboards().empty());
    }
    return 0;
}
