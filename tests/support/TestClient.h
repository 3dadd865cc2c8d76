// One real client core (messenger, home client, store, connection) on its own
// user-interface thread, with recording views, for end-to-end tests.
#pragma once

#include "app/CMessenger.h"
#include "core/LoopDispatcher.h"
#include "support/FakeConversations.h"
#include "support/FakeMainView.h"
#include "support/FakeUserFeedback.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvid::test {

class TestClient {
  public:
    // port: the home server's; aimPort, msnPort: our TOC and MSN dispatch servers', when
    // those services are used.
    // homeServer, when given, is this run's home server (as --home gives it) and beats `port`.
    TestClient(const std::string& port, std::filesystem::path home, const std::string& aimPort = {},
               const std::string& msnPort = {},
               const std::optional<ServerAddress>& homeServer = std::nullopt);
    ~TestClient();

    // Runs work on the client's user-interface thread and waits for it.
    void Run(const std::function<void(CMessenger&)>& work);
    template <typename T> T Get(const std::function<T(CMessenger&)>& read) {
        T value{};
        Run([&](CMessenger& messenger) { value = read(messenger); });
        return value;
    }

    // Starts sign-in; waits until the client is signed in (true) or back to signed out.
    bool SignIn(const std::string& user, const std::string& password);
    bool SignIn(const SavedCredentials& credentials);
    bool WaitForState(UiState state);
    UiState State();
    // A copy of the contact's record, if there is one.
    std::optional<ContactRecord> Contact(const std::string& name,
                                         ServiceKind service = ServiceKind::Home);
    bool WaitForStatus(const std::string& name, StatusCode status,
                       ServiceKind service = ServiceKind::Home);
    // The conversation with a contact, made when there is none (user-interface thread).
    static ConversationId ConversationWith(CMessenger& m, ServiceKind service,
                                           const std::string& name);
    bool SendTo(const std::string& name, const std::string& text);
    bool WaitForLines(std::size_t count);

    FakeUserFeedback feedback;
    FakeMainView view;
    FakeProcessLauncher launcher;
    std::unique_ptr<FakeConversations> conversations;

  private:
    LoopDispatcher loop_;
    std::unique_ptr<CMessenger> messenger_;
};

} // namespace corvid::test
