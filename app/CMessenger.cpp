#include "app/CMessenger.h"

#include "aim/CAimClient.h"
#include "core/ItemKey.h"
#include "core/MessageSplit.h"
#include "core/Text.h"
#include "home/CHomeClient.h"
#include "msn/CMsnClient.h"
#include "msn/MsnInboxPage.h"
#include "msn/MsnSettings.h"

#include <cstdlib>
#include <utility>

namespace corvid {

namespace {
// Chat rooms need windows; without any (headless use) a room cannot be opened.
class NoChatWindows : public AimChatWindows {
  public:
    bool Open(const ChatRoomKey&, const std::string&) override { return false; }
    void ShowLine(const ChatRoomKey&, const std::string&, const std::string&, bool) override {}
    void AddMember(const ChatRoomKey&, const std::string&, bool) override {}
    void RemoveMember(const ChatRoomKey&, const std::string&) override {}
    bool Close(const ChatRoomKey&) override { return true; }
};

AimChatWindows& ChatWindowsOr(AimChatWindows* windows) {
    static NoChatWindows none;
    return windows ? *windows : none;
}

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
      conversations_(context.dispatcher, context.conversations), store_(*this, links_, context.dataFolder, StoreTextsFrom(texts_)) {
    settings_.chatFont = texts_.ChatFont();
    settings_.aimAway = texts_.Text(102);
    builtInServers_.home = ServerAddress{texts_.HomeHost(), texts_.HomePort()};
    builtInServers_.aim = ServerAddress{texts_.AimHost(), texts_.AimPort()};
    builtInServers_.msn = ServerAddress{texts_.MsnHost(), texts_.MsnPort()};
    target_ = context_.dispatcher.addTarget(*this);
    store_.ResetTree();
    // A web-mail page left by a run that did not end cleanly holds a credential.
    DeleteMsnInboxPage(context_.dataFolder);
}

CMessenger::~CMessenger() {
    Exit();
    retired_.clear();
    context_.dispatcher.removeTarget(target_);
}

ServiceClient* CMessenger::Service(ServiceKind kind) const {
    for (const Client& client : Clients())
        if (client->Kind() == kind)
            return client.get();
    return nullptr;
}

std::vector<CMessenger::Client> CMessenger::Clients() const {
    // The sign-in order: home first (it signs every service out), then MSN, then AIM.
    std::vector<Client> out;
    if (homeClient_)
        out.push_back(homeClient_);
    if (msnClient_)
        out.push_back(msnClient_);
    if (aimClient_)
        out.push_back(aimClient_);
    return out;
}

void CMessenger::StartSignIn() {
    // Signing off first ends a connect that an earlier sign-in may still wait in.
    SignOutAll();
    CancelSignIn();
    CreateClients();
    state_ = UiState::SigningIn;
    context_.view.ShowState(state_);
    signInChannel_ = context_.dispatcher.openChannel();
    signInThread_ = std::thread(&CMessenger::SignIn, this, signInChannel_, Clients());
}

ServerAddress CMessenger::BuiltInServer(ServiceKind kind) const {
    switch (kind) {
    case ServiceKind::Aim:
        return *builtInServers_.aim;
    case ServiceKind::Msn:
        return *builtInServers_.msn;
    default:
        return *builtInServers_.home;
    }
}

ServerAddress CMessenger::SignInServer(ServiceKind kind) const {
    switch (kind) {
    case ServiceKind::Aim:
        return ChooseServer(context_.runServers.aim, settings_.aimServer, BuiltInServer(kind));
    case ServiceKind::Msn:
        return ChooseServer(context_.runServers.msn, settings_.msnServer, BuiltInServer(kind));
    default:
        return ChooseServer(context_.runServers.home, settings_.homeServer,
                            BuiltInServer(ServiceKind::Home));
    }
}

void CMessenger::CreateClients() {
    // The clients read their servers from the text table; no sign-in thread runs now.
    ApplyServerOverrides(ServerOverrides{SignInServer(ServiceKind::Home),
                                         SignInServer(ServiceKind::Aim),
                                         SignInServer(ServiceKind::Msn)},
                         texts_);
    if (!credentials_.homeUser.empty()) {
        HomeClientContext clientContext{context_.dispatcher, target_, store_, texts_,
                                        gatedFeedback_,      *this,   conversations_, context_.timers};
        homeClient_ = std::make_shared<CHomeClient>(clientContext, credentials_.homeUser,
                                                    credentials_.homePassword);
        if (SignInServer(ServiceKind::Home).tls)
            homeClient_->UseTls(ExtraCaFile());
        links_.home = homeClient_.get();
        store_.SetContactFileUser(credentials_.homeUser);
    }
    if (!credentials_.msnUser.empty()) {
        MsnClientContext clientContext{context_.dispatcher, target_, store_, texts_,
                                       gatedFeedback_,      *this,   conversations_, context_.dataFolder,
                                       MakeMsnSettings()};
        clientContext.timers = &context_.timers;
        msnClient_ = std::make_shared<CMsnClient>(clientContext, credentials_.msnUser,
                                                  credentials_.msnPassword);
        links_.msn = msnClient_.get();
    }
    if (!credentials_.aimUser.empty()) {
        AimClientContext clientContext{context_.dispatcher,
                                       target_,
                                       store_,
                                       texts_,
                                       gatedFeedback_,
                                       *this,
                                       conversations_,
                                       ChatWindowsOr(context_.chatWindows),
                                       context_.dataFolder,
                                       MakeAimSettings()};
        aimClient_ = std::make_shared<CAimClient>(clientContext, credentials_.aimUser,
                                                  credentials_.aimPassword);
        links_.aim = aimClient_.get();
    }
}

MsnSettings CMessenger::MakeMsnSettings() const {
    MsnSettings msn;
    ApplyMsnSetting(msn, MsnSettings::kProductIdName, settings_.msnQryId);
    ApplyMsnSetting(msn, MsnSettings::kProductKeyName, settings_.msnQryKey);
    ApplyMsnSetting(msn, MsnSettings::kNexusName, settings_.msnNexus);
    ApplyMsnSetting(msn, MsnSettings::kCaFileName, settings_.msnCaFile);
    ApplyMsnEnvironment(msn);
    return msn;
}

AimSettings CMessenger::MakeAimSettings() const {
    AimSettings aim;
    if (!settings_.aimRoast.empty())
        aim.roastingString = settings_.aimRoast;
    if (!settings_.aimAuthHost.empty())
        aim.authorizerHost = settings_.aimAuthHost;
    if (!settings_.aimAuthPort.empty())
        aim.authorizerPort = settings_.aimAuthPort;
    return aim;
}

void CMessenger::CancelSignIn() {
    if (!signInThread_.joinable())
        return;
    // Releases the worker if it waits for this thread, so that the join cannot deadlock; the
    // clients it connects were signed off before, which ends their connects.
    context_.dispatcher.closeChannel(signInChannel_);
    signInThread_.join();
}

// Worker thread: connects each service in turn; every step that touches the window runs
// through the channel, and a service signed off meanwhile is skipped.
void CMessenger::SignIn(Dispatcher::ChannelId channel, std::vector<Client> clients) {
    for (Client& client : clients) {
        if (client->SignedOff())
            continue;
        const bool connected = client->Connect(); // blocking, so not on the window's thread
        const bool ran = context_.dispatcher.call(channel, [&] {
            if (client->SignedOff() || Service(client->Kind()) != client.get())
                return; // signed out meanwhile
            if (!connected) {
                if (client->Kind() == ServiceKind::Home)
                    HandleHomeDisconnected(kTellUser, client->ConnectProblem());
                else
                    HandleServiceLost(client->Kind(), kTellUser);
                return;
            }
            client->BeginSignIn();
        });
        if (!ran)
            break;
    }
    // Clients are released on the window's thread (see ReleaseRetiredClients).
    clients.clear();
    context_.dispatcher.notify(target_, UM_RELEASE_CLIENTS);
}

void CMessenger::SignOut() {
    SignOutAll();
    CancelSignIn();
    pendingConversation_.clear();
    state_ = UiState::SignedOut;
    context_.view.ShowState(state_);
}

void CMessenger::Exit() {
    SignOutAll();
    CancelSignIn();
    store_.RemoveAll();
    state_ = UiState::SignedOut;
    DeleteMsnInboxPage(context_.dataFolder);
}

void CMessenger::SignOutAll() {
    context_.timers.stopTimer(kAimSignOnTimer);
    context_.timers.stopTimer(kMsnOnlineTimer);
    for (Client& client : Clients())
        Retire(client);
    homeClient_.reset();
    msnClient_.reset();
    msnSignedIn_ = false;
    msnFriendlyName_.clear();
    aimClient_.reset();
    aimSignedOn_ = false;
    aimDisplayName_.clear();
    links_ = ServiceLinks{};
    EndSession();
}

void CMessenger::EndSession() {
    conversations_.RemoveAll();
    store_.RemoveAll();
    store_.ResetTree();
    // A signed-out store writes no contact file: no one's list is there to write.
    store_.SetContactFileUser({});
    myStatus_ = MyStatus::Online; // not sent anywhere: nothing is signed in
    ++session_;
    context_.view.SessionEnded();
}

void CMessenger::Retire(Client client) {
    client->SignOff();
    retired_.push_back(std::move(client));
    context_.dispatcher.notify(target_, UM_RELEASE_CLIENTS);
}

void CMessenger::ReleaseRetiredClients() {
    // A client whose handler is still on the stack (a message box's nested loop) stays
    // until that handler has returned; it asks for this event again then.
    std::erase_if(retired_, [](const Client& client) {
        return !client->InHandler() && client.use_count() == 1;
    });
}

std::string CMessenger::ExtraCaFile() const {
    // As for the MSN side's HTTPS: the environment's file for this run, else the saved one.
    const char* named = std::getenv(MsnSettings::kCaFileVariable);
    return named && *named ? std::string(named) : settings_.msnCaFile;
}

void CMessenger::HandleHomeDisconnected(WParam tell, const std::string& problem) {
    SignOutAll();
    pendingConversation_.clear();
    state_ = UiState::SignedOut;
    // What was typed in the login dialog and not to be remembered is not kept.
    if (context_.rememberedCredentials)
        credentials_ = context_.rememberedCredentials();
    context_.view.ShowState(state_);
    if (tell != kQuiet)
        context_.feedback.ShowMessage(problem.empty() ? texts_.HomeServerDown()
                                                      : texts_.HomeServerDown() + "\n\n" + problem,
                                      texts_.Title(), MessageKind::Error);
}

void CMessenger::HandleServiceLost(ServiceKind kind, WParam tell) {
    std::string downText;
    if (kind == ServiceKind::Aim && aimClient_) {
        context_.timers.stopTimer(kAimSignOnTimer);
        KeepConversationsOf(ServiceKind::Aim);
        store_.RemoveService(ServiceKind::Aim);
        links_.aim = nullptr;
        Retire(std::move(aimClient_));
        aimClient_.reset();
        aimSignedOn_ = false;
        aimDisplayName_.clear();
        downText = texts_.AimServerDown();
    } else if (kind == ServiceKind::Msn && msnClient_) {
        context_.timers.stopTimer(kMsnOnlineTimer);
        KeepConversationsOf(ServiceKind::Msn);
        store_.RemoveService(ServiceKind::Msn);
        links_.msn = nullptr;
        Retire(std::move(msnClient_));
        msnClient_.reset();
        msnSignedIn_ = false;
        msnFriendlyName_.clear();
        downText = texts_.MsnServerDown();
    } else {
        return;
    }
    if (Clients().empty()) {
        // Nothing is signed in any more.
        EndSession();
        state_ = UiState::SignedOut;
        if (context_.rememberedCredentials)
            credentials_ = context_.rememberedCredentials();
    }
    context_.view.ShowState(state_);
    context_.view.ServicesChanged();
    if (tell != kQuiet)
        context_.feedback.ShowMessage(downText, texts_.Title(), MessageKind::Error);
}

void CMessenger::KeepConversationsOf(ServiceKind kind) {
    // The windows stay with their history and say that the service has gone; what waited to
    // be sent stays with the user.
    for (Conversation* conversation : conversations_.OfService(kind)) {
        const ConversationId id = conversation->id;
        conversation->serviceLost = true;
        conversation->switchboard = 0;
        conversation->participants.clear();
        conversations_.GiveBackWaiting(id, SendFailure::NotSignedIn, {});
        if (Conversation* again = conversations_.Find(id))
            conversations_.Tell(*again, UM_CONTACT_STATE);
    }
}

void CMessenger::ShowSignedInWithoutHome() {
    if (!homeClient_ && state_ != UiState::SignedIn)
        ShowSignedInView();
}

void CMessenger::SetAimSignedOn() {
    aimSignedOn_ = true;
    ShowSignedInWithoutHome();
    context_.view.ServicesChanged();
}

void CMessenger::SetAimDisplayName(const std::string& displayName) {
    aimDisplayName_ = displayName;
    context_.view.ServicesChanged();
}

void CMessenger::StartAimSignOnTimer() {
    context_.timers.startTimer(kAimSignOnTimer, kAimSignOnDelay, [this] {
        // Once: the local configuration unless the server sent one meanwhile.
        context_.timers.stopTimer(kAimSignOnTimer);
        if (aimClient_)
            aimClient_->OnSignOnTimer();
    });
}

void CMessenger::SetMsnSignedIn(bool signedIn) {
    msnSignedIn_ = signedIn;
    if (signedIn)
        ShowSignedInWithoutHome();
    context_.view.ServicesChanged();
}

void CMessenger::SetMsnFriendlyName(const std::string& name) {
    msnFriendlyName_ = name;
}

void CMessenger::StartMsnOnlineTimer() {
    context_.timers.startTimer(kMsnOnlineTimer, kMsnOnlineDelay, [this] {
        context_.timers.stopTimer(kMsnOnlineTimer);
        if (msnClient_)
            msnClient_->GoOnline();
    });
}

void CMessenger::ShowNewMail(const std::string& sender, const std::string& subject) {
    context_.view.ShowNewMail(sender, subject);
}

void CMessenger::OpenInboxPage(const std::filesystem::path& page) {
    context_.view.OpenOwnPage(page.string());
}

void CMessenger::ShowMaintenanceNotice(const std::string& text) {
    // The connection waits for this handler: the box comes once the handler has returned.
    queuedNotices_.push_back(text);
    context_.dispatcher.notify(target_, UM_MSN_INFO_BOX);
}

void CMessenger::ShowQueuedNotices() {
    std::vector<std::string> notices = std::exchange(queuedNotices_, {});
    for (const std::string& notice : notices)
        context_.feedback.ShowMessage(notice, "MSN", MessageKind::Notice);
}

bool CMessenger::RequestMsnConversation(const std::string& key) {
    return msnClient_ && msnClient_->RequestConversation(key);
}

std::string CMessenger::OwnName(ServiceKind service) const {
    switch (service) {
    case ServiceKind::Aim:
        return aimDisplayName_.empty() ? credentials_.aimUser : aimDisplayName_;
    case ServiceKind::Msn:
        return msnFriendlyName_.empty() ? credentials_.msnUser : msnFriendlyName_;
    default:
        return credentials_.homeUser;
    }
}

void CMessenger::handleEvent(Event event, WParam wParam, LParam lParam) {
    switch (event) {
    case UM_HOME_DISCONNECTED:
        // A loss reported by a client that has since been replaced is stale.
        if (homeClient_ && lParam == homeClient_->Identity())
            HandleHomeDisconnected(wParam);
        break;
    case UM_AIM_DISCONNECTED:
        if (aimClient_ && lParam == aimClient_->Identity())
            HandleServiceLost(ServiceKind::Aim, wParam);
        break;
    case UM_MSN_DISCONNECTED:
        if (msnClient_ && lParam == msnClient_->Identity())
            HandleServiceLost(ServiceKind::Msn, wParam);
        break;
    case UM_MSN_INFO_BOX:
        ShowQueuedNotices();
        break;
    case UM_RELEASE_CLIENTS:
        ReleaseRetiredClients();
        break;
    default:
        break;
    }
}

void CMessenger::ShowSignedInView() {
    const bool first = state_ != UiState::SignedIn;
    state_ = UiState::SignedIn;
    context_.view.ShowState(state_);
    ShowOwnStatus();
    if (first)
        OpenPendingConversation();
}

void CMessenger::HandOver(const std::string& name) {
    pendingConversation_ = name;
    if (state_ == UiState::SignedIn)
        OpenPendingConversation();
}

void CMessenger::OpenPendingConversation() {
    if (homeClient_ && !pendingConversation_.empty())
        homeClient_->OpenConversationWith(pendingConversation_);
    pendingConversation_.clear();
}

void CMessenger::ShowOwnStatus() {
    context_.view.ShowOwnStatus(
        credentials_.homeUser + " (" + std::string(MyStatusMenuText(myStatus_)) + ")", myStatus_);
}

void CMessenger::SetMyStatus(MyStatus status) {
    myStatus_ = status;
    ShowOwnStatus();
    for (Client& client : Clients())
        client->SetStatus(status);
}

SendOutcome CMessenger::SendInstantMessage(ConversationId id, const std::string& text) {
    SendOutcome outcome;
    const std::string trimmed = Trim(text);
    if (trimmed.empty()) {
        outcome.failure = SendFailure::Empty;
        return outcome;
    }
    Conversation* conversation = conversations_.Find(id);
    ServiceClient* client =
        conversation && !conversation->serviceLost ? Service(conversation->service) : nullptr;
    if (!client) {
        outcome.failure = SendFailure::NotSignedIn;
        outcome.unsent = trimmed;
        return outcome;
    }
    const CharFormat& font = settings_.chatFont;
    std::string rest;
    const std::vector<std::string> pieces = SplitToFit(
        trimmed,
        [&](std::string_view piece) {
            return client->FitsOneMessage(*conversation, std::string(piece), font);
        },
        rest);
    std::size_t done = 0;
    for (const std::string& piece : pieces) {
        // A send may run a nested event loop: the conversation is looked up again each time.
        conversation = conversations_.Find(id);
        const ServiceClient::SendResult result =
            conversation ? client->SendInstantMessage(*conversation, piece, font)
                         : ServiceClient::SendResult::Failed;
        if (result == ServiceClient::SendResult::Failed) {
            // What waits goes out with the rest or not at all: it stays with the user.
            if (conversation)
                for (std::size_t i = 0; i < outcome.queued.size() && !conversation->outgoing.empty();
                     ++i)
                    conversation->outgoing.pop_back();
            outcome.queued.clear();
            outcome.failure = SendFailure::Lost;
            outcome.unsent = trimmed.substr(done);
            return outcome;
        }
        if (result == ServiceClient::SendResult::Sent) {
            outcome.sent.push_back(piece);
            done += piece.size();
        } else {
            outcome.queued.push_back(piece);
        }
    }
    if (!rest.empty()) {
        outcome.failure = SendFailure::TooLong;
        outcome.unsent = rest;
    }
    return outcome;
}

bool CMessenger::SendTypingNotice(ConversationId id) {
    const Conversation* conversation = conversations_.Find(id);
    return conversation && conversation->service == ServiceKind::Msn && msnClient_ &&
           msnClient_->SendTypingNotice(id);
}

ConversationId CMessenger::OpenConversationWith(const std::string& key) {
    ContactRecord* record = store_.Find(key);
    if (!record || record->service == ServiceKind::Group || record->blocked)
        return 0;
    if (record->service == ServiceKind::Msn)
        return msnClient_ ? msnClient_->RequestConversation(key) : 0;
    Conversation& conversation =
        conversations_.With(record->service, key, record->loginName, record->displayName);
    conversations_.ShowWindow(conversation);
    std::vector<Conversation*> found = conversations_.WithContact(key);
    return found.empty() ? 0 : found.front()->id;
}

void CMessenger::ConversationWindowClosed(ConversationId id) {
    const Conversation* conversation = conversations_.Find(id);
    if (!conversation)
        return;
    if (conversation->service == ServiceKind::Msn && msnClient_)
        msnClient_->LeaveConversation(id);
    conversations_.WindowClosed(id);
}

void CMessenger::RequestMeeting(const std::string& key) {
    ContactRecord* record = store_.Find(key);
    if (record && record->service == ServiceKind::Home && homeClient_)
        homeClient_->RequestMeeting(record->loginName);
}

bool CMessenger::StartMeetingProgram(const std::vector<std::string>& arguments) {
    return context_.launcher.Start((context_.assetRoot / "addins" / "nm").string(), arguments);
}

void CMessenger::ShowMessage(const std::string& text, const std::string& caption,
                             MessageKind kind) {
    context_.feedback.ShowMessage(text, caption, kind);
}

void CMessenger::TellConversation(const ContactRecord& record) {
    std::vector<ConversationId> ids;
    for (const Conversation* conversation : conversations_.WithContact(record.key))
        ids.push_back(conversation->id);
    // Each window's handler may run a loop of its own: look each one up again.
    for (ConversationId id : ids)
        if (const Conversation* conversation = conversations_.Find(id))
            conversations_.Tell(*conversation, UM_CONTACT_STATE);
}

void CMessenger::CloseConversation(const ContactRecord& record) {
    // The contact goes: so does the conversation with them (not one they merely take part
    // in, nor one whose service was lost, which stays with its history).
    std::vector<ConversationId> ids;
    for (const Conversation* conversation : conversations_.WithContact(record.key))
        if (conversation->contactKey == record.key && !conversation->serviceLost)
            ids.push_back(conversation->id);
    for (ConversationId id : ids) {
        if (record.service == ServiceKind::Msn && msnClient_)
            msnClient_->LeaveConversation(id);
        conversations_.Remove(id);
    }
}

void CMessenger::ContactListed(const ContactRecord& record) {
    context_.view.ContactListed(record);
    TellConversation(record);
}
void CMessenger::ContactUnlisted(const ContactRecord& record) {
    context_.view.ContactUnlisted(record);
}
void CMessenger::ContactOnline(const ContactRecord& record) {
    context_.view.ContactOnline(record);
}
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
