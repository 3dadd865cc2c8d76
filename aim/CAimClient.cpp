#include "aim/CAimClient.h"

#include "aim/AimSocketConnection.h"
#include "aim/TocCommands.h"
#include "aim/TocErrors.h"
#include "aim/TocText.h"
#include "core/ItemKey.h"
#include "core/Text.h"
#include "format/HtmlConversion.h"
#include "net/FlapFramer.h"

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <map>
#include <utility>

namespace corvid {

namespace {

constexpr char kCommandTooBig[] = "Error, outgoing Aim Message Too Big";
constexpr char kIncomingTooBig[] = "Error, outgoing Aim Incoming Too Big";
constexpr char kErrorCaption[] = "AIM ERROR";
constexpr int kAwayHeading = 101; // "Away Message"
constexpr long long kNotOnline = 901;
constexpr long long kDroppedTooFast = 903;

LParam NextIdentity() {
    static std::atomic<LParam> next{1};
    return next++;
}

} // namespace

// Counts nested handlers and boxes, so that the client is not destroyed under one of them;
// a client signed off meanwhile asks to be released once the outermost one has returned.
class CAimClient::Scope {
  public:
    explicit Scope(CAimClient& client) : client_(client) { ++client_.handlerDepth_; }
    ~Scope() {
        if (--client_.handlerDepth_ == 0 && client_.closing_)
            client_.context_.dispatcher.notify(client_.context_.mainWindow, UM_RELEASE_CLIENTS);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    CAimClient& client_;
};

CAimClient::CAimClient(const AimClientContext& context, std::string screenName,
                       std::string password, std::unique_ptr<AimConnection> connection,
                       SendPacer::Now now)
    : context_(context), screenName_(std::move(screenName)), password_(std::move(password)),
      displayName_(screenName_), configFile_(context.dataFolder, screenName_),
      identity_(NextIdentity()), chatRooms_(context_, static_cast<TocSession&>(*this)),
      pacer_(context.settings.messagePace, std::move(now)),
      queue_(
          context_.conversations, context_.timers, kSendTimer, pacer_,
          [this](const Conversation& conversation, const std::string& typedText,
                 const CharFormat& font) {
              if (!SendCommand(InstantMessageCommand(conversation.contactName, typedText, font)))
                  return false;
              // Kept so that an "ERROR:901" or "ERROR:903" answering it can give it back.
              Remember(NormalizeScreenName(conversation.contactName), conversation.id, typedText);
              return true;
          },
          [this] { SendWaiting(); }),
      connection_(std::move(connection)) {
    if (!connection_)
        connection_ = std::make_unique<AimSocketConnection>(context.dispatcher, *this);
}

CAimClient::~CAimClient() {
    closing_ = true;
    StopKeepAlive();
    connection_->Close();
}

bool CAimClient::OpenConnection() {
    return connection_->Open(context_.texts.AimHost(), context_.texts.AimPort());
}

bool CAimClient::SendFlapOn() {
    signOnState_ = 1;
    context_.main.StartAimSignOnTimer();
    return connection_->SendRaw(kFlapOn);
}

void CAimClient::SendSignon() {
    if (SessionEnded() ||
        !connection_->SendFrame(FlapFramer::kSignOnFrame, SignOnFramePayload(screenName_)))
        return;
    SendFrameText(SignOnCommand(context_.settings, screenName_, password_, std::rand() % 32768));
}

bool CAimClient::SendCommand(const std::string& text) {
    // The server takes nothing but toc_signon before its SIGN_ON.
    if (!signedOn_)
        return false;
    return SendFrameText(text);
}

bool CAimClient::SendFrameText(const std::string& text) {
    if (SessionEnded())
        return false;
    if (text.size() > kMaxTocCommand) {
        ShowBox(kCommandTooBig, context_.texts.Title());
        Disconnect();
        return false;
    }
    std::string payload = text;
    payload += '\0';
    if (!connection_->SendFrame(FlapFramer::kDataFrame, payload))
        return false;
    sentSinceTick_ = true;
    return true;
}

void CAimClient::KeepAliveTick() {
    if (SessionEnded()) {
        StopKeepAlive();
        return;
    }
    // An empty frame only when nothing else went out: any send shows a dead path as well.
    if (!std::exchange(sentSinceTick_, false))
        connection_->SendFrame(FlapFramer::kKeepAliveFrame, {});
}

void CAimClient::StopKeepAlive() {
    if (std::exchange(keepAliveRunning_, false))
        context_.timers.stopTimer(kKeepAliveTimer);
}

void CAimClient::ShowBox(const std::string& text, const std::string& caption) {
    context_.feedback.ShowNotice({ServiceKind::Aim, text, MessageKind::Error, caption});
}

void CAimClient::Disconnect() {
    if (closing_ || ended_.exchange(true))
        return;
    // The box before this told the user; the main window removes AIM without another one.
    context_.dispatcher.notify(context_.mainWindow, UM_AIM_DISCONNECTED, kQuiet, identity_);
    StopKeepAlive();
    connection_->Close();
}

void CAimClient::CloseQuietly() {
    closing_ = true;
    StopKeepAlive();
    // Text that waited for the pace stays in its conversations: the messenger decides.
    queue_.Stop();
    chatRooms_.CloseAll();
    connection_->Close();
}

void CAimClient::SendWaiting() {
    Scope scope(*this); // a window told of a failure may run a loop of its own
    queue_.Drain();
}

void CAimClient::SendingTooFast() {
    pacer_.SlowDown();
}

bool CAimClient::OnSignOnFrame() {
    if (signOnState_ != 1 || SessionEnded())
        return false;
    Scope scope(*this);
    signOnState_ = 2;
    SendSignon();
    return true;
}

void CAimClient::OnFlapData(const std::string& text) {
    if (SessionEnded())
        return;
    Scope scope(*this);
    DispatchCommand(text);
}

void CAimClient::OnIncomingTooBig() {
    if (SessionEnded())
        return;
    Scope scope(*this);
    ShowBox(kIncomingTooBig, context_.texts.Title());
    Disconnect();
}

void CAimClient::OnConnectionLost() {
    // Reader thread: notify only, the user-interface thread may be waiting for this one.
    if (closing_ || ended_.exchange(true))
        return;
    context_.dispatcher.notify(context_.mainWindow, UM_AIM_DISCONNECTED, quietDisconnect_.load(),
                               identity_);
}

void CAimClient::DispatchCommand(const std::string& text) {
    if (text.empty())
        return;
    // A sign-on refusal quiets only the loss that comes right after it.
    quietDisconnect_ = kTellUser;
    const Fields fields = SplitFields(text, ":");
    if (fields.empty())
        return;
    const std::string& word = fields[0];
    if (word == "CONFIG")
        OnConfig(fields, text);
    else if (word == "NICK")
        OnNick(fields);
    else if (word == "SIGN_ON")
        OnSignOn();
    else if (word == "UPDATE_BUDDY")
        OnUpdateBuddy(fields);
    else if (word == "IM_IN")
        OnInstantMessage(fields, text);
    else if (word == "ERROR")
        OnError(fields);
    else if (word == "CHAT_INVITE")
        chatRooms_.OnChatInvite(fields, text);
    else if (word == "CHAT_LEFT")
        chatRooms_.OnChatLeft(fields);
    else if (word == "CHAT_JOIN")
        chatRooms_.OnChatJoin(fields, text);
    else if (word == "CHAT_UPDATE_BUDDY")
        chatRooms_.OnChatUpdateBuddy(fields);
    else if (word == "CHAT_IN")
        chatRooms_.OnChatIn(fields, text);
}

void CAimClient::OnConfig(const Fields& fields, std::string_view text) {
    // Even an empty CONFIG (a new user's) tells what the server holds.
    serverConfigSeen_ = true;
    if (fields.size() >= 2) {
        // The whole rest of the text: group names may hold colons.
        const std::string config = TextAfterFields(text, 1);
        configFile_.Save(config);
        ApplyTocConfig(config);
        configReceived_ = true;
    }
    // Changes made before the server's list was known go now, that list merged in.
    if (std::exchange(configWanted_, false))
        SendTocConfig();
}

void CAimClient::ApplyTocConfig(std::string_view text) {
    corvid::ApplyTocConfig(context_.store, text, config_);
    SendAddBuddies(config_.buddyNames);
}

bool CAimClient::SendAddBuddies(const std::vector<std::string>& names) {
    const std::vector<std::string> own{screenName_};
    for (const std::string& command : AddBuddyCommands(names.empty() ? own : names))
        if (!SendCommand(command))
            return false;
    return true;
}

void CAimClient::LoadLocalConfig() {
    ApplyTocConfig(configFile_.Load());
}

void CAimClient::OnSignOnTimer() {
    if (!configReceived_ && !SessionEnded())
        LoadLocalConfig();
}

std::string CAimClient::BuildTocConfig() const {
    return corvid::BuildTocConfig(context_.store, config_.permitDenyMode);
}

bool CAimClient::SendTocConfig() {
    if (SessionEnded())
        return false;
    if (!serverConfigSeen_) {
        configWanted_ = true;
        return false;
    }
    const std::string command = SetConfigCommand(BuildTocConfig());
    if (command.size() > kMaxTocCommand) {
        // The server keeps the configuration it had; the list here stays as the user made it.
        ShowBox(kCommandTooBig, context_.texts.Title());
        return false;
    }
    return SendCommand(command);
}

void CAimClient::SendConfig() {
    SendTocConfig();
    // Contacts added since sign-on: the server reports their presence once it watches them.
    std::map<std::string, std::string> added; // by key, so the order does not vary
    for (const auto& [key, record] : context_.store.items()) {
        if (record->service != ServiceKind::Aim || !record->listed)
            continue;
        const std::string folded = AimKeyName(record->loginName.str());
        const bool watched =
            std::any_of(config_.buddyNames.begin(), config_.buddyNames.end(),
                        [&](const std::string& name) { return AimKeyName(name) == folded; });
        if (!watched)
            added.emplace(key, record->loginName.str());
    }
    std::vector<std::string> names;
    for (const auto& [key, name] : added) {
        config_.AddBuddyName(name);
        names.push_back(name);
    }
    if (!names.empty())
        SendAddBuddies(names);
}

void CAimClient::OnNick(const Fields& fields) {
    if (fields.size() < 2)
        return;
    displayName_ = fields[1];
    context_.main.SetAimDisplayName(displayName_);
}

void CAimClient::OnSignOn() {
    if (signedOn_)
        return;
    signedOn_ = true;
    keepAliveRunning_ = true;
    sentSinceTick_ = false;
    context_.timers.startTimer(kKeepAliveTimer, context_.settings.keepAlivePeriod,
                               [this] { KeepAliveTick(); });
    context_.main.SetAimSignedOn();
    if (!SendAddBuddies(config_.buddyNames))
        return;
    // A status chosen while signing on: before toc_init_done, so that buddies never see the
    // user online first.
    const MyStatus status = context_.main.OwnStatus();
    if (status != MyStatus::Online && !SendAway(status))
        return;
    SendCommand(std::string(kInitDoneCommand));
}

void CAimClient::OnUpdateBuddy(const Fields& fields) {
    if (fields.size() < 3)
        return;
    const StatusCode status = DecodeTocPresence(fields[2], fields.back());
    const std::string key = MakeItemKey(ServiceKind::Aim, fields[1]);
    ContactRecord* record = context_.store.Find(key);
    if (!record)
        return;
    const StatusCode previous = record->status;
    context_.store.UpdateContact(key, status, record->blocked);
    if (status > StatusCode::Offline && previous == StatusCode::Offline)
        context_.feedback.PlaySound(Sound::BuddyIn);
    else if (status == StatusCode::Offline && previous > StatusCode::Offline)
        context_.feedback.PlaySound(Sound::BuddyOut);
}

void CAimClient::OnInstantMessage(const Fields& fields, std::string_view text) {
    if (fields.size() < 4)
        return;
    const std::string& sender = fields[1];
    const bool isAutoResponse = ToUpper(fields[2]) == "T";
    // The whole rest of the text: the message keeps its colons, a final one too. Older
    // clients send their 8-bit code page.
    const std::string message = TextFromWire(TextAfterFields(text, 3));
    const std::string key = MakeItemKey(ServiceKind::Aim, sender);
    ContactRecord* record = context_.store.Find(key);
    if (record) {
        if (record->blocked)
            return;
        if (context_.main.OwnStatus() != MyStatus::Online) {
            AutoReply(sender, isAutoResponse);
            // A box (a reply too long to send) runs a loop of its own: look again.
            record = context_.store.Find(key);
            if (SessionEnded() || !record || record->blocked)
                return;
        }
    } else {
        // Strangers get a record of their own, and never the away reply.
        record =
            &context_.store.AddUnlisted(ServiceKind::Aim, StatusCode::Online, false, sender, "AOL");
    }
    IncomingMessage incoming;
    incoming.senderKey = key;
    incoming.senderLabel = sender;
    incoming.text = message;
    incoming.format = context_.texts.DefaultFormat();
    incoming.html = true;
    incoming.autoResponse = isAutoResponse;
    incoming.time = std::time(nullptr);
    Conversation& conversation = context_.conversations.With(
        ServiceKind::Aim, key, record->loginName, record->displayName);
    context_.conversations.Deliver(conversation, incoming);
}

void CAimClient::AutoReply(const std::string& sender, bool toAutoResponse) {
    // Once per sender while away, and never to an automatic answer: two clients away
    // must not answer each other for ever.
    if (toAutoResponse || !autoReplied_.insert(AimKeyName(sender)).second)
        return;
    // Remembered without text: a refusal of it is no one's message to give back.
    if (SendCommand(SendAutoReplyCommand(sender, AutoReplyHtml(context_.texts.Text(kAwayHeading),
                                                               context_.main.AimAwayMessage())))) {
        Remember(NormalizeScreenName(sender), 0, {});
        pacer_.Charge(); // an IM like the user's
    }
}

void CAimClient::Remember(std::string name, ConversationId conversation, std::string text) {
    if (recentSends_.size() == kRecentSends)
        recentSends_.pop_front();
    recentSends_.push_back({std::move(name), conversation, std::move(text)});
}

bool CAimClient::GiveBackUndelivered(const std::string* name, bool tooFast) {
    const std::string wanted = name ? NormalizeScreenName(*name) : std::string();
    // The newest first: TOC answers every message in order, and what comes back goes before
    // what the window was given back already.
    auto it = std::find_if(recentSends_.rbegin(), recentSends_.rend(), [&](const SentMessage& m) {
        return !name || m.name == wanted;
    });
    if (it == recentSends_.rend())
        return false;
    const SentMessage sent = *it;
    recentSends_.erase(std::next(it).base());
    if (sent.name.empty())
        return false; // a chat line: the room has no input to give it back to
    if (sent.text.empty())
        return true; // an automatic reply: nobody is waiting for it
    Conversation* conversation = context_.conversations.Find(sent.conversation);
    if (!conversation) {
        const std::vector<Conversation*> with =
            context_.conversations.WithContact(MakeItemKey(ServiceKind::Aim, sent.name));
        conversation = with.empty() ? nullptr : with.front();
    }
    if (!conversation || conversation->service != ServiceKind::Aim)
        return false;
    const std::string& shown =
        conversation->shownName.empty() ? conversation->contactName : conversation->shownName;
    SendOutcome outcome;
    outcome.failure = SendFailure::NotDelivered;
    outcome.unsent = sent.text;
    outcome.reason =
        tooFast ? "The message was not delivered: it was sent faster than the server takes "
                  "messages. Wait a moment, then send it again."
                : shown + " is not online: the message was not delivered.";
    return context_.conversations.Tell(*conversation, UM_SEND_RESULT,
                                       reinterpret_cast<WParam>(&outcome));
}

void CAimClient::OnError(const Fields& fields) {
    if (fields.size() < 2)
        return;
    if (DecimalValue(fields[1]) == 903)
        SendingTooFast();
    const std::string* argument = fields.size() > 2 ? &fields[2] : nullptr;
    const std::optional<std::string> text = TocErrorText(fields[1], argument);
    if (!text)
        return;
    // The server closes the connection after refusing the sign-on: the box says it all.
    // Once signed on, such a code is no refusal, and a later loss is told as always.
    if (IsTocSignOnError(fields[1]) && !signedOn_)
        quietDisconnect_ = kQuiet;
    // Not online, or dropped for speed: the message it answers goes back to its window. The
    // box stays for what has no window (a chat line, a conversation closed since).
    const long long code = DecimalValue(fields[1]);
    if ((code == kNotOnline && argument) || code == kDroppedTooFast)
        if (GiveBackUndelivered(code == kNotOnline ? argument : nullptr, code == kDroppedTooFast))
            return;
    ShowBox(*text, kErrorCaption);
}

std::string CAimClient::InstantMessageCommand(const std::string& screenName,
                                              const std::string& typedText,
                                              const CharFormat& font) const {
    return SendImCommand(screenName, WrapOutgoingHtml(typedText, font));
}

bool CAimClient::FitsOneMessage(const std::string& screenName, const std::string& typedText,
                                const CharFormat& font) const {
    const std::string html = WrapOutgoingHtml(typedText, font);
    // The server names the sender as registered (NICK); until NICK came, as typed.
    const std::string& sender =
        displayName_.size() > screenName_.size() ? displayName_ : screenName_;
    return SendImCommand(screenName, html).size() <= kMaxTocCommand &&
           ReceivedImFrameSize(sender, html) <= kPeerFrameLimit;
}

bool CAimClient::FitsOneMessage(const std::string& screenName, const std::string& typedText) const {
    return FitsOneMessage(screenName, typedText, context_.main.ChatFont());
}

bool CAimClient::SendInstantMessage(const std::string& screenName, const std::string& typedText,
                                    const CharFormat& font) {
    return SendMessage(screenName, typedText, font, 0);
}

bool CAimClient::SendMessage(const std::string& screenName, const std::string& typedText,
                             const CharFormat& font, ConversationId conversation) {
    if (Trim(typedText).empty() || NormalizeScreenName(screenName).empty() || SessionEnded())
        return false;
    if (!FitsOneMessage(screenName, typedText, font))
        return false;
    if (!SendCommand(InstantMessageCommand(screenName, typedText, font)))
        return false;
    Remember(NormalizeScreenName(screenName), conversation, typedText);
    pacer_.Charge();
    return true;
}

ServiceClient::SendResult CAimClient::SendInstantMessage(Conversation& conversation,
                                                         const std::string& typedText,
                                                         const CharFormat& font) {
    if (Trim(typedText).empty() || NormalizeScreenName(conversation.contactName).empty() ||
        SessionEnded() || !signedOn_ || !FitsOneMessage(conversation.contactName, typedText, font))
        return SendResult::Failed;
    return queue_.Send(conversation, typedText, font);
}

bool CAimClient::SendInstantMessage(const std::string& screenName, const std::string& typedText) {
    return SendInstantMessage(screenName, typedText, context_.main.ChatFont());
}

bool CAimClient::SendAway(MyStatus status) {
    // Before SIGN_ON the status of that moment goes with the sign-on (OnSignOn).
    if (!signedOn_)
        return false;
    std::optional<std::string> away;
    if (status != MyStatus::Online)
        away = context_.main.AimAwayMessage();
    // Some servers end the connection on a "toc_set_away" that changes nothing (Busy, then
    // Away, with the same message).
    if (away == awaySent_)
        return true;
    // A new away period: everyone gets the (new) message again.
    autoReplied_.clear();
    if (!SendCommand(away ? SetAwayCommand(*away) : std::string(kSetBackCommand)))
        return false;
    awaySent_ = away;
    return true;
}

CAimClient::Refusal CAimClient::RefusalNow(std::size_t commandSize) const {
    if (SessionEnded())
        return Refusal::Ended;
    if (!signedOn_)
        return Refusal::NotSignedOn;
    if (commandSize > kMaxTocCommand)
        return Refusal::TooLong;
    return Refusal::NotSent;
}

bool CAimClient::JoinChatRoom(const std::string& roomName) {
    const std::string name = Trim(roomName);
    if (name.empty()) {
        lastRefusal_ = Refusal::Empty;
        return false;
    }
    if (!SessionEnded() && chatRooms_.Join(name)) {
        lastRefusal_ = Refusal::None;
        return true;
    }
    lastRefusal_ = RefusalNow(ChatJoinCommand(name).size());
    return false;
}

bool CAimClient::SendChatLine(const ChatRoomKey& room, const std::string& typedText) {
    if (SessionEnded() || !ChatLineFits(room, typedText))
        return false;
    return queue_.Run([this, room, typedText] {
        if (SessionEnded() || !chatRooms_.SendLine(room, typedText))
            return false;
        Remember({}, 0, {}); // so that a 903 answering it is not taken for a message's
        return true;
    });
}

bool CAimClient::ChatLineFits(const ChatRoomKey& room, const std::string& typedText) const {
    const ChatRecord* record = room.session == identity_ ? chatRooms_.Find(room.roomId) : nullptr;
    return signedOn_ && record && record->windowReady && !Trim(typedText).empty() &&
           ChatSendCommand(room.roomId, WrapOutgoingHtml(typedText, context_.main.ChatFont()))
                   .size() <= kMaxTocCommand;
}

bool CAimClient::LeaveChatRoom(const ChatRoomKey& room) {
    return chatRooms_.Leave(room);
}

bool CAimClient::InviteToChat(const ChatRoomKey& room, const std::string& message,
                              const std::string& names) {
    const std::string text = Trim(message);
    const std::string list = InviteNameList(names);
    if (text.empty() || list.empty()) {
        lastRefusal_ = Refusal::Empty;
        return false;
    }
    if (!SessionEnded() && chatRooms_.Invite(room, text, names)) {
        lastRefusal_ = Refusal::None;
        return true;
    }
    const ChatRecord* record =
        room.session == identity_ ? chatRooms_.Find(room.roomId) : nullptr;
    lastRefusal_ = !record || !record->windowReady
                       ? Refusal::Ended
                       : RefusalNow(ChatInviteCommand(room.roomId, text, list).size());
    return false;
}

} // namespace corvid
