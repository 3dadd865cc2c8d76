#include "support/TestClient.h"

#include "core/ItemKey.h"
#include "support/WaitUntil.h"

namespace corvid::test {

TestClient::TestClient(const std::string& port, std::filesystem::path home,
                       const std::string& aimPort, const std::string& msnPort,
                       const std::optional<ServerAddress>& homeServer) {
    conversations = std::make_unique<FakeConversations>(loop_);
    CTextTable texts;
    texts.SetText(1, "127.0.0.1");
    texts.SetText(2, port);
    texts.SetText(3, "127.0.0.1");
    texts.SetText(4, aimPort.empty() ? "1" : aimPort);
    texts.SetText(5, "127.0.0.1");
    texts.SetText(6, msnPort.empty() ? "1" : msnPort);
    loop_.invoke([&] {
        MessengerContext context{loop_,    loop_,    view,         *conversations,
                                 feedback, launcher, home / "app", home / "data"};
        context.runServers.home = homeServer;
        messenger_ = std::make_unique<CMessenger>(context, texts);
        conversations->Attach(messenger_->Conversations());
        conversations->SetOnUserClose(
            [this](ConversationId id) { messenger_->ConversationWindowClosed(id); });
    });
}

TestClient::~TestClient() {
    loop_.invoke([&] { messenger_.reset(); });
    loop_.invoke([&] { conversations.reset(); });
    loop_.stop();
}

void TestClient::Run(const std::function<void(CMessenger&)>& work) {
    loop_.invoke([&] { work(*messenger_); });
}

bool TestClient::SignIn(const std::string& user, const std::string& password) {
    SavedCredentials credentials;
    credentials.homeUser = user;
    credentials.homePassword = password;
    return SignIn(credentials);
}

bool TestClient::SignIn(const SavedCredentials& credentials) {
    Run([&](CMessenger& m) {
        m.SetCredentials(credentials);
        m.StartSignIn();
    });
    WaitUntil([&] { return State() != UiState::SigningIn; });
    return State() == UiState::SignedIn;
}

UiState TestClient::State() {
    return Get<UiState>([](CMessenger& m) { return m.State(); });
}

bool TestClient::WaitForState(UiState state) {
    return WaitUntil([&] { return State() == state; });
}

std::optional<ContactRecord> TestClient::Contact(const std::string& name, ServiceKind service) {
    return Get<std::optional<ContactRecord>>([&](CMessenger& m) -> std::optional<ContactRecord> {
        const ContactRecord* record = m.Store().Find(MakeItemKey(service, name));
        if (!record)
            return std::nullopt;
        return *record;
    });
}

bool TestClient::WaitForStatus(const std::string& name, StatusCode status, ServiceKind service) {
    return WaitUntil([&] {
        auto record = Contact(name, service);
        return record && record->listed && record->status == status;
    });
}

bool TestClient::SendTo(const std::string& name, const std::string& text) {
    return Get<bool>([&](CMessenger& m) {
        return m.SendInstantMessage(ConversationWith(m, ServiceKind::Home, name), text).AllSent();
    });
}

ConversationId TestClient::ConversationWith(CMessenger& m, ServiceKind service,
                                            const std::string& name) {
    // As a window opened on the contact: MSN contacts are addressed by passport address.
    const std::string key = MakeItemKey(service, name);
    const ContactRecord* record = m.Store().Find(key);
    const std::string address =
        service == ServiceKind::Msn && record ? record->info.str() : name;
    return m.Conversations().With(service, key, address, record ? record->displayName.str() : name)
        .id;
}

bool TestClient::WaitForLines(std::size_t count) {
    return WaitUntil([&] { return conversations->Lines().size() >= count; });
}

} // namespace corvid::test
