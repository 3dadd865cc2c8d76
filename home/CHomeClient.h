// The client side of the home protocol: sign-in, replies into the contact store, commands.
#pragma once

#include "contacts/CContactStore.h"
#include "contacts/HomeCommands.h"
#include "core/CTextTable.h"
#include "core/ConversationOpener.h"
#include "core/Dispatcher.h"
#include "core/MessageDelivery.h"
#include "core/Status.h"
#include "core/UserFeedback.h"
#include "home/HomeMainWindow.h"
#include "net/CHomeSocket.h"

#include <atomic>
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
    ConversationOpener& opener;
};

class CHomeClient : public HomeSocketClient, public HomeCommands {
  public:
    CHomeClient(const HomeClientContext& context, std::string userName, std::string password);
    ~CHomeClient() override;
    CHomeClient(const CHomeClient&) = delete;
    CHomeClient& operator=(const CHomeClient&) = delete;

    // Blocking: call from a worker thread, never the user-interface thread.
    bool ConnectToServer();
    void SendLogin();
    // Trims, encodes and sends one command; an empty line sends the keep-alive and returns false.
    bool SendLine(const std::string& text) override;
    // Sets the closing mark first, so that no disconnect event follows; sends nothing.
    void SignOff();

    void SendInstantMessage(const std::string& contactName, const CharFormat& chatFont,
                            const std::string& text);
    void SendStatus(MyStatus status);
    void RequestMeeting(const std::string& contactName);
    void OpenConversationWith(const std::string& name);

    // True while one of this client's handlers runs (it must not be destroyed then).
    bool InHandler() const { return handlerDepth_ > 0; }
    const std::string& UserName() const { return userName_; }
    // Sent with UM_HOME_DISCONNECTED (lParam), so that a loss reported by a client that has
    // been replaced since is recognised as stale.
    LParam Identity() const { return identity_; }

    // HomeSocketClient
    void OnFrame(const std::string& unit) override;
    void OnConnectionLost() override;

  private:
    using Fields = std::vector<std::string>;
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
    int handlerDepth_ = 0;
    const LParam identity_;
    MessageDelivery delivery_;
    CHomeSocket connection_;
};

} // namespace corvid
