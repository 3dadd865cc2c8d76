#include "msn/CMsnSwitchboard.h"

#include "core/ItemKey.h"
#include "core/SendOutcome.h"
#include "core/Text.h"
#include "msn/MsnMime.h"
#include "msn/MsnWire.h"
#include "net/DebugLog.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <utility>

namespace corvid {

namespace {

std::string Key(const std::string& address) {
    return MakeItemKey(ServiceKind::Msn, address);
}

bool IsErrorCode(const std::string& word) {
    return word.size() == 3 &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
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
                                 corvid::ConversationId conversation,
                                 std::vector<std::string> invitees, std::string ownAddress,
                                 Invitation invitation)
    : context_(context), id_(id), conversation_(conversation), invitees_(std::move(invitees)),
      ownAddress_(std::move(ownAddress)), invitation_(std::move(invitation)),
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
        const std::string reason = "Could not reach the MSN conversation server " +
                                   WithoutControls(invitation_.host) + ": " +
                                   (failure.empty() ? "the connection failed" : failure);
        DebugLog(reason + "\n");
        const Conversation* conversation = Served();
        if (conversation && !conversation->outgoing.empty()) {
            End(reason); // the window tells it, with the text that waited
            return;
        }
        End({});
        context_.feedback.ShowNotice({ServiceKind::Msn, reason, MessageKind::Error, "MSN"});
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
    return SendPiece(text, font, true);
}

bool CMsnSwitchboard::SendPiece(const std::string& text, const CharFormat& font, bool shown) {
    const std::string trimmed = Trim(text);
    if (!CanSendNow() || trimmed.empty() || !FitsOneMessage(trimmed, font))
        return false;
    const std::string id = TransactionId();
    // Acknowledged: the answer says whether it arrived, and lets the next one go.
    if (!SendBytes(MsnMsgCommand(id, 'A', MsnTextPayload(trimmed, font))))
        return false;
    unanswered_ = Unanswered{id, text, shown};
    return true;
}

bool CMsnSwitchboard::SendTypingNotice() {
    if (!Ready())
        return false;
    const std::string command = MsnMsgCommand(TransactionId(), 'U', MsnTypingPayload(ownAddress_));
    return command.size() <= kMsnMaxTypingCommand && SendBytes(command);
}

void CMsnSwitchboard::Leave() {
    Quit({});
}

void CMsnSwitchboard::HandOver() {
    if (ended_ || draining_)
        return;
    if (unanswered_) {
        // Whether it arrived is still to come: it is neither sent again nor given back early.
        LetGoAndDrain(false);
        return;
    }
    if (Conversation* conversation = Served()) {
        conversation->switchboard = 0;
        context_.conversations.Tell(*conversation, UM_SWITCHBOARD_CLOSED);
    }
    Leave();
}

void CMsnSwitchboard::Quit(const std::string& failure) {
    if (ended_)
        return;
    if (signedIn_)
        Send("OUT");
    End(failure);
}

void CMsnSwitchboard::Close() {
    quiet_ = true;
    // Signed off: the messenger sends what waited once MSN is back, or gives it back.
    LeaveWaitingToConversation();
    End({});
}

void CMsnSwitchboard::ConnectionLost() {
    // The client asks another switchboard for what waited, or it waits for the service to come
    // back when that went too.
    LeaveWaitingToConversation();
    End("The message was not sent: the MSN conversation server closed the connection.");
}

void CMsnSwitchboard::LeaveWaitingToConversation() {
    Conversation* conversation = Served();
    if (!conversation)
        return;
    std::vector<std::string> pieces = std::exchange(leftover_, {});
    pieces.insert(pieces.end(), conversation->outgoing.begin(), conversation->outgoing.end());
    conversation->outgoing = std::move(pieces);
    keepWaiting_ = true;
}

Conversation* CMsnSwitchboard::Served() {
    Conversation* conversation = context_.conversations.Find(conversation_);
    return conversation && conversation->switchboard == id_ ? conversation : nullptr;
}

void CMsnSwitchboard::End(const std::string& failure) {
    if (ended_)
        return;
    ended_ = true;
    closing_ = true;
    connection_->Close();
    SettleAtEnd(failure);
    if (Conversation* conversation = Served()) {
        // The conversation goes on without a switchboard: the next text asks for a new one,
        // which calls everyone it was with.
        conversation->switchboard = 0;
        if (!quiet_)
            context_.conversations.Tell(*conversation, UM_SWITCHBOARD_CLOSED);
    }
    // Outside a handler now; inside one, the scope asks when it ends.
    if (depth_ == 0)
        context_.dispatcher.notify(context_.owner, UM_MSN_RELEASE_SWITCHBOARDS, id_);
}

std::string CMsnSwitchboard::TakeWaitingText() {
    std::string text;
    for (const std::string& piece : std::exchange(leftover_, {}))
        text += piece;
    if (Conversation* conversation = Served())
        for (const std::string& piece : std::exchange(conversation->outgoing, {}))
            text += piece;
    return text;
}

std::string CMsnSwitchboard::WithWaitingText(const Unanswered& message,
                                             const std::string& waiting) {
    // Pieces of one text join as they were cut (after a blank, as a rule). A message already
    // shown as sent may have been a text of its own, whole and trimmed: what was typed after
    // it then comes back on a line of its own.
    const bool own = message.shown && !message.text.empty() &&
                     !std::isspace(static_cast<unsigned char>(message.text.back()));
    return message.text + (own && !waiting.empty() ? "\n" : "") + waiting;
}

void CMsnSwitchboard::SettleAtEnd(const std::string& failure) {
    SendOutcome outcome;
    outcome.sent = std::exchange(delivered_, {});
    const std::string waiting = keepWaiting_ ? std::string() : TakeWaitingText();
    outcome.unsent = waiting;
    // Shown as sent at a sign-off: nothing more is known of it, nor told.
    if (unanswered_ && !(quiet_ && unanswered_->shown)) {
        outcome.unsent = WithWaitingText(*unanswered_, waiting);
        outcome.reason = "The conversation ended before the other side confirmed this message:\n" +
                         unanswered_->text;
    }
    unanswered_.reset();
    if (outcome.unsent.empty() && outcome.sent.empty())
        return;
    if (!outcome.unsent.empty()) {
        outcome.failure = SendFailure::Unreachable;
        if (outcome.reason.empty())
            outcome.reason = failure;
    }
    if (Conversation* conversation = context_.conversations.Find(conversation_))
        context_.conversations.Tell(*conversation, UM_SEND_RESULT,
                                    reinterpret_cast<WParam>(&outcome));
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
    if (draining_ && command != "ACK" && command != "NAK")
        return;
    if (command == "USR") {
        if (!invitation_.incoming && fields.size() >= 3 && fields[2] == "OK")
            SignedIn();
    } else if (command == "ANS") {
        if (invitation_.incoming && fields.size() >= 3 && fields[2] == "OK")
            SignedIn();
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
    } else if (command == "ACK") {
        if (fields.size() >= 2)
            Acknowledged(fields[1]);
    } else if (command == "NAK") {
        if (fields.size() >= 2)
            NotDelivered(fields[1]);
    } else if (IsErrorCode(command)) {
        Refused(fields);
    }
}

void CMsnSwitchboard::SignedIn() {
    if (signedIn_)
        return;
    signedIn_ = true;
    // Outgoing: everyone the conversation is with is called, once each.
    for (const std::string& address : invitees_) {
        const std::string id = TransactionId();
        if (Send("CAL " + id + " " + address))
            calls_[id] = address;
    }
    if (!invitation_.incoming && calls_.empty()) {
        End("The message was not sent: nobody could be invited to the conversation.");
        return;
    }
    // Answered calls name their people (IRO) before letting us in: text that waited for them
    // goes now.
    SendWaitingText();
}

void CMsnSwitchboard::Refused(const std::vector<std::string>& fields) {
    const std::string& code = fields[0];
    const std::string id = fields.size() >= 2 ? fields[1] : std::string();
    auto call = calls_.find(id);
    if (call == calls_.end()) {
        // A refusal of the sign-in itself ("911") or of anything but a call: no conversation.
        if (!signedIn_ || code == "911")
            End("The message was not sent: the MSN conversation server refused the "
                "conversation (error " +
                code + ").");
        return;
    }
    const std::string address = call->second;
    calls_.erase(call);
    if (!participants_.empty() || !calls_.empty())
        return; // the others are there or still called
    const std::string reason =
        code == "217" ? "The message was not sent: " + NameOf(address) + " is not online."
                      : "The message was not sent: " + NameOf(address) +
                            " could not be invited to the conversation (error " + code + ").";
    Quit(reason);
}

void CMsnSwitchboard::Acknowledged(const std::string& transactionId) {
    if (!unanswered_ || unanswered_->transactionId != transactionId)
        return;
    if (!unanswered_->shown)
        delivered_.push_back(unanswered_->text);
    unanswered_.reset();
    if (draining_)
        End("The message was not sent: everyone left the conversation.");
    else
        SendWaitingText();
}

void CMsnSwitchboard::NotDelivered(const std::string& transactionId) {
    if (!unanswered_ || unanswered_->transactionId != transactionId)
        return;
    // It did not arrive: neither does the rest of the text it was part of, which comes back
    // with it.
    SendOutcome outcome;
    outcome.sent = std::exchange(delivered_, {});
    outcome.failure = SendFailure::Unreachable;
    outcome.unsent = WithWaitingText(*unanswered_, TakeWaitingText());
    outcome.reason =
        "This message did not reach the other side of the conversation:\n" + unanswered_->text;
    unanswered_.reset();
    if (Conversation* conversation = context_.conversations.Find(conversation_))
        context_.conversations.Tell(*conversation, UM_SEND_RESULT,
                                    reinterpret_cast<WParam>(&outcome));
    if (draining_)
        End({});
}

void CMsnSwitchboard::Joined(const std::string& rawAddress, const std::string& rawName) {
    const std::string address = NormalizeMsnAddress(rawAddress);
    if (address.empty() || address == ownAddress_)
        return;
    const std::string name = MsnShownName(rawName, address);
    names_[address] = name;
    for (auto it = calls_.begin(); it != calls_.end();)
        it = it->second == address ? calls_.erase(it) : std::next(it);
    if (std::find(participants_.begin(), participants_.end(), address) == participants_.end())
        participants_.push_back(address);
    // Whoever takes part gets a record, so that what they say can be shown.
    if (!context_.store.Find(Key(address)))
        context_.store.AddUnlisted(ServiceKind::Msn, StatusCode::Online, false, name, address);
    Publish();
    SendWaitingText();
}

void CMsnSwitchboard::Left(const std::string& rawAddress) {
    const std::string address = NormalizeMsnAddress(rawAddress);
    std::erase(participants_, address);
    if (participants_.empty()) {
        // Alone: the switchboard has served its time. The conversation and its window stay;
        // what is typed next asks for a new switchboard, as the other side would.
        if (unanswered_)
            LetGoAndDrain(true); // its "NAK" comes behind the "BYE"
        else
            Leave();
        return;
    }
    if (Conversation* conversation = Served()) {
        // The conversation passes to someone still in it.
        if (conversation->contactKey == Key(address)) {
            conversation->contactKey = Key(participants_.front());
            conversation->contactName = participants_.front();
            conversation->shownName = NameOf(participants_.front());
        }
    }
    Publish();
}

void CMsnSwitchboard::LetGoAndDrain(bool takeWaiting) {
    draining_ = true;
    if (Conversation* conversation = Served()) {
        if (takeWaiting)
            leftover_ = std::exchange(conversation->outgoing, {});
        conversation->switchboard = 0;
        context_.conversations.Tell(*conversation, UM_SWITCHBOARD_CLOSED);
    }
    Send("OUT");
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
    for (std::size_t i = 0; i < participants_.size(); ++i) {
        if (i > 0)
            text += ',';
        text += NameOf(participants_[i]) + " <" + participants_[i] + ">";
    }
    return text;
}

void CMsnSwitchboard::Publish() {
    Conversation* conversation = Served();
    if (!conversation)
        return;
    conversation->participants.clear();
    for (const std::string& address : participants_)
        conversation->participants.push_back(Key(address));
    conversation->participantsText = ParticipantsText();
    context_.conversations.Tell(*conversation, UM_PARTICIPANTS);
}

void CMsnSwitchboard::SendWaitingText() {
    Conversation* conversation = Served();
    if (!conversation || !CanSendNow())
        return;
    SendOutcome outcome;
    if (conversation->outgoing.empty()) {
        // All of it went out and arrived: the window shows it now.
        if (delivered_.empty())
            return;
        outcome.sent = std::exchange(delivered_, {});
    } else {
        // The next piece; the one after it goes once this one is acknowledged.
        const std::string piece = conversation->outgoing.front();
        conversation->outgoing.erase(conversation->outgoing.begin());
        if (SendPiece(piece, conversation->outgoingFont, false))
            return;
        outcome.sent = std::exchange(delivered_, {});
        outcome.failure = SendFailure::Lost;
        outcome.unsent = piece + TakeWaitingText();
    }
    if (Conversation* again = context_.conversations.Find(conversation_))
        context_.conversations.Tell(*again, UM_SEND_RESULT, reinterpret_cast<WParam>(&outcome));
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
    Conversation* conversation = Served();
    if (!sender || !conversation)
        return;
    const std::string label =
        message.displayName.empty() ? sender->displayName.str() : message.displayName;
    context_.conversations.Tell(*conversation, UM_TYPING, reinterpret_cast<WParam>(&label));
}

void CMsnSwitchboard::Text(const MsnMessageUnit& message, const MsnMime& mime) {
    const ContactRecord* sender = Sender(message);
    Conversation* conversation = Served();
    if (!sender || !conversation)
        return;
    IncomingMessage incoming;
    incoming.senderKey = sender->key;
    incoming.senderLabel =
        message.displayName.empty() ? sender->displayName.str() : message.displayName;
    // Text that names no font: Times New Roman, plain, black, in the user's own size.
    incoming.format.height = context_.main.ChatFont().height;
    if (const std::string* value = mime.Header("x-mms-im-format"))
        incoming.format = ParseMsnImFormat(*value, incoming.format);
    // Older clients send their 8-bit code page, with or without saying which.
    incoming.text = CleanMessageText(TextFromWire(mime.body, mime.charset));
    incoming.time = std::time(nullptr);
    // Everything said in this conversation goes to its window, opened by the first message.
    context_.conversations.Deliver(*conversation, incoming);
}

} // namespace corvid
