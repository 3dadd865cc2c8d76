// One switchboard connection: the transport of one MSN conversation. Set-up (USR then CAL, or
// ANS), the people who take part, text messages and typing notices both ways, and the end of
// the connection. Owned by the MSN client; it serves the conversation of its id and tells that
// conversation's window what happens. Lives on the user-interface thread, its connect on a
// worker thread of its own.
#pragma once

#include "contacts/CContactStore.h"
#include "core/CConversations.h"
#include "core/CTextTable.h"
#include "core/Dispatcher.h"
#include "core/UserFeedback.h"
#include "msn/MsnConnection.h"
#include "msn/MsnMainWindow.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvid {

struct MsnMessageUnit;
struct MsnMime;

// Events of a switchboard to the MSN client that owns it (wParam: the switchboard's id).
inline constexpr Event UM_MSN_SWITCHBOARD_LOST = static_cast<Event>(0x5F1);
inline constexpr Event UM_MSN_RELEASE_SWITCHBOARDS = static_cast<Event>(0x5F2);

struct MsnSwitchboardContext {
    Dispatcher& dispatcher;
    TargetId owner; // the MSN client
    CContactStore& store;
    const CTextTable& texts;
    UserFeedback& feedback;
    MsnMainWindow& main;
    CConversations& conversations;
    MsnConnectionFactory connections;
    int& handlerDepth; // the owner's count of running handlers
};

class CMsnSwitchboard : public MsnSocketClient {
  public:
    // Where to go and how to get in: the "XFR ... SB" reply or the "RNG" invitation.
    struct Invitation {
        std::string host;
        std::string port;
        std::string cookie;
        std::string conversationId; // from "RNG"
        bool incoming = false;
    };

    // invitees: the people an outgoing switchboard calls once signed in (lower-case addresses).
    CMsnSwitchboard(const MsnSwitchboardContext& context, std::uint64_t id,
                    ConversationId conversation, std::vector<std::string> invitees,
                    std::string ownAddress, Invitation invitation);
    ~CMsnSwitchboard() override;
    CMsnSwitchboard(const CMsnSwitchboard&) = delete;
    CMsnSwitchboard& operator=(const CMsnSwitchboard&) = delete;

    // Starts the set-up thread: connect, then "USR" or "ANS" on the user-interface thread.
    void Start();

    // Signed in and somebody else is there.
    bool Ready() const { return signedIn_ && !participants_.empty() && !ended_; }
    // Ready, and the last text message has been answered ("ACK" or "NAK"): one goes out at a
    // time, as the switchboard takes them.
    bool CanSendNow() const { return Ready() && !unanswered_; }
    // One text message in the font, already shown as sent by the window; false when it did
    // not go out (not free to send, an empty text, a text that does not fit one message).
    bool SendText(const std::string& text, const CharFormat& font);
    // Whether the text (trimmed) makes one message: its payload, headers and format line
    // included, within what the switchboard takes.
    static bool FitsOneMessage(const std::string& text, const CharFormat& font);
    // A typing notice, only while ready (the window sends one at most every 5 seconds).
    bool SendTypingNotice();
    // The conversation ends or moves on: "OUT", the connection ends and the switchboard is
    // released by its owner soon after. Nothing is sent afterwards.
    void Leave();
    // Leaves for another switchboard of the same conversation: the text that waits stays
    // with the conversation, for that one to carry.
    void HandOver();

    // For the owner:
    // Ends without a word (sign-off).
    void Close();
    // UM_MSN_SWITCHBOARD_LOST arrived.
    void ConnectionLost();
    // What waits to go out (the rest of a text too) stays in the conversation, in order; only
    // a message sent and not yet answered is told.
    void LeaveWaitingToConversation();
    bool Ended() const { return ended_; }
    // Its conversation has moved on; it only reads the answer to its last message.
    bool Draining() const { return draining_; }
    bool InHandler() const { return depth_ > 0; }

