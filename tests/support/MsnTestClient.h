// The real MSN client core (client, switchboards, contact store) on its own user-interface
// thread, with this harness playing the main window: sign-in on a worker, timer 2, the loss
// event, conversation windows, releasing retired clients. Connections and the Passport
// exchange are real unless the options hand in fakes.
#pragma once

#include "contacts/StoreHost.h"
#include "core/LoopDispatcher.h"
#include "msn/CMsnClient.h"
#include "support/FakeConversations.h"
#include "support/FakeMsnMainWindow.h"
#include "support/FakeUserFeedback.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvid::test {

// Message boxes that can run something while they are up, as a nested loop lets the user
// do (sign out, close a window).
class MsnHookedFeedback : public FakeUserFeedback {
  public:
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageKind kind) override;
    void WhileShown(std::function<void()> hook);

  private:
    std::mutex hookMutex_;
    std::function<void()> whileShown_;
};

class MsnTestClient : public EventTarget, public StoreHost {
  public:
    struct Options {
        std::string dispatchPort; // on 127.0.0.1
        std::filesystem::path home;
        MsnSettings settings;
        MsnConnectionFactory connections = {}; // empty: real sockets
        MsnPassportService passport = {};      // empty: the real HTTPS exchange
        std::chrono::milliseconds onlineDelay{CMsnClient::kOnlineDelay};
    };

    explicit MsnTestClient(Options options);
    ~MsnTestClient() override;
    MsnTestClient(const MsnTestClient&) = delete;
    MsnTestClient& operator=(const MsnTestClient&) = delete;

    // Runs work on the client's user-interface thread and waits for it.
    void Run(const std::function<void()>& work);
    template <typename T> T Get(const std::function<T()>& read) {
        T value{};
        Run([&] { value = read(); });
        return value;
    }

    // As the sign-in worker: connects on the calling thread, then "VER" on the user-interface
    // thread. False when no connection could be made (the client reports the loss).
    bool SignIn(const std::string& login, const std::string& password);
    // Waits until the server's "USR ... OK" came, and until the client is online (timer 2).
    bool WaitSignedIn();
    bool WaitOnline();
    // Sign Out: the client is retired and MSN's records go. Returns when that is done.
    void SignOut();
    // User-interface thread only: the client of the current sign-in, or null; the store.
    CMsnClient* Client() const { return client_.get(); }
    CContactStore& Store() { return *store_; }
    const CTextTable& Texts() const { return texts_; }

    // A copy of the MSN contact's record, if there is one.
    std::optional<ContactRecord> Contact(const std::string& address);
    bool WaitForStatus(const std::string& address, StatusCode status);
    bool WaitForContact(const std::string& address,
                        const std::function<bool(const ContactRecord&)>& holds);
    bool WaitForLines(std::size_t count);
    // The main window's status menu: the own status, then "CHG" when online.
    void SetStatus(MyStatus status);
    // Opens a conversation as a double click does.
    bool OpenConversation(const std::string& address);
    // Sends as the conversation window does, in the conversation with that contact (opened
    // when there is none); false when it was refused. Text that waits for the others to join
    // counts as taken: what became of it is in conversations->SendResults().
    bool Say(const std::string& address, const std::string& text, const CharFormat& font);
    // What Say's send answered.
    ServiceClient::SendResult SayResult(const std::string& address, const std::string& text,
                                        const CharFormat& font);
    // The conversations (user-interface thread only).
    CConversations& Book() { return *book_; }
    // The number of conversations (any thread).
    std::size_t ConversationCount();
    bool Typing(const std::string& address);
    // The user closes the contact's conversation window.
    void CloseWindow(const std::string& address);
    int Losses();
    std::vector<WParam> LossKinds();
    // Live switchboards of the current client.
    std::size_t Switchboards();

    MsnHookedFeedback feedback;
    FakeMsnMainWindow main;
    std::unique_ptr<FakeMsnConversations> conversations;

    // EventTarget
    void handleEvent(Event event, WParam wParam, LParam lParam) override;
    // StoreHost
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageKind kind) override {
        feedback.ShowMessage(text, caption, kind);
    }
    void TellConversation(const ContactRecord& record) override;
    void CloseConversation(const ContactRecord& record) override;

  private:
    void HandleLoss(WParam quiet);
    void Retire();

    Options options_;
    LoopDispatcher loop_;
    CTextTable texts_;
    ServiceLinks links_;
    std::unique_ptr<CContactStore> store_;
    std::unique_ptr<CConversations> book_;
    TargetId target_ = 0;
    std::shared_ptr<CMsnClient> client_;
    std::vector<std::shared_ptr<CMsnClient>> retired_;
    std::vector<WParam> losses_; // user-interface thread only
};

} // namespace corvid::test
