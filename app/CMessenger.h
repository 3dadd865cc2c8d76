// The main window's decisions, without a window: sign-in order, the service clients, the
// contact store, the own status and the main window's events. The Qt main window (and the
// headless tests) supply the views and forward user actions.
#pragma once

#include "aim/AimChatWindows.h"
#include "aim/AimMainWindow.h"
#include "aim/AimSettings.h"
#include "contacts/CContactOperations.h"
#include "contacts/CContactStore.h"
#include "contacts/CSettingsStore.h"
#include "contacts/ServiceLinks.h"
#include "contacts/StoreHost.h"
#include "core/CTextTable.h"
#include "core/CConversations.h"
#include "core/ConnectionState.h"
#include "core/CommandLine.h"
#include "core/SendOutcome.h"
#include "core/Dispatcher.h"
#include "core/MainView.h"
#include "core/ProcessLauncher.h"
#include "core/ServiceClient.h"
#include "core/Status.h"
#include "core/Timers.h"
#include "core/UserFeedback.h"
#include "home/HomeMainWindow.h"
#include "msn/MsnMainWindow.h"
#include "msn/MsnSettings.h"

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace corvid {

class CAimClient;
class CHomeClient;
class CMsnClient;

struct MessengerContext {
    Dispatcher& dispatcher;
    Timers& timers;
    MainView& view;
    ConversationWindows& conversations;
    UserFeedback& feedback;
    ProcessLauncher& launcher;
    std::filesystem::path assetRoot;  // images/, sounds/, terms/, addins/
    std::filesystem::path dataFolder; // the "data" folder of the contact files
    // The remembered credentials, read again whenever a session ends; empty: kept as they are.
    std::function<SavedCredentials()> rememberedCredentials = {};
    // AIM chat room windows; none: rooms cannot be joined.
    AimChatWindows* chatWindows = nullptr;
    // Servers given for this run (command line, environment): they beat the saved settings.
    ServerOverrides runServers = {};
};

class CMessenger : public EventTarget,
                   public HomeMainWindow,
                   public AimMainWindow,
                   public MsnMainWindow,
                   public StoreHost {
  public:
    static constexpr int kMsnOnlineTimer = 2;
    static constexpr std::chrono::milliseconds kMsnOnlineDelay{3000};
    static constexpr int kAimSignOnTimer = 3;
    static constexpr std::chrono::milliseconds kAimSignOnDelay{5000};
    // The next try of a lost service: one timer per service.
    static constexpr int kHomeReconnectTimer = 11;
    static constexpr int kMsnReconnectTimer = 12;
    static constexpr int kAimReconnectTimer = 13;

    CMessenger(const MessengerContext& context, CTextTable texts);
    ~CMessenger() override;
    CMessenger(const CMessenger&) = delete;
    CMessenger& operator=(const CMessenger&) = delete;

    // Everything below runs on the user-interface thread.
    // The six sign-in names and passwords; a service with an empty name is not signed in.
    void SetCredentials(SavedCredentials credentials) { credentials_ = std::move(credentials); }
    const SavedCredentials& Credentials() const { return credentials_; }
    void SetHomeCredentials(std::string user, std::string password) {
        credentials_.homeUser = std::move(user);
        credentials_.homePassword = std::move(password);
    }
    // Sounds follow these switches; the chat font is what the user's messages carry.
    void SetSettings(const corvid::Settings& settings) { settings_ = settings; }
    const corvid::Settings& Settings() const { return settings_; }
    // The server each sign-in connects to: this run's, else the saved setting, else the text
    // table's as the messenger was made (BuiltInServer).
    ServerAddress SignInServer(ServiceKind kind) const;
    ServerAddress BuiltInServer(ServiceKind kind) const;
    // Certificate authorities trusted beside the system's for TLS: CORVID_CA_FILE, else the
    // saved "msncafile"; empty: none.
    std::string ExtraCaFile() const;
    const ServerOverrides& RunServers() const { return context_.runServers; }
    // The AIM and MSN clients' values from the settings (and the environment, which wins).
    AimSettings MakeAimSettings() const;
    MsnSettings MakeMsnSettings() const;
    // A name handed over on the command line or by a second start: its conversation opens
    // once signed in (at once when signed in already).
    void HandOver(const std::string& name);
    const std::string& PendingConversation() const { return pendingConversation_; }

    // Shows "signing in" and signs in on a worker thread: home first, then MSN, then AIM.
    // While signed in, signs in only the services that are signed out (or were refused),
    // leaving the others as they are.
    void StartSignIn();
    // "Sign Out" and "Cancel SignIn": every service signed out, the signed-out view. Returns
    // at once, also while a connect is under way.
    void SignOut();
    ConnectionState StateOf(ServiceKind kind) const;
    // Signed in, with a service that has a name to sign in with and is not signed in.
    bool AnyServiceDown() const;
    // The system says the network is back: every service that waits to try again tries now.
    void NetworkBack();
    // "Exit": every row removed, every connection closed; nothing more is sent.
    void Exit();
    void SetMyStatus(MyStatus status);
    // The conversation window's send: the trimmed text goes out in as many messages as it
    // needs; what did not go out is returned with the reason. Pieces that wait for the
    // conversation's people are told to the window later (UM_SEND_RESULT).
    SendOutcome SendInstantMessage(ConversationId id, const std::string& text);
    // The conversation window's typing notice (MSN); false when none went out.
    bool SendTypingNotice(ConversationId id);
    // The contact's conversation and its window (double-click, the contact menu); MSN asks
    // for a switchboard. Returns the conversation, 0 when none could be opened.
    ConversationId OpenConversationWith(const std::string& key);
    // The conversation's window has closed: the conversation ends (MSN leaves its switchboard).
    void ConversationWindowClosed(ConversationId id);
    CConversations& Conversations() { return conversations_; }
    void RequestMeeting(const std::string& key);

    UiState State() const { return state_; }
    CContactStore& Store() { return store_; }
    CContactOperations& Operations() { return operations_; }
    const CTextTable& Texts() const { return texts_; }
    CHomeClient* HomeClient() const { return homeClient_.get(); }
    CAimClient* AimClient() const { return aimClient_.get(); }
    CMsnClient* MsnClient() const { return msnClient_.get(); }
    // The sign-in went through ("Go to Hotmail Inbox", the MSN choice of Add Contact).
    bool MsnSignedIn() const { return msnSignedIn_; }
    const std::string& MsnFriendlyName() const { return msnFriendlyName_; }
    // MSN conversations open when a switchboard answers; false when none could be asked.
    bool RequestMsnConversation(const std::string& key);
    // SIGN_ON came (the Add Contact dialog offers AOL); NICK came ("Join Aim Chatroom").
    bool AimSignedOn() const { return aimSignedOn_; }
    bool AimChatAvailable() const { return !aimDisplayName_.empty(); }
    // The user's own name in a service's conversations.
    std::string OwnName(ServiceKind service) const;
    // The signed-in client of a service, nullptr when there is none.
    ServiceClient* Service(ServiceKind kind) const;
    TargetId Target() const { return target_; }
    // Counts sessions: an operation that ran a nested event loop (a dialog the user opened)
    // compares it with the value it started with, so that nothing is done for a session that
    // has ended.
    unsigned Session() const { return session_; }

    // EventTarget
    void handleEvent(Event event, WParam wParam, LParam lParam) override;
    // HomeMainWindow
    void HomeSignedIn() override;
    // MsnMainWindow too
    void ShowSignedInView() override;
    bool StartMeetingProgram(const std::vector<std::string>& arguments) override;
    // AimMainWindow
    MyStatus OwnStatus() const override { return myStatus_; }
    std::string AimAwayMessage() const override { return settings_.aimAway; }
    CharFormat ChatFont() const override { return settings_.chatFont; }
    void SetAimSignedOn() override;
    void SetAimDisplayName(const std::string& displayName) override;
    void StartAimSignOnTimer() override;
    // MsnMainWindow (OwnStatus, ChatFont and ShowSignedInView serve it too)
    void SetMsnSignedIn(bool signedIn) override;
    void SetMsnFriendlyName(const std::string& name) override;
    void StartMsnOnlineTimer() override;
    void ShowNewMail(const std::string& sender, const std::string& subject) override;
    void OpenInboxPage(const std::filesystem::path& page) override;
    void ShowMaintenanceNotice(const std::string& text) override;
    // StoreHost
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageKind kind) override;
    void TellConversation(const ContactRecord& record) override;
    void CloseConversation(const ContactRecord& record) override;
    void ContactListed(const ContactRecord& record) override;
    void ContactUnlisted(const ContactRecord& record) override;
    void ContactOnline(const ContactRecord& record) override;
    void ContactOffline(const ContactRecord& record) override;
    void BlockChanged(const ContactRecord& record) override;
    // Message boxes as they are; sounds only when their setting is on.
    UserFeedback& Feedback() { return gatedFeedback_; }

  private:
    class GatedFeedback : public UserFeedback {
      public:
        GatedFeedback(UserFeedback& real, const corvid::Settings& settings)
            : real_(real), settings_(settings) {}
        void ShowMessage(const std::string& text, const std::string& caption,
                         MessageKind kind) override {
            real_.ShowMessage(text, caption, kind);
        }
        bool AskYesNo(const std::string& text, const std::string& caption,
                      DefaultAnswer preferred = DefaultAnswer::Yes) override {
            return real_.AskYesNo(text, caption, preferred);
        }
        void ShowNotice(const Notice& notice) override { real_.ShowNotice(notice); }
        void Ask(const std::string& text, const std::string& caption, DefaultAnswer preferred,
                 std::function<void(bool)> answer) override {
            real_.Ask(text, caption, preferred, std::move(answer));
        }
        void PlaySound(Sound sound) override;

      private:
        UserFeedback& real_;
        const corvid::Settings& settings_;
    };
    using Client = std::shared_ptr<ServiceClient>;

    // A connect on a worker thread of its own, one service after the other.
    struct Worker {
        std::thread thread;
        Dispatcher::ChannelId channel = 0;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Every service's client that has a name to sign in with.
    void CreateClients();
    // The client of a service with the credentials, nullptr when its name is empty.
    Client MakeClient(ServiceKind kind);
    void StartConnecting(std::vector<Client> clients);
    void SignIn(Dispatcher::ChannelId channel, std::vector<Client> clients,
                std::shared_ptr<std::atomic<bool>> done);
    void SignOutAll();
    // The service's client goes (signed off, released later), with what belongs to it.
    void DropClient(ServiceKind kind);
    void Retire(Client client);
    void ReleaseRetiredClients();
    void CancelSignIn();
    void JoinFinishedWorkers();
    void EndSession();
    // A service lost (or never connected). Only that service's client goes; a loss that was
    // not a refusal of a service that had signed in is tried again by itself, keeping its
    // contacts (shown offline) and its conversations with their waiting text. `problem`: why
    // the connect failed, shown after the usual text when not empty.
    void HandleServiceLost(ServiceKind kind, WParam tell, const std::string& problem = {});
    static int ReconnectTimer(ServiceKind kind);
    void ScheduleReconnect(ServiceKind kind);
    void Reconnect(ServiceKind kind);
    // The service signed in: after a loss, its status, conversations and waiting text again.
    void ServiceOnline(ServiceKind kind);
    // ... then its status and waiting text, unless the client is no longer the one that was.
    void ServiceBack(ServiceKind kind, LParam identity);
    void SendWaitingText(ServiceKind kind);
    void SetState(ServiceKind kind, ConnectionState state);
    bool AnyServiceLeft() const;
    std::string ServerDownText(ServiceKind kind) const;
    // Without a home service the list never comes from it: the first other service to sign
    // in shows the signed-in view, and the last one lost shows the signed-out view.
    void ShowSignedInWithoutHome();
    // The service went: its conversations stay open, marked so. What waited to be sent goes
    // back to the user unless the service is tried again.
    void KeepConversationsOf(ServiceKind kind, bool giveBackWaiting);
    void OpenPendingConversation();
    void ShowOwnStatus();
    std::vector<Client> Clients() const;

    MessengerContext context_;
    CTextTable texts_;
    // Before the clients, which tell conversations about their ends when they go.
    CConversations conversations_;
    ServerOverrides builtInServers_; // the text table's servers before any sign-in set them
    ServiceLinks links_;
    CContactStore store_;
    CContactOperations operations_{store_};
    TargetId target_ = 0;
    SavedCredentials credentials_;
    corvid::Settings settings_;
    GatedFeedback gatedFeedback_{context_.feedback, settings_};
    std::string pendingConversation_;
    UiState state_ = UiState::SignedOut;
    MyStatus myStatus_ = MyStatus::Online;
    unsigned session_ = 0;
    std::shared_ptr<CHomeClient> homeClient_;
    std::shared_ptr<CAimClient> aimClient_;
    std::shared_ptr<CMsnClient> msnClient_;
    bool msnSignedIn_ = false;
    std::string msnFriendlyName_;
    bool aimSignedOn_ = false;
    std::string aimDisplayName_;
    std::vector<Client> retired_;
    std::vector<Worker> workers_;
    std::array<ConnectionState, 4> states_{}; // by ServiceKind
    std::array<unsigned, 4> attempts_{};       // failed tries since the loss, by ServiceKind
    std::minstd_rand random_{std::random_device{}()};
};

} // namespace corvid
