// The client side of the home protocol: sign-in, replies into the contact store, commands.
#pragma once

#include "contacts/CContactStore.h"
#include "contacts/HomeCommands.h"
#include "core/CConversations.h"
#include "core/CSendQueue.h"
#include "core/CTextTable.h"
#include "core/Dispatcher.h"
#include "core/LifeToken.h"
#include "core/SendPacer.h"
#include "core/ServiceClient.h"
#include "core/Status.h"
#include "core/Timers.h"
#include "core/UserFeedback.h"
#include "home/HomeMainWindow.h"
#include "net/CHomeSocket.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace corvid {

struct HomeClientContext {
    Dispatcher& dispatcher;
    TargetId mainWindow; // receives UM_HOME_DISCONNECTED and UM_RELEASE_CLIENTS
    CContactStore& store;
    const CTextTable& texts;
    UserFeedback& feedback;
    HomeMainWindow& main;
    CConversations& conversations;
    Timers& timers; // the keep-alive and send timers
};

class CHomeClient : public HomeSocketClient, public HomeCommands, public ServiceClient {
  public:
    static constexpr int kKeepAliveTimer = 1;
    static constexpr std::chrono::milliseconds kKeepAlivePeriod{6000};
    static constexpr int kSendTimer = 5;
    // corvid-server takes 50 commands in any second and drops the rest. Every command counts
    // here, keep-alives too; at most 30 in a second leaves room for commands that the network
    // held back and delivers together.
    static constexpr SendPace kSendPace{10, std::chrono::milliseconds(50)};

    // now: the clock of the pace (tests pass their own).
    CHomeClient(const HomeClientContext& context, std::string userName, std::string password,
                SendPacer::Now now = SendPacer::Clock::now);
    ~CHomeClient() override;
    CHomeClient(const CHomeClient&) = delete;
    CHomeClient& operator=(const CHomeClient&) = delete;

    // ServiceClient
    ServiceKind Kind() const override { return ServiceKind::Home; }
    bool Connect() override;
    std::string ConnectProblem() const override;
    // Before Connect: the home server speaks TLS; certificates are checked against the
    // system's authorities and `extraCaFile` (empty: none).
    void UseTls(std::string extraCaFile);
    // Starts the keep-alive timer and sends "LOGIN".
    void BeginSignIn() override;
    void SignOff() override;
    bool SignedOff() const override { return closing_.load(); }
    // A piece goes out now when the pace allows and nothing waits; else it waits in the
    // conversation (Queued) and goes from timer 5, the window hearing when it went.
    SendResult SendInstantMessage(Conversation& conversation, const std::string& text,
                                  const CharFormat& font) override;
    bool FitsOneMessage(const Conversation& conversation, const std::string& text,
                        const CharFormat& font) const override;
    void SetStatus(MyStatus status) override;
    bool InHandler() const override { return handlerDepth_ > 0; }
    LParam Identity() const override { return identity_; }

    // HomeCommands: trims, encodes and sends one command at once, counting it against the pace;
    // an empty line sends the keep-alive and returns false.
    bool SendLine(const std::string& text) override;
    bool SendLongLine(const std::string& text) override;

    void SendLogin();
    // Timer 1: a keep-alive unless a command went out since the last tick.
    void KeepAliveTick();
    void RequestMeeting(const std::string& contactName);
    void OpenConversationWith(const std::string& name);
    const std::string& UserName() const { return userName_; }

    // HomeSocketClient
    void OnFrame(const std::string& unit) override;
    void OnConnectionLost() override;

  private:
    using Fields = std::vector<std::string>;
    bool Send(const std::string& text, std::size_t maxBytes);
    // The same without counting it (the caller took its turn from the pacer).
    bool SendUncounted(const std::string& text, std::size_t maxBytes);
    static std::string InstantMessageLine(const Conversation& conversation, const std::string& text,
                                          const CharFormat& font);
    // Timer 5: the pieces the pace allows now.
    void SendWaiting();
    void Dispatch(const Fields& fields);
    void OnConfig(const Fields& fields);
    void OnBuddies(const Fields& fields);
    void OnUpdateBuddy(const Fields& fields);
    void OnBlocks(const Fields& fields);
    void OnError(const Fields& fields);
    void OnInstantMessage(const Fields& fields);
    void OnMeetingRequest(const Fields& fields);
    void OnMeetingAccepted(const Fields& fields);
    void OnAdded(const Fields& fields);
    void OnRemoved(const Fields& fields);
    void OnStartChat(const Fields& fields);
    void OpenConversation(const std::string& name, const std::string& info, bool onlyIfOnline);

    HomeClientContext context_;
    std::string userName_;
    std::string password_;
    const std::string clientTag_ = "font";
    std::atomic<int> quietDisconnect_{0};
    std::atomic<bool> closing_{false};
    bool configReceived_ = false;
    bool contactFileLoaded_ = false;
    bool lineSent_ = false;
    bool keepAliveRunning_ = false;
    int handlerDepth_ = 0;
    const LParam identity_;
    CHomeSocket connection_;
    bool tls_ = false;
    SendPacer pacer_;
    CSendQueue queue_; // after the pacer and the connection it uses
    LifeToken life_; // last: answers that come later check it
};

} // namespace corvid
