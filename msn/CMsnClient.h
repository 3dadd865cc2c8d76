// The MSN client of one sign-in: the notification-server connection with its sign-in
// (version, client information, transfers, Passport 1.4), the list, presence, mail and
// challenge replies, the commands the user's actions send, and the conversations'
// switchboards. Lives on the user-interface thread: lines from the connection reach it there;
// connecting and the Passport exchange run on worker threads that SignOff ends at once.
#pragma once

#include "contacts/MsnCommands.h"
#include "core/ServiceClient.h"
#include "msn/CMsnContactList.h"
#include "msn/CMsnSwitchboard.h"
#include "msn/MsnClientContext.h"
#include "msn/MsnCommandQueue.h"
#include "msn/MsnKeepAlive.h"
#include "msn/MsnMailbox.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvid {

class CMsnClient : public MsnSocketClient,
                   public MsnCommands,
                   public ServiceClient,
                   public EventTarget {
  public:
    static constexpr int kOnlineTimer = 2;
    static constexpr std::chrono::milliseconds kOnlineDelay{3000};
    // The main window's timer the keep-alive of the notification connection runs on.
    static constexpr int kKeepAliveTimer = 8;
    // ... and the one that gives up switchboard requests left unanswered.
    static constexpr int kRequestTimer = 9;

    // User-interface thread (the client registers itself as an event target).
    CMsnClient(const MsnClientContext& context, std::string loginName, std::string password);
    ~CMsnClient() override;
    CMsnClient(const CMsnClient&) = delete;
    CMsnClient& operator=(const CMsnClient&) = delete;

    // ServiceClient
    ServiceKind Kind() const override { return ServiceKind::Msn; }
    // Worker thread: connects to the dispatch server of the text table. A failure (not caused
    // by SignOff) is reported with UM_MSN_DISCONNECTED, 0.
    bool Connect() override;
    // Sends "VER".
    void BeginSignIn() override;
    // Closes every connection and ends the workers (a Passport request at once); no event, no
    // farewell. Conversation windows lose their switchboards without being told.
    void SignOff() override;
    bool SignedOff() const override { return closing_.load(); }
    // The text goes on the conversation's switchboard; while nobody is there it waits, a new
    // switchboard is asked for, and the window hears how it went (Queued).
    SendResult SendInstantMessage(Conversation& conversation, const std::string& text,
                                  const CharFormat& font) override;
    bool FitsOneMessage(const Conversation& conversation, const std::string& text,
                        const CharFormat& font) const override;
    // "CHG" with the status's word once online; before that GoOnline sends the own status.
    void SetStatus(MyStatus status) override;
    bool InHandler() const override { return handlerDepth_ > 0; }
    LParam Identity() const override { return identity_; }

    // MsnCommands (the contact store)
    // The id a command of the contact store is written with; the client writes the id of the
    // moment into each command as it sends it (queued ones included), so that ids go up by
    // one per command sent.
    std::string NextTransactionId() override { return TransactionId(); }
    void SendNow(const std::string& line) override { SendStampedCommand(line); }
    void QueuePending(const std::string& line) override { queue_.QueuePending(line); }
    void QueueWaitingAdd(const std::string& groupLowerName, const std::string& line) override {
        queue_.QueueWaitingAdd(groupLowerName, line);
    }
    void SetFinalCommand(const std::string& line) override { queue_.SetFinal(line); }
    void ExpectMove(const std::string& address) override { contactList_.ExpectMove(address); }
    void Flush() override;
    std::string GroupId(const std::string& groupLowerName) const override {
        return contactList_.GroupId(groupLowerName);
    }

    // One command line: trimmed, CR LF added; false when nothing went out.
    bool SendCommand(const std::string& text);
    // A command written earlier (queued): sent with the current id in its second field.
    bool SendStampedCommand(const std::string& text);
    // Bytes as they stand ("QRY" with its payload).
    bool SendPayloadCommand(const std::string& bytes);
    // The id the next command carries.
    std::string TransactionId() const { return std::to_string(transactionId_); }

    // What the user does (user-interface thread); each returns whether something went out.
    // Timer 2 fired: "CHG" with the own status.
    void GoOnline();
    // Opens the one-to-one conversation with a contact (never a conversation of several
    // people that merely includes them) and its window, and asks for a switchboard
    // ("XFR ... SB") when it has none. Its id; 0 when no switchboard could be asked for.
    ConversationId RequestConversation(const std::string& key);
    // The conversation's window: a typing notice while somebody is there; its end.
    bool SendTypingNotice(ConversationId id);
    void LeaveConversation(ConversationId id);
    // "Go to Hotmail Inbox": "URL ... INBOX"; the page opens when the server answers. False
    // until the mail is ready.
    bool RequestInbox();
    // "Send Email" on an MSN contact: "URL ... COMPOSE address". False until the mail is
    // ready (then "mailto:" is the way).
    bool RequestCompose(const std::string& address);
    // A click on the new-mail popup: the page of the last new e-mail.
    bool OpenNewMailPage();
    // The options dialog's new friendly name ("REA").
    bool Rename(const std::string& friendlyName);

    const std::string& LoginName() const { return loginName_; }
    const std::string& FriendlyName() const { return friendlyName_; }
    bool SignedIn() const { return signedIn_; }
    bool Online() const { return online_; }
    // The Passport exchange of this sign-in has begun (it may still be under way).
    bool PassportStarted() const { return passportStarted_; }
    long long ListVersion() const { return listVersion_; }
    const MsnMailbox& Mailbox() const { return mailbox_; }
    const MsnCommandQueue& Queue() const { return queue_; }
    const CMsnContactList& ContactList() const { return contactList_; }
    // The live switchboards (ended ones wait to be released).
    std::vector<const CMsnSwitchboard*> Switchboards() const;

    // MsnSocketClient
    void OnCommand(const std::string& line) override;
    void OnMessage(const std::string& unit) override;
    void OnConnectionLost() override;
    // EventTarget: the switchboards' events.
    void handleEvent(Event event, WParam wParam, LParam lParam) override;

  private:
    using Fields = std::vector<std::string>;
    class Scope;
    struct PendingConversation {
        std::string transactionId;
        ConversationId conversation = 0;
        std::chrono::steady_clock::time_point asked;
    };

    void Dispatch(const Fields& fields);
    void SendVersion();
    void OnVersion();
    void OnClientVersion();
    void OnTransfer(const Fields& fields);
    void OnTransferConnected(bool connected, const MsnConnection* connection);
    void OnUsr(const Fields& fields);
    void StartPassport(const std::string& challenge);
    void OnPassportDone(const PassportResult& result);
    void OnSyn(const Fields& fields);
    void OnInf(const Fields& fields);
    void On911();
    void OnChallenge(const Fields& fields);
    void OnRename(const Fields& fields);
    void OnUrl(const Fields& fields);
    void OnRing(const Fields& fields);
    void OnSwitchboardAddress(const Fields& fields);
    void OnError(const Fields& fields);
    void StartSwitchboard(Conversation& conversation, std::vector<std::string> invitees,
                          CMsnSwitchboard::Invitation invitation);
    CMsnSwitchboard* BoardOf(const Conversation& conversation) const;
    // A switchboard is there, on its way, or asked for now; false when it cannot be.
    bool EnsureSwitchboard(Conversation& conversation);
    bool OpenPage(const std::optional<MsnInboxPageValues>& values);
    // The session ends with UM_MSN_DISCONNECTED (quiet after a box), once.
    void Lost(WParam quiet);
    // A notice of the MSN service beside the list; it never holds the connection.
    void ShowBox(const std::string& text, const std::string& caption = {});
    // The keep-alive's next check, or none once it has stopped.
    void ScheduleKeepAlive();
    void KeepAliveTick();
    // The next check of the switchboard requests, or none while none waits.
    void ScheduleRequestCheck();
    void RequestTick();
    // A switchboard request of the conversation failed: the text that waited for it comes back.
    void GiveUpRequest(ConversationId id, const std::string& reason);
    void StopTimers();
    void StartWorker(std::function<void()> job);
    void JoinWorkers();
    void ReleaseSwitchboards();

    MsnClientContext context_;
    const std::string loginName_;
    const std::string password_;
    std::string friendlyName_;
    std::uint32_t transactionId_ = 0;
    long long listVersion_ = 0;
    bool synchronised_ = false;
    bool signedIn_ = false;
    bool online_ = false;
    bool passportStarted_ = false;
    int transfers_ = 0;
    std::atomic<bool> closing_{false};
    std::atomic<bool> ended_{false};
    int handlerDepth_ = 0;
    const LParam identity_;
    TargetId target_ = 0;
    MsnCommandQueue queue_;
    CMsnContactList contactList_;
    MsnMailbox mailbox_;
    MsnKeepAlive keepAlive_;
    std::deque<PendingConversation> pendingConversations_; // oldest first
    bool requestTimerRunning_ = false;
    std::vector<std::unique_ptr<CMsnSwitchboard>> switchboards_;
    std::shared_ptr<CFetchCancel> cancel_;
    Dispatcher::ChannelId channel_ = 0;
    std::vector<std::thread> workers_;
    std::vector<std::unique_ptr<MsnConnection>> oldConnections_;
    std::unique_ptr<MsnConnection> connection_; // last: it goes first
};

} // namespace corvid
