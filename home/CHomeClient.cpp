#include "home/CHomeClient.h"

#include "core/ItemKey.h"
#include "core/Text.h"
#include "format/FontDescription.h"
#include "home/HomeCodec.h"

#include <arpa/inet.h>
#include <ctime>

#include <utility>

namespace corvid {

namespace {

// The meeting peer's address is handed to another program: accept a plain IP address only,
// so that nothing the server sends can turn into an option of that program.
bool IsIpAddress(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

LParam NextIdentity() {
    static std::atomic<LParam> next{1};
    return next++;
}

// Counts nested handlers so that the client is not destroyed under one of them.
class HandlerScope {
  public:
    explicit HandlerScope(int& depth) : depth_(depth) { ++depth_; }
    ~HandlerScope() { --depth_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

  private:
    int& depth_;
};

} // namespace

CHomeClient::CHomeClient(const HomeClientContext& context, std::string userName,
                         std::string password, SendPacer::Now now)
    : context_(context), userName_(std::move(userName)), password_(std::move(password)),
      identity_(NextIdentity()), connection_(context.dispatcher), pacer_(kSendPace, std::move(now)),
      queue_(
          context.conversations, context.timers, kSendTimer, pacer_,
          [this](const Conversation& conversation, const std::string& text,
                 const CharFormat& font) {
              return SendUncounted(InstantMessageLine(conversation, text, font),
                                   kHomeMaxCommandBytes);
          },
          [this] { SendWaiting(); }) {
    connection_.SetClient(this);
}

CHomeClient::~CHomeClient() {
    SignOff();
}

bool CHomeClient::Connect() {
    // SignOff from the user-interface thread ends a connect that is still under way.
    if (!connection_.Connect(context_.texts.HomeHost(), context_.texts.HomePort(), &closing_))
        return false;
    return connection_.StartReader();
}

void CHomeClient::UseTls(std::string extraCaFile) {
    tls_ = true;
    connection_.UseTls(std::move(extraCaFile));
}

std::string CHomeClient::ConnectProblem() const {
    // Plain connect failures are the usual "server down"; a TLS refusal says why.
    return tls_ ? connection_.ConnectFailure() : std::string();
}

void CHomeClient::BeginSignIn() {
    if (closing_)
        return;
    keepAliveRunning_ = true;
    context_.timers.startTimer(kKeepAliveTimer, kKeepAlivePeriod, [this] { KeepAliveTick(); });
    SendLogin();
}

void CHomeClient::SendLogin() {
    SendLine("LOGIN:" + userName_ + ":" + Rot13(password_) + ":" + clientTag_ + ":" + "5345");
}

void CHomeClient::KeepAliveTick() {
    if (std::exchange(lineSent_, false))
        return;
    SendLine(std::string());
}

bool CHomeClient::SendLine(const std::string& text) {
    return Send(text, kHomeMaxCommandBytes);
}

bool CHomeClient::SendLongLine(const std::string& text) {
    return Send(text, kHomeMaxLongCommandBytes);
}

bool CHomeClient::Send(const std::string& text, std::size_t maxBytes) {
    const bool sent = SendUncounted(text, maxBytes);
    if (sent || text.empty()) // the keep-alive counts too
        pacer_.Charge();
    return sent;
}

bool CHomeClient::SendUncounted(const std::string& text, std::size_t maxBytes) {
    if (closing_)
        return false;
    std::string bytes = EncodeHomeCommand(text, maxBytes);
    if (bytes.empty())
        return false; // would not fit one command
    bool keepAlive = bytes == " \r\n";
    const bool sent = connection_.SendBytes(bytes) > 0;
    if (keepAlive || !sent)
        return false;
    lineSent_ = true;
    return true;
}

void CHomeClient::SignOff() {
    // The closing mark comes first, so that no disconnect event follows.
    if (!closing_.exchange(true)) {
        if (keepAliveRunning_)
            context_.timers.stopTimer(kKeepAliveTimer);
        // Text that waited for the pace stays in its conversations: the messenger decides.
        queue_.Stop();
    }
    keepAliveRunning_ = false;
    connection_.Close();
}

std::string CHomeClient::InstantMessageLine(const Conversation& conversation,
                                            const std::string& text, const CharFormat& font) {
    return "IM:" + conversation.contactName + ":" + FormatFontDescription(font) + ":" + text;
}

ServiceClient::SendResult CHomeClient::SendInstantMessage(Conversation& conversation,
                                                          const std::string& text,
                                                          const CharFormat& font) {
    if (closing_ || Trim(text).empty() || !FitsOneMessage(conversation, text, font))
        return SendResult::Failed;
    return queue_.Send(conversation, text, font);
}

void CHomeClient::SendWaiting() {
    {
        // A window told of a failure may run a loop of its own: the client must stay.
        HandlerScope scope(handlerDepth_);
        queue_.Drain();
    }
    if (handlerDepth_ == 0 && closing_)
        context_.dispatcher.notify(context_.mainWindow, UM_RELEASE_CLIENTS);
}

bool CHomeClient::FitsOneMessage(const Conversation& conversation, const std::string& text,
                                 const CharFormat& font) const {
    // Clients of the home service have kept a message of at most this many bytes: longer text
    // goes in pieces that every one of them shows whole.
    constexpr std::size_t kReceiverMessageBytes = 499;
    if (text.size() > kReceiverMessageBytes)
        return false;
    const std::string line = Trim("IM:" + conversation.contactName + ":" +
                                  FormatFontDescription(font) + ":" + text);
    return EncodedHomeCommandSize(line) <= kHomeMaxCommandBytes;
}

void CHomeClient::SetStatus(MyStatus status) {
    SendLine(std::string("STAT:") + HomeStatusLetter(status));
}

void CHomeClient::RequestMeeting(const std::string& contactName) {
    SendLine("NMEETING:" + contactName);
}

void CHomeClient::OnConnectionLost() {
    if (closing_)
        return;
    context_.dispatcher.notify(context_.mainWindow, UM_HOME_DISCONNECTED,
                               static_cast<WParam>(quietDisconnect_.load()), identity_);
}

void CHomeClient::OnFrame(const std::string& unit) {
    if (unit.empty() || closing_)
        return;
    std::string line = HomeDecode(unit);
    if (line.empty())
        return;
    Fields fields = SplitFields(line, ":");
    if (fields.empty())
        return;
    {
        HandlerScope scope(handlerDepth_);
        Dispatch(fields);
    }
    if (handlerDepth_ == 0 && closing_)
        context_.dispatcher.notify(context_.mainWindow, UM_RELEASE_CLIENTS);
}

void CHomeClient::Dispatch(const Fields& fields) {
    const std::string& name = fields[0];
    if (name == "CONFIG")
        OnConfig(fields);
    else if (name == "BUDDIES")
        OnBuddies(fields);
    else if (name == "UPDATE_BUDDY")
        OnUpdateBuddy(fields);
    else if (name == "BLOCKS")
        OnBlocks(fields);
    else if (name == "ERROR")
        OnError(fields);
    else if (name == "IM_IN")
        OnInstantMessage(fields);
    else if (name == "NMEETING")
        OnMeetingRequest(fields);
    else if (name == "GOMEETING")
        OnMeetingAccepted(fields);
    else if (name == "ADDED")
        OnAdded(fields);
    else if (name == "REMED")
        OnRemoved(fields);
    else if (name == "STARTCHAT")
        OnStartChat(fields);
    // "END" and unknown replies: nothing.
}

void CHomeClient::OnConfig(const Fields& fields) {
    if (fields.size() < 2)
        return;
    std::string text = ReplaceAll(JoinFields(fields, 1, ":"), "*|", "\r\n");
    configReceived_ = true;
    context_.store.ReceiveHomeConfig(text);
}

void CHomeClient::OnBuddies(const Fields& fields) {
    if (fields.size() < 2)
        return;
    // The list may come in several replies: the local layout is read once.
    if (!configReceived_ && !contactFileLoaded_) {
        context_.store.LoadContactFile();
        contactFileLoaded_ = true;
    }
    context_.main.HomeSignedIn();
    if (!Contains(fields[1], "*|"))
        return;
    for (const std::string& entry : SplitFields(fields[1], "*|")) {
        if (!Contains(entry, "~"))
            continue;
        Fields parts = SplitFields(entry, "~");
        if (parts.size() < 3)
            continue;
        context_.store.AddOrUpdateContact(ServiceKind::Home, DecodeHomeStatus(parts[2]), false,
                                          parts[0], parts[1]);
    }
}

void CHomeClient::OnUpdateBuddy(const Fields& fields) {
    if (fields.size() < 4)
        return;
    std::string key = MakeItemKey(ServiceKind::Home, fields[1]);
    ContactRecord* record = context_.store.Find(key);
    if (!record || !record->listed)
        return;
    StatusCode old = record->status;
    StatusCode now = DecodeHomeStatus(fields[3]);
    context_.store.UpdateContact(key, now, record->blocked);
    if (now == StatusCode::Offline && old > StatusCode::Offline)
        context_.feedback.PlaySound(Sound::BuddyOut);
    else if (now > StatusCode::Offline && old == StatusCode::Offline)
        context_.feedback.PlaySound(Sound::BuddyIn);
}

void CHomeClient::OnBlocks(const Fields& fields) {
    if (fields.size() < 2)
        return;
    if (Trim(fields[1]) == "0" || !Contains(fields[1], "*|"))
        return;
    for (const std::string& entry : SplitFields(fields[1], "*|")) {
        if (!Contains(entry, "~"))
            continue;
        Fields parts = SplitFields(entry, "~");
        if (parts.empty())
            continue;
        std::string key = MakeItemKey(ServiceKind::Home, parts[0]);
        if (ContactRecord* record = context_.store.Find(key)) {
            if (record->listed)
                context_.store.SetBlocked(key, true);
            else
                record->blocked = true;
        } else {
            context_.store.AddUnlisted(ServiceKind::Home, StatusCode::Offline, true, parts[0],
                                       "UNKNOWN");
        }
    }
}

void CHomeClient::OnError(const Fields& fields) {
    if (fields.size() < 2)
        return;
    const std::string code = ToUpper(fields[1]);
    struct Known {
        const char* code;
        int slot;
        bool fatal;
    };
    static constexpr Known kKnown[] = {
        {"CV2", 12, false}, {"CV3", 13, true}, {"CV4", 14, true},
        {"CV5", 15, true},  {"CV6", 16, true},
    };
    // The server dropped commands: slower for a while.
    if (code == "CV2")
        pacer_.SlowDown();
    std::string text = "Error " + code; // a code we do not know: at least say which
    for (const Known& known : kKnown) {
        if (code == known.code) {
            text = context_.texts.Text(known.slot);
            if (known.fatal)
                quietDisconnect_ = 1; // the box tells the user; the drop that follows is quiet
        }
    }
    context_.feedback.ShowNotice(
        {ServiceKind::Home, text, MessageKind::Error, context_.texts.Title()});
}

void CHomeClient::OnInstantMessage(const Fields& fields) {
    if (fields.size() < 5)
        return;
    // Older clients send their 8-bit code page.
    const std::string text = TextFromWire(JoinFields(fields, 4, ":"));
    const std::string key = MakeItemKey(ServiceKind::Home, fields[1]);
    ContactRecord* record = context_.store.Find(key);
    if (!record)
        record = &context_.store.AddUnlisted(ServiceKind::Home, StatusCode::Online, false,
                                             fields[1], fields[3]);
    if (record->blocked)
        return;
    IncomingMessage message;
    message.senderKey = key;
    message.senderLabel = fields[1];
    message.text = text;
    message.format = ParseFontDescription(fields[2]);
    message.time = std::time(nullptr);
    Conversation& conversation = context_.conversations.With(
        ServiceKind::Home, key, record->loginName, record->displayName);
    context_.conversations.Deliver(conversation, message);
}

void CHomeClient::OnMeetingRequest(const Fields& fields) {
    if (fields.size() < 2)
        return;
    ContactRecord* record = context_.store.Find(MakeItemKey(ServiceKind::Home, fields[1]));
    if (!record || record->blocked)
        return;
    const std::string requester = fields[1];
    const std::string key = record->key;
    // The question waits for the user without holding the connection: the answer may come
    // after this client or the contact has gone.
    context_.feedback.Ask(requester + " " + context_.texts.Text(107), context_.texts.Text(108),
                          DefaultAnswer::Yes,
                          [this, life = life_.Observe(), requester, key](bool accepted) {
                              if (!accepted || !life.Alive() || closing_)
                                  return;
                              const ContactRecord* again = context_.store.Find(key);
                              if (!again || again->blocked)
                                  return;
                              context_.main.StartMeetingProgram({});
                              SendLine("GOMEETING:" + requester);
                          });
}

void CHomeClient::OnMeetingAccepted(const Fields& fields) {
    if (fields.size() < 3)
        return;
    ContactRecord* record = context_.store.Find(MakeItemKey(ServiceKind::Home, fields[1]));
    if (!record || record->blocked || !IsIpAddress(fields[2]))
        return;
    context_.main.StartMeetingProgram({fields[2]});
}

void CHomeClient::OnAdded(const Fields& fields) {
    if (fields.size() < 3)
        return;
    // A reply without the contact-info field adds the contact with empty info.
    const std::string info = fields.size() > 3 ? fields[3] : std::string();
    context_.store.AddOrUpdateContact(ServiceKind::Home, DecodeHomeStatus(fields[2]), false,
                                      fields[1], info);
}

void CHomeClient::OnRemoved(const Fields& fields) {
    if (fields.size() < 2)
        return;
    context_.store.RemoveItem(MakeItemKey(ServiceKind::Home, fields[1]));
}

void CHomeClient::OnStartChat(const Fields& fields) {
    if (fields.size() < 3)
        return;
    OpenConversation(fields[1], fields[2], true);
}

void CHomeClient::OpenConversationWith(const std::string& name) {
    OpenConversation(name, std::string(), false);
}

void CHomeClient::OpenConversation(const std::string& name, const std::string& info,
                                   bool onlyIfOnline) {
    ContactRecord* record = context_.store.Find(MakeItemKey(ServiceKind::Home, name));
    if (record) {
        if (record->blocked)
            return;
        if (onlyIfOnline && record->status == StatusCode::Offline)
            return;
    } else {
        record =
            &context_.store.AddUnlisted(ServiceKind::Home, StatusCode::Online, false, name, info);
    }
    Conversation& conversation = context_.conversations.With(
        ServiceKind::Home, record->key, record->loginName, record->displayName);
    context_.conversations.ShowWindow(conversation);
}

} // namespace corvid
