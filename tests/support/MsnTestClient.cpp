#include "support/MsnTestClient.h"

#include "core/ItemKey.h"
#include "support/WaitUntil.h"

namespace corvid::test {

void MsnHookedFeedback::ShowMessage(const std::string& text, const std::string& caption,
                                    MessageKind kind) {
    std::function<void()> hook;
    {
        std::lock_guard lock(hookMutex_);
        hook = std::exchange(whileShown_, nullptr);
    }
    if (hook)
        hook();
    FakeUserFeedback::ShowMessage(text, caption, kind);
}

void MsnHookedFeedback::WhileShown(std::function<void()> hook) {
    std::lock_guard lock(hookMutex_);
    whileShown_ = std::move(hook);
}

MsnTestClient::MsnTestClient(Options options) : options_(std::move(options)) {
    texts_.SetText(5, "127.0.0.1");
    texts_.SetText(6, options_.dispatchPort);
    main.onTimerStart = [this] {
        loop_.startTimer(CMsnClient::kOnlineTimer, options_.onlineDelay, [this] {
            loop_.stopTimer(CMsnClient::kOnlineTimer);
            if (client_)
                client_->GoOnline();
        });
    };
    loop_.invoke([&] {
        store_ = std::make_unique<CContactStore>(*this, links_, options_.home / "data");
        store_->ResetTree();
        conversations = std::make_unique<FakeConversations>(loop_);
        book_ = std::make_unique<CConversations>(loop_, *conversations);
        conversations->Attach(*book_);
        conversations->SetOnUserClose([this](ConversationId id) {
            if (client_)
                client_->LeaveConversation(id);
            book_->WindowClosed(id);
        });
        target_ = loop_.addTarget(*this);
    });
}

MsnTestClient::~MsnTestClient() {
    loop_.invoke([&] {
        Retire();
        retired_.clear();
        book_->RemoveAll();
        store_->RemoveAll();
        book_.reset();
        conversations.reset();
        store_.reset();
        loop_.removeTarget(target_);
    });
    loop_.stop();
}

void MsnTestClient::Run(const std::function<void()>& work) {
    loop_.invoke(work);
}

bool MsnTestClient::SignIn(const std::string& login, const std::string& password) {
    std::shared_ptr<CMsnClient> client;
    Run([&] {
        Retire();
        store_->RemoveService(ServiceKind::Msn);
        MsnClientContext context{loop_,
                                 target_,
                                 *store_,
                                 texts_,
                                 feedback,
                                 main,
                                 *book_,
                                 options_.home / "data",
                                 options_.settings,
                                 options_.connections,
                                 options_.passport,
                                 &loop_};
        client = std::make_shared<CMsnClient>(context, login, password);
        client_ = client;
        links_.msn = client.get();
    });
    const bool connected = client->Connect(); // blocking, as on the sign-in worker
    Run([&] {
        if (client_ == client && connected)
            client->BeginSignIn();
    });
    // The last reference goes on the user-interface thread.
    Run([&] { client.reset(); });
    loop_.notify(target_, UM_RELEASE_CLIENTS);
    return connected;
}

bool MsnTestClient::WaitSignedIn() {
    return WaitUntil([&] { return Get<bool>([&] { return client_ && client_->SignedIn(); }); });
}

bool MsnTestClient::WaitOnline() {
    return WaitUntil([&] { return Get<bool>([&] { return client_ && client_->Online(); }); });
}

void MsnTestClient::SignOut() {
    Run([&] {
        Retire();
        store_->RemoveService(ServiceKind::Msn);
    });
}

void MsnTestClient::Retire() {
    if (!client_)
        return;
    loop_.stopTimer(CMsnClient::kOnlineTimer);
    client_->SignOff();
    links_.msn = nullptr;
    retired_.push_back(std::move(client_));
    client_.reset();
    loop_.notify(target_, UM_RELEASE_CLIENTS);
}

void MsnTestClient::HandleLoss(WParam quiet) {
    Retire();
    store_->RemoveService(ServiceKind::Msn);
    losses_.push_back(quiet);
    if (quiet != kQuiet)
        feedback.ShowMessage(texts_.MsnServerDown(), texts_.Title(), MessageKind::Error);
}

void MsnTestClient::handleEvent(Event event, WParam wParam, LParam lParam) {
    switch (event) {
    case UM_MSN_DISCONNECTED:
        // A loss reported by a client that has since been replaced is stale.
        if (client_ && lParam == client_->Identity())
            HandleLoss(wParam);
        break;
    case UM_RELEASE_CLIENTS:
        std::erase_if(retired_, [](const std::shared_ptr<CMsnClient>& client) {
            return !client->InHandler() && client.use_count() == 1;
        });
        break;
    default:
        break;
    }
}

void MsnTestClient::TellConversation(const ContactRecord& record) {
    for (Conversation* conversation : book_->WithContact(record.key))
        book_->Tell(*conversation, UM_CONTACT_STATE);
}

void MsnTestClient::CloseConversation(const ContactRecord& record) {
    // As the messenger: the conversation with a contact that goes ends, its window closes.
    std::vector<ConversationId> ids;
    for (Conversation* conversation : book_->WithContact(record.key))
        if (conversation->contactKey == record.key && !conversation->serviceLost)
            ids.push_back(conversation->id);
    for (ConversationId id : ids) {
        if (client_)
            client_->LeaveConversation(id);
        book_->Remove(id);
    }
}

std::optional<ContactRecord> MsnTestClient::Contact(const std::string& address) {
    return Get<std::optional<ContactRecord>>([&]() -> std::optional<ContactRecord> {
        const ContactRecord* record = store_->Find(MakeItemKey(ServiceKind::Msn, address));
        if (!record)
            return std::nullopt;
        return *record;
    });
}

bool MsnTestClient::WaitForContact(const std::string& address,
                                   const std::function<bool(const ContactRecord&)>& holds) {
    return WaitUntil([&] {
        auto record = Contact(address);
        return record && holds(*record);
    });
}

bool MsnTestClient::WaitForStatus(const std::string& address, StatusCode status) {
    return WaitForContact(address,
                          [&](const ContactRecord& record) { return record.status == status; });
}

bool MsnTestClient::WaitForLines(std::size_t count) {
    return WaitUntil([&] { return conversations->Lines().size() >= count; });
}

void MsnTestClient::SetStatus(MyStatus status) {
    Run([&] {
        main.SetStatus(status);
        if (client_)
            client_->SetStatus(status);
    });
}

bool MsnTestClient::OpenConversation(const std::string& address) {
    return Get<bool>([&] {
        return client_ && client_->RequestConversation(MakeItemKey(ServiceKind::Msn, address));
    });
}

ServiceClient::SendResult MsnTestClient::SayResult(const std::string& address,
                                                   const std::string& text,
                                                   const CharFormat& font) {
    return Get<ServiceClient::SendResult>([&] {
        if (!client_)
            return ServiceClient::SendResult::Failed;
        const std::string key = MakeItemKey(ServiceKind::Msn, address);
        Conversation& conversation = book_->With(ServiceKind::Msn, key, address, address);
        return client_->SendInstantMessage(conversation, text, font);
    });
}

bool MsnTestClient::Say(const std::string& address, const std::string& text,
                        const CharFormat& font) {
    return SayResult(address, text, font) != ServiceClient::SendResult::Failed;
}

bool MsnTestClient::Typing(const std::string& address) {
    return Get<bool>([&] {
        for (Conversation* conversation :
             book_->WithContact(MakeItemKey(ServiceKind::Msn, address)))
            if (client_ && client_->SendTypingNotice(conversation->id))
                return true;
        return false;
    });
}

std::size_t MsnTestClient::ConversationCount() {
    return Get<std::size_t>([&] { return book_->Count(); });
}

void MsnTestClient::CloseWindow(const std::string& address) {
    Run([&] { conversations->UserCloses(MakeItemKey(ServiceKind::Msn, address)); });
}

int MsnTestClient::Losses() {
    return Get<int>([&] { return static_cast<int>(losses_.size()); });
}

std::vector<WParam> MsnTestClient::LossKinds() {
    return Get<std::vector<WParam>>([&] { return losses_; });
}

std::size_t MsnTestClient::Switchboards() {
    return Get<std::size_t>([&] { return client_ ? client_->Switchboards().size() : 0; });
}

} // namespace corvid::test
