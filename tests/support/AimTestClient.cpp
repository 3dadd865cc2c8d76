#include "support/AimTestClient.h"

#include "core/ItemKey.h"
#include "support/WaitUntil.h"

#include <algorithm>

namespace corvid::test {

AimTestClient::AimTestClient(const std::string& tocPort, std::filesystem::path home,
                             std::chrono::milliseconds signOnTimer)
    : home_(std::move(home)), signOnTimer_(signOnTimer) {
    texts_.SetText(3, "127.0.0.1");
    texts_.SetText(4, tocPort);
    away_ = texts_.Text(102);
    font_ = texts_.ChatFont();
    conversations = std::make_unique<FakeConversations>(loop_);
    chats.OnClosing([this](const ChatRoomKey& room) {
        if (client_)
            client_->LeaveChatRoom(room);
    });
    loop_.invoke([&] {
        store_ = std::make_unique<CContactStore>(*this, links_, home_ / "data");
        store_->ResetTree();
        book_ = std::make_unique<CConversations>(loop_, *conversations);
        conversations->Attach(*book_);
        target_ = loop_.addTarget(*this);
    });
}

AimTestClient::~AimTestClient() {
    loop_.invoke([&] {
        Retire();
        retired_.clear();
        links_.aim = nullptr;
        book_->RemoveAll();
        store_.reset();
        book_.reset();
        conversations.reset();
        loop_.removeTarget(target_);
    });
    loop_.stop();
}

void AimTestClient::Run(const std::function<void()>& work) {
    loop_.invoke(work);
}

bool AimTestClient::SignIn(const std::string& screenName, const std::string& password) {
    std::shared_ptr<CAimClient> client;
    Run([&] {
        Retire();
        store_->RemoveService(ServiceKind::Aim);
        AimClientContext context{loop_,  target_, *store_,        texts_,   feedback, *this,
                                 *book_, chats,   home_ / "data", settings, loop_};
        client = std::make_shared<CAimClient>(context, screenName, password);
        client_ = client;
        links_.aim = client.get();
    });
    const bool connected = client->OpenConnection(); // blocking, as on the sign-in worker
    Run([&] {
        if (client_ != client)
            return; // signed out meanwhile
        if (connected)
            client->SendFlapOn();
        else
            HandleLoss(kTellUser);
    });
    client.reset();
    loop_.notify(target_, UM_RELEASE_CLIENTS);
    return connected;
}

bool AimTestClient::WaitSignedOn() {
    return WaitUntil([&] { return SignOns() > 0; });
}

void AimTestClient::SignOut() {
    Run([&] {
        Retire();
        store_->RemoveService(ServiceKind::Aim);
    });
}

void AimTestClient::Retire() {
    if (!client_)
        return;
    loop_.stopTimer(kSignOnTimer);
    client_->CloseQuietly();
    links_.aim = nullptr;
    retired_.push_back(std::move(client_));
    client_.reset();
    loop_.notify(target_, UM_RELEASE_CLIENTS);
}

void AimTestClient::HandleLoss(WParam quiet) {
    Retire();
    store_->RemoveService(ServiceKind::Aim);
    ++losses_;
    if (quiet != kQuiet)
        feedback.ShowMessage(texts_.AimServerDown(), texts_.Title(), MessageKind::Error);
}

void AimTestClient::StartAimSignOnTimer() {
    loop_.startTimer(kSignOnTimer, signOnTimer_, [this] {
        loop_.stopTimer(kSignOnTimer);
        if (client_)
            client_->OnSignOnTimer();
    });
}

void AimTestClient::handleEvent(Event event, WParam wParam, LParam lParam) {
    switch (event) {
    case UM_AIM_DISCONNECTED:
        // A loss reported by a client that has since been replaced is stale.
        if (client_ && lParam == client_->Identity())
            HandleLoss(wParam);
        break;
    case UM_RELEASE_CLIENTS:
        std::erase_if(retired_, [](const std::shared_ptr<CAimClient>& client) {
            return !client->InHandler() && client.use_count() == 1;
        });
        break;
    default:
        break;
    }
}

void AimTestClient::CloseConversation(const ContactRecord& record) {
    std::vector<ConversationId> ids;
    for (Conversation* conversation : book_->WithContact(record.key))
        ids.push_back(conversation->id);
    for (ConversationId id : ids)
        book_->Remove(id);
}

std::optional<ContactRecord> AimTestClient::Contact(const std::string& name) {
    return Get<std::optional<ContactRecord>>([&]() -> std::optional<ContactRecord> {
        const ContactRecord* record = store_->Find(MakeItemKey(ServiceKind::Aim, name));
        if (!record)
            return std::nullopt;
        return *record;
    });
}

bool AimTestClient::WaitForStatus(const std::string& name, StatusCode status) {
    return WaitUntil([&] {
        auto record = Contact(name);
        return record && record->status == status;
    });
}

bool AimTestClient::WaitForLines(std::size_t count) {
    return WaitUntil([&] { return conversations->Lines().size() >= count; });
}

bool AimTestClient::WaitForCall(const std::string& chatCall) {
    return WaitUntil([&] {
        const std::vector<std::string> calls = chats.Calls();
        return std::find(calls.begin(), calls.end(), chatCall) != calls.end();
    });
}

void AimTestClient::SetStatus(MyStatus status) {
    Run([&] {
        status_ = status;
        if (client_)
            client_->SendAway(status);
    });
}

void AimTestClient::SetAwayMessage(const std::string& message) {
    Run([&] { away_ = message; });
}

int AimTestClient::Losses() {
    return Get<int>([&] { return losses_; });
}

int AimTestClient::SignOns() {
    return Get<int>([&] { return signOns_; });
}

std::string AimTestClient::DisplayName() {
    return Get<std::string>([&] { return displayName_; });
}

} // namespace corvid::test
