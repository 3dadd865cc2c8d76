// TOC texts as the server sends them, through CAimClient::OnFlapData with the real contact
// store and chat rooms: a known command word (now and then another one) with random fields
// joined by ":", or a whole raw unit, between a few user actions. Checked: the store stays
// consistent, every command sent is one zero-terminated "toc_" text that fits a frame and
// nothing goes out once the session has ended, chat windows are acted on only while open and
// with this session's key, the client's open rooms are the open windows, a closing window finds
// its room left, NICK's name is kept, and a message reaches its conversation's window whole (all
// of the text after the third ":", a final ":" too), from the sender it names, once.
#include "FuzzSupport.h"
#include "aim/CAimClient.h"
#include "aim/TocCommands.h"
#include "core/Text.h"
#include "net/FlapFramer.h"

#include "../support/FakeAimConnection.h"
#include "../support/FakeAimMainWindow.h"
#include "../support/FakeStoreHost.h"
#include "../support/FakeTimers.h"
#include "../support/ImmediateDispatcher.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <set>
#include <unistd.h>

namespace corvid {
namespace {

constexpr char kWords[] = "SIGN_ON CONFIG NICK UPDATE_BUDDY IM_IN ERROR EVILED CHAT_JOIN CHAT_IN "
                          "CHAT_UPDATE_BUDDY CHAT_INVITE CHAT_LEFT GOTO_URL PAUSE "
                          "ADMIN_NICK_STATUS ADMIN_PASSWD_STATUS RVOUS_PROPOSE";
// Values that meet each other across units (names, flags, room ids, error codes), split at "|".
constexpr char kValues[] = "T|F|t|alice|Alice |Bob Smith|my name|MyName|4-1-lounge|lounge|901|950|"
                           "980|989| OU|100||g Pals\nb alice\nd Bob Smith\nm 3\np x\n";

std::string Pick(FuzzedDataProvider& input, std::string_view list, std::string_view separator) {
    const std::vector<std::string> all = SplitFields(list, separator);
    return all[input.ConsumeIntegralInRange<std::size_t>(0, all.size() - 1)];
}

// Chat windows that insist on being open for whatever they are told.
struct ChatWindows : AimChatWindows {
    CAimClient* client = nullptr;
    std::set<std::string> open;
    bool Mine(const ChatRoomKey& room) const {
        return room.session == client->Identity() && open.count(room.roomId) != 0;
    }
    bool Open(const ChatRoomKey& room, const std::string& name) override {
        Require(room.session == client->Identity() && !open.count(room.roomId) &&
                name.size() <= 254 && room.roomId.size() <= 254);
        if (name.size() % 5 == 4)
            return false; // a window that cannot be made
        open.insert(room.roomId);
        return true;
    }
    void ShowLine(const ChatRoomKey& room, const std::string& sender, const std::string& html,
                  bool) override {
        Require(Mine(room) && sender.size() <= 254 && html.size() <= 499);
    }
    void AddMember(const ChatRoomKey& room, const std::string& name, bool) override {
        Require(Mine(room) && !name.empty());
    }
    void RemoveMember(const ChatRoomKey& room, const std::string& name) override {
        Require(Mine(room) && !name.empty());
    }
    bool Close(const ChatRoomKey& room) override {
        Require(Mine(room));
        open.erase(room.roomId);
        Require(!client->LeaveChatRoom(room)); // the room is left already: nothing is sent
        return true;
    }
};

std::string Unit(FuzzedDataProvider& input) {
    if (input.ConsumeIntegralInRange(0, 7) == 0)
        return input.ConsumeRandomLengthString(700);
    std::string unit =
        input.ConsumeBool() ? Pick(input, kWords, " ") : input.ConsumeRandomLengthString(20);
    for (int n = input.ConsumeIntegralInRange(0, 7); n > 0; --n)
        unit += ":" + (input.ConsumeBool() ? Pick(input, kValues, "|")
                                           : input.ConsumeRandomLengthString(60));
    return unit;
}

// What an "IM_IN" text says arrives, worked out from the text itself.
struct Expected {
    std::string senderKey;
    std::string text;
    bool autoResponse = false;
};

std::optional<Expected> ExpectedMessage(const std::string& unit) {
    if (unit.rfind("IM_IN:", 0) != 0)
        return std::nullopt;
    std::size_t colons[3] = {};
    std::size_t pos = 0;
    for (std::size_t& colon : colons) {
        colon = unit.find(':', pos);
        if (colon == std::string::npos)
            return std::nullopt;
        pos = colon + 1;
    }
    if (pos == unit.size())
        return std::nullopt; // three fields: ignored
    const std::string flag = unit.substr(colons[1] + 1, colons[2] - colons[1] - 1);
    return Expected{MakeItemKey(ServiceKind::Aim,
                                unit.substr(colons[0] + 1, colons[1] - colons[0] - 1)),
                    unit.substr(pos), flag == "T" || flag == "t"};
}

void CheckSent(const test::FakeAimConnection::Log& log, std::size_t from) {
    for (std::size_t i = from; i < log.sent.size(); ++i) {
        const std::string& bytes = log.sent[i].bytes;
        Require(log.sent[i].type == FlapFramer::kDataFrame);
        Require(!bytes.empty() && bytes.find('\0') == bytes.size() - 1);
        Require(bytes.size() - 1 <= kMaxTocCommand && bytes.rfind("toc_", 0) == 0);
        if (bytes.rfind("toc_add_buddy ", 0) == 0)
            for (const std::string& name : SplitFields(bytes.substr(14, bytes.size() - 15), " "))
                Require(!name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                                "0123456789") == std::string::npos);
    }
}

} // namespace
} // namespace corvid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvid;
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvid-fuzz-toc-" + std::to_string(getpid()));
    FuzzedDataProvider input(data, size);
    test::ImmediateDispatcher dispatcher;
    DeafTarget mainTarget(dispatcher);
    FuzzWindows windows(dispatcher);
    CConversations conversations(dispatcher, windows);
    windows.Attach(conversations);
    std::optional<Expected> expected;
    int arrived = 0;
    windows.onEvent = [&](const Conversation& conversation, Event event, WParam wParam) {
        if (event != UM_IM_ARRIVED)
            return;
        const auto& message = *reinterpret_cast<const IncomingMessage*>(wParam);
        Require(expected && ++arrived == 1);
        Require(message.text == expected->text && message.senderKey == expected->senderKey &&
                message.autoResponse == expected->autoResponse && message.html);
        Require(conversation.service == ServiceKind::Aim &&
                conversation.contactKey == message.senderKey);
    };
    FakeStoreHost host;
    ServiceLinks links;
    CContactStore store(host, links, folder);
    store.ResetTree();
    CTextTable texts;
    QuietFeedback feedback;
    test::FakeAimMainWindow main;
    main.SetStatus(input.ConsumeBool() ? MyStatus::Online : MyStatus::Away);
    ChatWindows chats;
    test::FakeAimConnection::Log log;
    test::FakeTimers timers;
    AimClientContext context{dispatcher,    mainTarget.id, store,  texts,         feedback, main,
                             conversations, chats,         folder, AimSettings{}, timers};
    CAimClient client(context, "My Name", "pw", std::make_unique<test::FakeAimConnection>(log));
    chats.client = &client;
    links.aim = &client;
    std::filesystem::remove(client.LocalConfig().Path()); // no configuration of an earlier input

    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        const bool ended = client.SessionEnded();
        const std::size_t before = log.sent.size();
        const ChatRoomKey room{client.Identity(), Pick(input, kValues, "|")};
        switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0: // the user closes a room's window, or types a line in it
            if (input.ConsumeBool()) {
                const bool wasOpen = chats.Mine(room);
                chats.open.erase(room.roomId);
                Require(!client.LeaveChatRoom(room) || wasOpen);
            } else {
                std::string line = input.ConsumeRandomLengthString(80);
                std::erase(line, '\0'); // typed text holds no zero
                Require(!client.SendChatLine(room, line) || chats.Mine(room));
            }
            break;
        case 1: {
            const MyStatus status = input.ConsumeBool() ? MyStatus::Online : MyStatus::Away;
            main.SetStatus(status);
            client.SendAway(status);
            client.OnSignOnTimer();
            client.SendConfig();
            // The user closes a conversation's window.
            if (const std::vector<Conversation*> open = conversations.OfService(ServiceKind::Aim);
                !open.empty() && input.ConsumeBool()) {
                const ConversationId id =
                    open[input.ConsumeIntegralInRange<std::size_t>(0, open.size() - 1)]->id;
                windows.UserCloses(id);
                conversations.WindowClosed(id);
            }
            break;
        }
        default: {
            std::string unit = Unit(input);
            unit = unit.substr(0, unit.find('\0')); // the framer ends a text at its zero
            expected = ended ? std::nullopt : ExpectedMessage(unit);
            arrived = 0;
            client.OnFlapData(unit);
            expected.reset();
            const std::vector<std::string> fields = SplitFields(unit, ":");
            if (!ended && fields.size() >= 2 && fields[0] == "NICK")
                Require(client.DisplayName() == fields[1]);
        }
        }
        Require(!ended || log.sent.size() == before);
        // The client's open rooms are the open windows.
        for (const std::string& id : chats.open)
            Require(client.ChatRooms().Find(id) && client.ChatRooms().Find(id)->windowReady);
        if (const ChatRecord* record = client.ChatRooms().Find(room.roomId))
            Require(record->windowReady == chats.Mine(room) && record->chatId.size() <= 254);
        CheckSent(log, before);
        CheckStore(store);
    }
    client.CloseQuietly();
    Require(chats.open.empty());
    links.aim = nullptr;
    windows.onEvent = nullptr;
    return 0;
}
