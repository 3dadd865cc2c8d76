// The main window's decisions, without a window: sign-in order, the protocol clients, the
// contact store, the own status, the keep-alive timer and the main window's events.
// The Qt main window (and the headless tests) supply the views and forward user actions.
#pragma once

#include "contacts/CContactOperations.h"
#include "contacts/CContactStore.h"
#include "contacts/CSettingsStore.h"
#include "contacts/ServiceLinks.h"
#include "contacts/StoreHost.h"
#include "core/CTextTable.h"
#include "core/ConversationOpener.h"
#include "core/Dispatcher.h"
#include "core/MainView.h"
#include "core/ProcessLauncher.h"
#include "core/Status.h"
#include "core/Timers.h"
#include "core/UserFeedback.h"
#include "home/HomeMainWindow.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvid {

class CHomeClient;

struct MessengerContext {
    Dispatcher& dispatcher;
    Timers& timers;
    MainView& view;
    ConversationWindows& conversations;
    UserFeedback& feedback;
    ProcessLauncher& launcher;
    std::filesystem::path assetRoot;  // images/, sounds/, terms/, addins/
    std::filesystem::path dataFolder; // the "data" folder of the contact files
};

class CMessenger : public EventTarget,
                   public HomeMainWindow,
                   public ConversationOpener,
                   public StoreHost {
  public:
    static constexpr int kKeepAliveTimer = 1;
    static constexpr std::chrono::milliseconds kKeepAlivePeriod{6000};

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
    // A name handed over on the command line: its conversation opens after sign-in.
    void SetPendingConversation(std::string name) { pendingConversation_ = std::move(name); }

    // Shows "signing in" and signs in on a worker thread: home first, then the others.
    void StartSignIn();
    // "Sign Out" and "Cancel SignIn": every service signed out, the signed-out view.
    void SignOut();
    // "Exit": every row removed, every connection closed; nothing more is sent.
    void Exit();
    void SetMyStatus(MyStatus status);
    // The conversation window's send on a contact; false when nothing was sent.
    bool SendInstantMessage(const std::string& key, const std::string& text);
    void RequestMeeting(const std::string& key);

    UiState State() const { return state_; }
    MyStatus OwnStatus() const { return myStatus_; }
    CContactStore& Store() { return store_; }
    CContactOperations& Operations() { return operations_; }
    const CTextTable& Texts() const { return texts_; }
    CHomeClient* HomeClient() const { return homeClient_.get(); }
    TargetId Target() const { return target_; }
    bool HomeConnected() const { return homeConnected_; }

    // EventTarget
    void handleEvent(Event event, WParam wParam, LParam lParam) override;
    // HomeMainWindow
    void ShowSignedInView() override;
    void SetHomeConnected(bool connected) override { homeConnected_ = connected; }
    void MarkLineSent() override { lineSent_ = true; }
    bool StartMeetingProgram(const std::vector<std::string>& arguments) override;
    // ConversationOpener
    void OpenConversation(ContactRecord& record) override;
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
        bool AskYesNo(const std::string& text, const std::string& caption) override {
            return real_.AskYesNo(text, caption);
        }
        void PlaySound(Sound sound) override;

      private:
        UserFeedback& real_;
        const corvid::Settings& settings_;
    };

    void SignIn(Dispatcher::ChannelId channel, SavedCredentials credentials);
    void SignInHome(Dispatcher::ChannelId channel, const SavedCredentials& credentials);
    void SignOutAll();
    void RetireHomeClient();
    void ReleaseRetiredClients();
    void CancelSignIn();
    void HandleHomeDisconnected(WParam tell);
    void KeepAliveTick();
    void ShowOwnStatus();

    MessengerContext context_;
    CTextTable texts_;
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
    std::shared_ptr<CHomeClient> homeClient_;
    std::vector<std::shared_ptr<CHomeClient>> retired_;
    std::atomic<bool> homeConnected_{false};
    std::atomic<bool> lineSent_{false};
    std::thread signInThread_;
    Dispatcher::ChannelId signInChannel_ = 0;
};

} // namespace corvid
