// The real AIM client core (client, connection, contact store) on its own user-interface
// thread, with this harness playing the main window: sign-in, timer 3, the loss event,
// releasing retired clients. For end-to-end tests against our TOC test server.
#pragma once

#include "aim/CAimClient.h"
#include "contacts/StoreHost.h"
#include "core/LoopDispatcher.h"
#include "support/FakeAimChatWindows.h"
#include "support/FakeConversations.h"
#include "support/FakeUserFeedback.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvid::test {

class AimTestClient : public AimMainWindow,
                      public EventTarget,
                      public StoreHost {
  public:
    static constexpr int kSignOnTimer = 3;

    // home: the folder of this client's "data" folder. signOnTimer: timer 3's period.
    AimTestClient(const std::string& tocPort, std::filesystem::path home,
                  std::chrono::milliseconds signOnTimer = std::chrono::milliseconds(5000));
    ~AimTestClient() override;
    AimTestClient(const AimTestClient&) = delete;
    AimTestClient& operator=(const AimTestClient&) = delete;

    // Runs work on the client's user-interface thread and waits for it.
    void Run(const std::function<void()>& work);
    template <typename T> T Get(const std::function<T()>& read) {
        T value{};
        Run([&] { value = read(); });
        return value;
    }

    // As the sign-in worker: connects on the calling thread, then greets on the
    // user-interface thread. False when no connection could be made (handled as a loss).
    bool SignIn(const std::string& screenName, const std::string& password);
    // As the messenger does: the conversation with that name (its window opened) and the
    // text sent in it, in the user's font. True when it went out.
    bool SendInConversation(const std::string& name, const std::string& text);
    // Waits until the server's SIGN_ON came.
    bool WaitSignedOn();
    void SignOut();
    // User-interface thread only: the client of the current sign-in, or null; the store.
    CAimClient* Client() const { return client_.get(); }
    CContactStore& Store() { return *store_; }
    CConversations& Conversations() { return *book_; }

    // A copy of the AIM contact's record, if there is one.
    std::optional<ContactRecord> Contact(const std::string& name);
    bool WaitForStatus(const std::string& name, StatusCode status);
    bool WaitForLines(std::size_t count);
    bool WaitForCall(const std::string& chatCall);
    // The main window's status menu: the own status, then the away command.
    void SetStatus(MyStatus status);
    void SetAwayMessage(const std::string& message);
    int Losses();
    int SignOns();
    std::string DisplayName();

    // The settings the next SignIn's client gets (set before it).
    AimSettings settings;
    FakeUserFeedback feedback;
    FakeAimChatWindows chats;
    std::unique_ptr<FakeConversations> conversations;

    // AimMainWindow (user-interface thread)
    MyStatus OwnStatus() const override { return status_; }
    std::string AimAwayMessage() const override { return away_; }
    CharFormat ChatFont() const override { return font_; }
    void SetAimSignedOn() override { ++signOns_; }
    void SetAimDisplayName(const std::string& name) override { displayName_ = name; }
    void StartAimSignOnTimer() override;
    // EventTarget
    void handleEvent(Event event, WParam wParam, LParam lParam) override;
    // StoreHost
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageKind kind) override {
        feedback.ShowMessage(text, caption, kind);
    }
    void CloseConversation(const ContactRecord& record) override;

  private:
    void HandleLoss(WParam quiet);
    void Retire();

    LoopDispatcher loop_;
    std::filesystem::path home_;
    std::chrono::milliseconds signOnTimer_;
    CTextTable texts_;
    ServiceLinks links_;
    std::unique_ptr<CContactStore> store_;
    std::unique_ptr<CConversations> book_;
    TargetId target_ = 0;
    std::shared_ptr<CAimClient> client_;
    std::vector<std::shared_ptr<CAimClient>> retired_;
    // User-interface thread only.
    MyStatus status_ = MyStatus::Online;
    std::string away_;
    CharFormat font_;
    int signOns_ = 0;
    int losses_ = 0;
    std::string displayName_;
};

} // namespace corvid::test