    std::uint64_t Id() const { return id_; }
    // The conversation this switchboard carries.
    corvid::ConversationId Serves() const { return conversation_; }
    bool SignedInToBoard() const { return signedIn_; }
    // Lower-case addresses, in the order they came.
    const std::vector<std::string>& Participants() const { return participants_; }
    // "To: name <address>,name <address>"
    std::string ParticipantsText() const;

    // MsnSocketClient
    void OnCommand(const std::string& line) override;
    void OnMessage(const std::string& unit) override;
    void OnConnectionLost() override;

  private:
    class Scope;

    void Connect();
    void OnConnected(bool connected, const std::string& failure);
    bool Send(const std::string& line);
    bool SendBytes(const std::string& bytes);
    std::string TransactionId() const { return std::to_string(transactionId_); }
    // failure: what the user is told of text still waiting (empty: the conversation's own).
    void End(const std::string& failure);
    // "OUT" when signed in, then End.
    void Quit(const std::string& failure);
    void SignedIn();
    void Joined(const std::string& address, const std::string& rawName);
    void Left(const std::string& address);
    // The last message is unanswered as the conversation moves on (everyone has left, or
    // another switchboard takes over): the conversation goes on without this one at once,
    // which says goodbye and reads on until that answer has come. takeWaiting: the text that
    // waits goes along (nobody is left to carry it), to be given back then.
    void LetGoAndDrain(bool takeWaiting);
    void Refused(const std::vector<std::string>& fields);
    bool SendPiece(const std::string& text, const CharFormat& font, bool shown);
    void Acknowledged(const std::string& transactionId);
    void NotDelivered(const std::string& transactionId);
    // What the window is owed at the end: pieces that went out, and text that did not or was
    // never confirmed.
    void SettleAtEnd(const std::string& failure);
    // The text that waited for this switchboard, taken: what it took along when it let its
    // conversation go, and what waits in the conversation it serves.
    std::string TakeWaitingText();
    Conversation* Served();
    void Publish();
    void SendWaitingText();
    void Typing(const MsnMessageUnit& message);
    void Text(const MsnMessageUnit& message, const MsnMime& mime);
    ContactRecord* Sender(const MsnMessageUnit& message);
    std::string NameOf(const std::string& address) const;

    MsnSwitchboardContext context_;
    const std::uint64_t id_;
    const corvid::ConversationId conversation_;
    std::vector<std::string> invitees_;
    const std::string ownAddress_;
    Invitation invitation_;
    std::uint32_t transactionId_ = 1;
    bool signedIn_ = false;
    std::vector<std::string> participants_;
    std::map<std::string, std::string> names_;      // address -> name from JOI or IRO
    std::map<std::string, std::string> calls_;      // transaction id of a CAL -> address
    // The text message the switchboard has not answered yet.
    struct Unanswered {
        std::string transactionId;
        std::string text;
        bool shown = false; // the window shows it as sent already
    };
    std::optional<Unanswered> unanswered_;
    // The unanswered message and the waiting text behind it, as the user gets them back.
    static std::string WithWaitingText(const Unanswered& message, const std::string& waiting);
    // Pieces of the waiting text that went out and were acknowledged; the window hears of
    // them together, once the last has.
    std::vector<std::string> delivered_;
    // Draining: the waiting text it took along when it let its conversation go.
    std::vector<std::string> leftover_;
    bool draining_ = false;
    std::atomic<bool> closing_{false};
    bool ended_ = false;
    bool quiet_ = false; // signed off: the window is not told
    // The connection was lost: what waited stays with the conversation for another switchboard
    // (or for the service to come back).
    bool keepWaiting_ = false;
    int depth_ = 0;
    Dispatcher::ChannelId channel_ = 0;
    std::thread worker_;
    std::unique_ptr<MsnConnection> connection_; // last: it goes first
};

} // namespace corvid
