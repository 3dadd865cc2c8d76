#include "msn/CMsnSwitchboard.h"

#include "core/ItemKey.h"
#include "core/Text.h"
#include "msn/MsnMime.h"
#include "msn/MsnParticipants.h"
#include "msn/MsnWire.h"
#include "net/DebugLog.h"

#include <algorithm>

namespace corvid {

namespace {

std::string Key(const std::string& address) {
    return MakeItemKey(ServiceKind::Msn, address);
}

} // namespace

// Counts running handlers here and in the owner, so that neither is destroyed under one; an
// ended switchboard asks its owner to release it once the outermost handler has returned.
class CMsnSwitchboard::Scope {
  public:
    explicit Scope(CMsnSwitchboard& board) : board_(board) {
        ++board_.depth_;
        ++board_.context_.handlerDepth;
    }
    ~Scope() {
        --board_.context_.handlerDepth;
        if (--board_.depth_ == 0 && board_.ended_)
            board_.context_.dispatcher.notify(board_.context_.owner, UM_MSN_RELEASE_SWITCHBOARDS,
                                              board_.id_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    CMsnSwitchboard& board_;
};

CMsnSwitchboard::CMsnSwitchboard(const MsnSwitchboardContext& context, std::uint64_t id,
                                 std::string contactAddress, std::string ownAddress,
                                 Invitation invitation)
    : context_(context), id_(id), contactAddress_(std::move(contactAddress)),
      contactKey_(Key(contactAddress_)), ownAddress_(std::move(ownAddress)),
      invitation_(std::move(invitation)), delivery_(context.dispatcher, context.opener),
      connection_(context.connections(MsnConnectionKind::Switchboard, *this)) {}

CMsnSwitchboard::~CMsnSwitchboard() {
    closing_ = true;
    if (channel_ != 0)
        context_.dispatcher.closeChannel(channel_);
    connection_->Close();
    if (worker_.joinable())
        worker_.join();
}

void CMsnSwitchboard::Start() {
    if (worker_.joinable() || ended_)
        return;
    channel_ = context_.dispatcher.openChannel();
    worker_ = std::thread([this] { Connect(); });
}

// Set-up thread: the blocking connect, then the first command on the user-interface thread.
void CMsnSwitchboard::Connect() {
    const bool connected = connection_->Open(invitation_.host, invitation_.port, &closing_);
    const std::string failure = connected ? std::string() : connection_->FailureReason();
    context_.dispatcher.call(channel_,
                             [this, connected, failure] { OnConnected(connected, failure); });
}

void CMsnSwitchboard::OnConnected(bool connected, const std::string& failure) {
    if (closing_)
        return;
    Scope scope(*this);
    if (!connected) {
        const std::string text = "Could not reach the MSN conversation server " +
                                 WithoutControls(invitation_.host) + ": " +
                                 (failure.empty() ? "the connection failed" : failure);
        DebugLog(text + "\n");
        context_.feedback.ShowMessage(text, "MSN", MessageKind::Error);
        End(true);
        return;
    }
    transactionId_ = 1;
    if (invitation_.incoming)
        Send("ANS " + TransactionId() + " " + ownAddress_ + " " + invitation_.cookie + " " +
             invitation_.conversationId);
    else
        Send("USR " + TransactionId() + " " + ownAddress_ + " " + invitation_.cookie);
}

bool CMsnSwitchboard::Send(const std::string& line) {
    const std::optional<std::string> bytes = MsnCommandLine(line);
    return bytes && SendBytes(*bytes);
}

bool CMsnSwitchboard::SendBytes(const std::string& bytes) {
    if (closing_ || ended_ || !connection_->Send(bytes))
        return false;
    ++transactionId_;
    return true;
}

bool CMsnSwitchboard::FitsOneMessage(const std::string& text, const CharFormat& font) {
    return MsnTextPayload(Trim(text), font).size() <= kMsnMaxMsgPayload;
}

bool CMsnSwitchboard::SendText(const std::string& text, const CharFormat& font) {
    const std::string trimmed = Trim(text);
    if (trimmed.empty() || !FitsOneMessage(trimmed, font))
        return false;
    return SendBytes(MsnMsgCommand(TransactionId(), 'N', MsnTextPayload(trimmed, font)));
}

bool CMsnSwitchboard::SendTypingNotice() {
    const std::string command = MsnMsgCommand(TransactionId(), 'U', MsnTypingPayload(ownAddress_));
    return command.size() <= kMsnMaxTypingCommand && SendBytes(command);
}

void CMsnSwitchboard::Leave() {
    if (ended_)
        return;
    Send("OUT");
    End(false);
}

void CMsnSwitchboard::Close() {
    End(false);
}

void CMsnSwitchboard::ConnectionLost() {
    End(true);
}

void CMsnSwitchboard::End(bool tellWindow) {
    if (ended_)
        return;
    ended_ = true;
    closing_ = true;
    connection_->Close();
    ContactRecord* record = context_.store.Find(contactKey_);
    if (record && record->switchboard == this) {
        record->switchboard = nullptr;
        if (tellWindow && record->conversation != 0)
            context_.dispatcher.notify(record->conversation, UM_SWITCHBOARD_CLOSED);
    }
    // Outside a handler now; inside one, the scope asks when it ends.
    if (depth_ == 0)
        context_.dispatcher.notify(context_.owner, UM_MSN_RELEASE_SWITCHBOARDS, id_);
}

void CMsnSwitchboard::OnConnectionLost() {
    // Reader thread: only a notice, the user-interface thread may be waiting for this one.
    if (!closing_)
        context_.dispatcher.notify(context_.owner, UM_MSN_SWITCHBOARD_LOST, id_);
}

void CMsnSwitchboard::OnCommand(const std::string& line) {
    if (closing_)
        return;
    const std::vector<std::string> fields = SplitMsnFields(line);
    if (fields.empty())
        return;
    Scope scope(*this);
    const std::string& command = fields[0];
    if (command == "911") {
        End(true);
    } else if (command == "USR") {
        // Signed in to an outgoing conversation: the contact is invited once.
        if (!invitation_.incoming && !called_) {
            called_ = true;
            Send("CAL " + TransactionId() + " " + contactAddress_);
        }
    } else if (command == "CAL") {
        if (fields.size() >= 4 && fields[2] == "RINGING")
            invitation_.conversationId = fields[3];
    } else if (command == "JOI") {
        if (fields.size() >= 2)
            Joined(fields[1], fields.size() >= 3 ? fields[2] : std::string());
    } else if (command == "IRO") {
        if (fields.size() >= 5)
            Joined(fields[4], fields.size() >= 6 ? fields[5] : std::string());
    } else if (command == "BYE") {
        if (fields.size() >= 2)
            Left(fields[1]);
    }
    // "ANS" and everything else: nothing to do.
}

void CMsnSwitchboard::Joined(const std::string& rawAddress, const std::string& rawName) {
    const std::string address = NormalizeMsnAddress(rawAddress);
    if (address.empty() || address == ownAddress_)
        return;
    const std::string name = MsnShownName(rawName, address);
    names_[address] = name;
    if (std::find(participants_.begin(), participants_.end(), address) == participants_.end()) {
        if (address == contactAddress_)
            participants_.insert(participants_.begin(), address);
        else
            participants_.push_back(address);
    }
    // Whoever takes part gets a record, so that what they say can be shown.
    if (!context_.store.Find(Key(address)))
        context_.store.AddUnlisted(ServiceKind::Msn, StatusCode::Online, false, name, address);
    if (address == contactAddress_ && !OpenConversation())
        OpenWindow();
    else
        SendParticipants();
}

void CMsnSwitchboard::Left(const std::string& rawAddress) {
    const std::string address = NormalizeMsnAddress(rawAddress);
    std::erase(participants_, address);
    if (address != contactAddress_) {
        SendParticipants();
        return;
    }
    if (!participants_.empty()) {
        PassTo(participants_.front());
        return;
    }
    // Alone: the contact is asked back while its window is open, else the conversation ends.
    if (OpenConversation())
        Send("CAL " + TransactionId() + " " + address);
    else
        End(false);
}

void CMsnSwitchboard::PassTo(const std::string& address) {
    const std::string key = Key(address);
    ContactRecord* next = context_.store.Find(key);
    ContactRecord* previous = context_.store.Find(contactKey_);
    // A person with a conversation window of their own keeps it; this one stays as it is.
    if (next && next != previous && next->conversation == 0 &&
        (next->switchboard == nullptr || next->switchboard == this)) {
        if (previous) {
            next->conversation = previous->conversation;
            next->conversationReady = previous->conversationReady;
            previous->conversation = 0;
            previous->conversationReady = false;
            if (previous->switchboard == this)
                previous->switchboard = nullptr;
        }
        next->switchboard = this;
        contactKey_ = key;
        contactAddress_ = address;
    }
    SendParticipants();
}

ContactRecord* CMsnSwitchboard::OpenConversation() {
    ContactRecord* record = context_.store.Find(contactKey_);
    if (!record || !record->conversationReady || !context_.dispatcher.alive(record->conversation))
        return nullptr;
    return record;
}

bool CMsnSwitchboard::OpenWindow() {
    ContactRecord* record = context_.store.Find(contactKey_);
    if (!record)
        return false;
    record->switchboard = this;
    if (!delivery_.EnsureConversation(*record))
        return false;
    SendParticipants();
    return OpenConversation() != nullptr;
}

std::string CMsnSwitchboard::NameOf(const std::string& address) const {
    if (const ContactRecord* record = context_.store.Find(Key(address)))
        if (!record->displayName.empty())
            return record->displayName;
    auto it = names_.find(address);
    return it == names_.end() ? address : it->second;
}

std::string CMsnSwitchboard::ParticipantsText() const {
    std::string text = context_.texts.Text(98) + ": ";
    const std::vector<std::string> people =
        participants_.empty() ? std::vector<std::string>{contactAddress_} : participants_;
    for (std::size_t i = 0; i < people.size(); ++i) {
        if (i > 0)
            text += ',';
        text += NameOf(people[i]) + " <" + people[i] + ">";
    }
    return text;
}

void CMsnSwitchboard::SendParticipants() {
    const ContactRecord* record = OpenConversation();
    if (!record)
        return;
    const MsnParticipants participants{contactKey_, record->displayName, contactAddress_,
                                       ParticipantsText()};
    context_.dispatcher.send(record->conversation, UM_PARTICIPANTS,
                             reinterpret_cast<WParam>(&participants));
}

void CMsnSwitchboard::OnMessage(const std::string& unit) {
    if (closing_)
        return;
    MsnMessageUnit message;
    if (!SplitMsnMessage(unit, message))
        return;
    Scope scope(*this);
    const MsnMime mime = ParseMsnMime(message.payload);
    if (mime.contentType == "text/x-msmsgscontrol") {
        if (mime.Header("typinguser"))
            Typing(message);
    } else if (mime.contentType == "text/plain") {
        Text(message, mime);
    }
}

ContactRecord* CMsnSwitchboard::Sender(const MsnMessageUnit& message) {
    ContactRecord* sender = context_.store.Find(Key(message.sender));
    if (!sender && std::find(participants_.begin(), participants_.end(), message.sender) !=
                       participants_.end())
        sender = &context_.store.AddUnlisted(ServiceKind::Msn, StatusCode::Online, false,
                                             MsnShownName(message.displayName, message.sender),
                                             message.sender);
    return sender && !sender->blocked ? sender : nullptr;
}

void CMsnSwitchboard::Typing(const MsnMessageUnit& message) {
    const ContactRecord* sender = Sender(message);
    ContactRecord* record = OpenConversation();
    if (!sender || !record)
        return;
    record->senderLabel =
        message.displayName.empty() ? sender->displayName.str() : message.displayName;
    context_.dispatcher.send(record->conversation, UM_TYPING);
}

void CMsnSwitchboard::Text(const MsnMessageUnit& message, const MsnMime& mime) {
    const ContactRecord* sender = Sender(message);
    if (!sender)
        return;
    const std::string label =
        message.displayName.empty() ? sender->displayName.str() : message.displayName;
    // Text that names no font: Times New Roman, plain, black, in the user's own size.
    CharFormat format;
    format.height = context_.main.ChatFont().height;
    if (const std::string* value = mime.Header("x-mms-im-format"))
        format = ParseMsnImFormat(*value, format);
    const std::string text = CleanMessageText(mime.body);
    // Everything said in this conversation goes to its window.
    if (!OpenConversation() && !OpenWindow())
        return;
    if (ContactRecord* record = context_.store.Find(contactKey_))
        delivery_.Deliver(*record, label, text, format);
}

} // namespace corvid
