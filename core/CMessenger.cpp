#include "core/CMessenger.h"

#include "core/Text.h"
#include "home/CHomeClient.h"

namespace corvid {

namespace {
StoreTexts StoreTextsFrom(const CTextTable& texts) {
    StoreTexts out;
    out.defaultGroup = texts.DefaultGroup();
    out.offlineGroup = texts.OfflineGroup();
    out.placeholder = texts.Placeholder();
    out.emptyText = texts.Text(112);
    out.title = texts.Title();
    out.groupExists = texts.Text(110);
    out.movedTo = texts.Text(111);
    return out;
}
} // namespace

CMessenger::CMessenger(const MessengerContext& context, CTextTable texts)
    : context_(context), texts_(std::move(texts)),
      store_(*this, links_, context.dataFolder, StoreTextsFrom(texts_)) {
    settings_.chatFont = texts_.ChatFont();
    settings_.aimAway = texts_.Text(102);
    target_ = context_.dispatcher.addTarget(*this);
    store_.ResetTree();
}

CMessenger::~CMessenger() {
    Exit();
    retired_.clear();
    context_.dispatcher.removeTarget(target_);
}

void CMessenger::StartSignIn() {
    CancelSignIn();
    state_ = UiState::SigningIn;
    context_.view.ShowState(state_);
    signInChannel_ = context_.dispatcher.openChannel();
    signInThread_ = std::thread(&CMessenger::SignIn, this, signInChannel_, credentials_);
}

void CMessenger::CancelSignIn() {
    if (!signInThread_.joinable())
        return;
    // Releases the worker if it waits for this thread, so that the join cannot deadlock.
    context_.dispatcher.closeChannel(signInChannel_);
    signInThread_.join();
}

// Worker thread: every step that touches the window runs through the channel.
void CMessenger::SignIn(Dispatcher::ChannelId channel, SavedCredentials credentials) {
    if (!credentials.homeUser.empty())
        SignInHome(channel, credentials);
    context_.dispatcher.call(channel, [this] {
        if (homeClient_ && !pendingConversation_.empty())
            homeClient_->OpenConversationWith(pendingConversation_);
        pendingConversation_.clear();
    });
}

void CMessenger::SignInHome(Dispatcher::ChannelId channel, const SavedCredentials& credentials) {
    std::shared_ptr<CHomeClient> client;
    bool ready = context_.dispatcher.call(channel, [&] {
        SignOutAll();
        HomeClientContext clientContext{context_.dispatcher, target_, store_, texts_,
                                        gatedFeedback_,      *this,   *this};
        client = std::make_shared<CHomeClient>(clientContext, credentials.homeUser,
                                               credentials.homePassword);
        homeClient_ = client;
        links_.home = client.get();
        store_.SetContactFileUser(credentials.homeUser);
    });
    if (!ready)
        return;
    const bool connected = client->ConnectToServer(); // blocking, so not on the window's thread
    context_.dispatcher.call(channel, [&] {
        if (homeClient_ != client)
            return; // signed out meanwhile
        if (!connected) {
            HandleHomeDisconnected(kTellUser);
            return;
        }
        context_.timers.startTimer(kKeepAliveTimer, kKeepAlivePeriod, [this] { KeepAliveTick(); });
        client->SendLogin();
    });
    // The client is released on the window's thread (see ReleaseRetiredClients).
    client.reset();
    context_.dispatcher.notify(target_, UM_RELEASE_CLIENTS);
}

void CMessenger::SignOut() {
    CancelSignIn();
    SignOutAll();
    state_ = UiState::SignedOut;
    context_.view.ShowState(state_);
}

void CMessenger::Exit() {
    CancelSignIn();
    SignOutAll();
    store_.RemoveAll();
    state_ = UiState::SignedOut;
}

void CMessenger::SignOutAll() {
    context_.timers.stopTimer(kKeepAliveTimer);
    RetireHomeClient();
    store_.RemoveAll();
    store_.ResetTree();
    homeConnected_ = false;
    myStatus_ = MyStatus::Online; // not sent anywhere: nothing is signed in
}

void CMessenger::RetireHomeClient() {
    if (!homeClient_)
        return;
    homeClient_->SignOff();
    links_.home = nullptr;
    retired_.push_back(std::move(homeClient_));
    homeClient_.reset();
    context_.dispatcher.notify(target_, UM_RELEASE_CLIENTS);
}

void CMessenger::ReleaseRetiredClients() {
    // A client whose handler is still on the stack (a message box's nested loop) stays
    // until that handler has returned; it asks for this event again then.
    std::erase_if(retired_, [](const std::shared_ptr<CHomeClient>& client) {
        return !client->InHandler() && client.use_count() == 1;
    });
}

void CMessenger::HandleHomeDisconnected(WParam tell) {
    SignOutAll();
    state_ = UiState::SignedOut;
    context_.view.ShowState(state_);
    if (tell != kQuiet)
        context_.feedback.ShowMessage(texts_.HomeServerDown(), texts_.Title(), MessageKind::Error);
}

void CMessenger::handleEvent(Event event, WParam wParam, LParam lParam) {
    switch (event) {
    case UM_HOME_DISCONNECTED:
        // A loss reported by a client that has since been replaced is stale.
        if (homeClient_ && lParam == homeClient_->Identity())
            HandleHomeDisconnected(wParam);
        break;
    case UM_OPEN_CONVERSATION:
        context_.conversations.Open(*reinterpret_cast<ContactRecord*>(wParam));
        break;
    case UM_RELEASE_CLIENTS:
        ReleaseRetiredClients();
        break;
    default:
        break;
    }
}

void CMessenger::KeepAliveTick() {
    if (lineSent_.exchange(false))
        return;
    if (!homeClient_) {
        context_.timers.stopTimer(kKeepAliveTimer);
        return;
    }
    homeClient_->SendLine(std::string());
}

void CMessenger::ShowSignedInView() {
    state_ = UiState::SignedIn;
    context_.view.ShowState(state_);
    ShowOwnStatus();
}

void CMessenger::ShowOwnStatus() {
    context_.view.ShowOwnStatus(
        credentials_.homeUser + " (" + std::string(MyStatusMenuText(myStatus_)) + ")", myStatus_);
}

void CMessenger::SetMyStatus(MyStatus status) {
    myStatus_ = status;
    ShowOwnStatus();
    if (homeClient_)
        homeClient_->SendStatus(status);
}

bool CMessenger::SendInstantMessage(const std::string& key, const std::string& text) {
    ContactRecord* record = store_.Find(key);
    if (!record || Trim(text).empty())
        return false;
    switch (record->service) {
    case ServiceKind::Home:
        if (!homeClient_)
            return false;
        homeClient_->SendInstantMessage(record->loginName, settings_.chatFont, text);
        return true;
    default:
        return false;
    }
}

void CMessenger::RequestMeeting(const std::string& key) {
    ContactRecord* record = store_.Find(key);
    if (record && record->service == ServiceKind::Home && homeClient_)
        homeClient_->RequestMeeting(record->loginName);
}

bool CMessenger::StartMeetingProgram(const std::vector<std::string>& arguments) {
    return context_.launcher.Start((context_.assetRoot / "addins" / "nm").string(), arguments);
}

void CMessenger::OpenConversation(ContactRecord& record) {
    context_.dispatcher.send(target_, UM_OPEN_CONVERSATION, reinterpret_cast<WParam>(&record));
}

void CMessenger::ShowMessage(const std::string& text, const std::string& caption,
                             MessageKind kind) {
    context_.feedback.ShowMessage(text, caption, kind);
}

void CMessenger::TellConversation(const ContactRecord& record) {
    if (record.conversation)
        context_.dispatcher.send(record.conversation, UM_CONTACT_STATE);
}

void CMessenger::CloseConversation(const ContactRecord& record) {
    if (record.conversation)
        context_.conversations.Close(record);
}

void CMessenger::ContactListed(const ContactRecord& record) { context_.view.ContactListed(record); }
void CMessenger::ContactUnlisted(const ContactRecord& record) {
    context_.view.ContactUnlisted(record);
}
void CMessenger::ContactOnline(const ContactRecord& record) { context_.view.ContactOnline(record); }
void CMessenger::ContactOffline(const ContactRecord& record) {
    context_.view.ContactOffline(record);
}

void CMessenger::BlockChanged(const ContactRecord& record) {
    context_.view.BlockChanged(record);
    TellConversation(record);
}

void CMessenger::GatedFeedback::PlaySound(Sound sound) {
    const bool presence = sound == Sound::BuddyIn || sound == Sound::BuddyOut;
    if (presence ? settings_.beepOnline : settings_.beepMessage)
        real_.PlaySound(sound);
}

} // namespace corvid
