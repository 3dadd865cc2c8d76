// One MSN conversation on a switchboard server: set-up (USR then CAL, or ANS), the people who
// take part, text messages and typing notices both ways, and the end of the connection. Owned
// by the MSN client and linked from the main contact's record; lives on the user-interface
// thread, its connect on a worker thread of its own.
#pragma once

#include "contacts/CContactStore.h"
#include "core/CTextTable.h"
#include "core/ConversationOpener.h"
#include "core/Dispatcher.h"
#include "core/MessageDelivery.h"
#include "core/UserFeedback.h"
#include "msn/MsnConnection.h"
#include "msn/MsnMainWindow.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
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
    ConversationOpener& opener;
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

    CMsnSwitchboard(const MsnSwitchboardContext& context, std::uint64_t id,
                    std::string contactAddress, std::string ownAddress, Invitation invitation);
    ~CMsnSwitchboard() override;
    CMsnSwitchboard(const CMsnSwitchboard&) = delete;
    CMsnSwitchboard& operator=(const CMsnSwitchboard&) = delete;

    // Starts the set-up thread: connect, then "USR" or "ANS" on the user-interface thread.
    void Start();

    // For the conversation window (through the record's switchboard link):
    // One text message in the font; false when it did not go out (nothing for an empty text,
    // a text that does not fit one message, a conversation that has ended).
    bool SendText(const std::string& text, const CharFormat& font);
    // Whether the text (trimmed) makes one message: its payload, headers and format line
    // included, within what the switchboard takes.
    static bool FitsOneMessage(const std::string& text, const CharFormat& font);
    // A typing notice (the window sends one at most every 5 seconds while the user types).
    bool SendTypingNotice();
    // The window closes: "OUT", the connection ends, the record's link is cleared and the
    // switchboard is released by its owner soon after. Nothing is sent afterwards.
    void Leave();

    // For the owner:
    // Ends without a word, without telling the window (sign-off).
    void Close();
    // UM_MSN_SWITCHBOARD_LOST arrived: the window is told with UM_SWITCHBOARD_CLOSED.
    void ConnectionLost();
    bool Ended() const { return ended_; }
    bool InHandler() const { return depth_ > 0; }

    std::uint64_t Id() const { return id_; }
    const std::string& ContactKey() const { return contactKey_; }
    const std::string& ContactAddress() const { return contactAddress_; }
    bool Incoming() const { return invitation_.incoming; }
    const std::string& ConversationId() const { return invitation_.conversationId; }
    // Lower-case addresses, the main contact first while it takes part.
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
    void End(bool tellWindow);
    void Joined(const std::string& address, const std::string& rawName);
    void Left(const std::string& address);
    void PassTo(const std::string& address);
    bool OpenWindow();
    // The main contact's record when its conversation window is open and alive.
    ContactRecord* OpenConversation();
    void SendParticipants();
    void Typing(const MsnMessageUnit& message);
    void Text(const MsnMessageUnit& message, const MsnMime& mime);
    ContactRecord* Sender(const MsnMessageUnit& message);
    std::string NameOf(const std::string& address) const;

    MsnSwitchboardContext context_;
    const std::uint64_t id_;
    std::string contactAddress_;
    std::string contactKey_;
    const std::string ownAddress_;
    Invitation invitation_;
    std::uint32_t transactionId_ = 1;
    bool called_ = false;
    std::vector<std::string> participants_;
    std::map<std::string, std::string> names_; // address -> name from JOI or IRO
    std::atomic<bool> closing_{false};
    bool ended_ = false;
    int depth_ = 0;
    MessageDelivery delivery_;
    Dispatcher::ChannelId channel_ = 0;
    std::thread worker_;
    std::unique_ptr<MsnConnection> connection_; // last: it goes first
};

} // namespace corvid
