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
// What a chat room's window says while AIM is tried again.
constexpr char kChatRoomsWait[] =
    "The connection to AIM was lost. The room is joined again when AIM is back.";

// Text that waits for a service to come back is kept in pieces no larger than the smallest
// message any service takes; it is cut again to fit when it goes out.
constexpr std::size_t kWaitingPieceBytes = 400;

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
    if (state_ == UiState::SignedIn) {
        // Signed in already: only the services that are signed out, the others go on.
        ApplyServerOverrides(ServerOverrides{SignInServer(ServiceKind::Home),
                                             SignInServer(ServiceKind::Aim),
                                             SignInServer(ServiceKind::Msn)},
                             texts_);
        std::vector<Client> clients;
        for (ServiceKind kind : {ServiceKind::Home, ServiceKind::Msn, ServiceKind::Aim}) {
            const ConnectionState now = StateOf(kind);
            if (now != ConnectionState::SignedOut && now != ConnectionState::Refused)
                continue;
            if (Client client = MakeClient(kind)) {
                SetState(kind, ConnectionState::SigningIn);
                clients.push_back(std::move(client));
            }
        }
        if (!clients.empty())
            StartConnecting(std::move(clients));
        NetworkBack(); // and those that wait to try again try now
        context_.view.ServicesChanged();
        return;
    }
    // Signing off first ends a connect that an earlier sign-in may still wait in.
    SignOutAll();
    CancelSignIn();
    CreateClients();
    state_ = UiState::SigningIn;
    context_.view.ShowState(state_);
    StartConnecting(Clients());
}

void CMessenger::StartConnecting(std::vector<Client> clients) {
    Worker worker;
    worker.channel = context_.dispatcher.openChannel();
    worker.done = std::make_shared<std::atomic<bool>>(false);
    worker.thread =
        std::thread(&CMessenger::SignIn, this, worker.channel, std::move(clients), worker.done);
    workers_.push_back(std::move(worker));
}

ConnectionState CMessenger::StateOf(ServiceKind kind) const {
    return states_[static_cast<std::size_t>(kind)];
}

bool CMessenger::AnyServiceDown() const {
    if (state_ != UiState::SignedIn)
        return false;
    const std::pair<ServiceKind, const std::string*> names[] = {
        {ServiceKind::Home, &credentials_.homeUser},
        {ServiceKind::Msn, &credentials_.msnUser},
        {ServiceKind::Aim, &credentials_.aimUser}};
    for (const auto& [kind, name] : names) {
        const ConnectionState now = StateOf(kind);
        if (!name->empty() && now != ConnectionState::Online && now != ConnectionState::SigningIn)
            return true;
    }
    return false;
}

void CMessenger::SetState(ServiceKind kind, ConnectionState state) {
    states_[static_cast<std::size_t>(kind)] = state;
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
    for (ServiceKind kind : {ServiceKind::Home, ServiceKind::Msn, ServiceKind::Aim})
        if (MakeClient(kind))
            SetState(kind, ConnectionState::SigningIn);
    if (homeClient_)
        store_.SetContactFileUser(credentials_.homeUser);
}

CMessenger::Client CMessenger::MakeClient(ServiceKind kind) {
    switch (kind) {
    case ServiceKind::Home: {
        if (credentials_.homeUser.empty())
            return nullptr;
        HomeClientContext clientContext{context_.dispatcher, target_, store_, texts_,
                                        gatedFeedback_,      *this,   conversations_, context_.timers};
        homeClient_ = std::make_shared<CHomeClient>(clientContext, credentials_.homeUser,
                                                    credentials_.homePassword);
        if (SignInServer(ServiceKind::Home).tls)
            homeClient_->UseTls(ExtraCaFile());
        links_.home = homeClient_.get();
        return homeClient_;
    }
    case ServiceKind::Msn: {
        if (credentials_.msnUser.empty())
            return nullptr;
        MsnClientContext clientContext{context_.dispatcher, target_, store_, texts_,
                                       gatedFeedback_,      *this,   conversations_, context_.dataFolder,
                                       MakeMsnSettings()};
        clientContext.timers = &context_.timers;
        msnClient_ = std::make_shared<CMsnClient>(clientContext, credentials_.msnUser,
                                                  credentials_.msnPassword);
        links_.msn = msnClient_.get();
        return msnClient_;
    }
    case ServiceKind::Aim: {
        if (credentials_.aimUser.empty())
            return nullptr;
        AimClientContext clientContext{context_.dispatcher,
                                       target_,
                                       store_,
                                       texts_,
                                       gatedFeedback_,
                                       *this,
                                       conversations_,
                                       ChatWindowsOr(context_.chatWindows),
                                       context_.dataFolder,
                                       MakeAimSettings(),
                                       context_.timers};
        aimClient_ = std::make_shared<CAimClient>(clientContext, credentials_.aimUser,
                                                  credentials_.aimPassword);
        links_.aim = aimClient_.get();
        return aimClient_;
    }
    default:
        return nullptr;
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
    // Releases each worker if it waits for this thread, so that the join cannot deadlock; the
    // clients it connects were signed off before, which ends their connects.
    for (Worker& worker : workers_) {
        context_.dispatcher.closeChannel(worker.channel);
        worker.thread.join();
    }
    workers_.clear();
}

void CMessenger::JoinFinishedWorkers() {
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.done->load())
            return false;
        worker.thread.join();
        return true;
    });
}

// Worker thread: connects each service in turn; every step that touches the window runs
// through the channel, and a service signed off meanwhile is skipped.
void CMessenger::SignIn(Dispatcher::ChannelId channel, std::vector<Client> clients,
                        std::shared_ptr<std::atomic<bool>> done) {
    for (Client& client : clients) {
        if (client->SignedOff())
            continue;
        const bool connected = client->Connect(); // blocking, so not on the window's thread
        const bool ran = context_.dispatcher.call(channel, [&] {
            if (client->SignedOff() || Service(client->Kind()) != client.get())
                return; // signed out meanwhile
            if (!connected) {
                HandleServiceLost(client->Kind(), kTellUser, client->ConnectProblem());
                return;
            }
            // A service signing in again starts from a fresh list of its own.
            if (StateOf(client->Kind()) == ConnectionState::Reconnecting)
                store_.RemoveService(client->Kind());
            client->BeginSignIn();
        });
        if (!ran)
            break;
    }
    // Clients are released on the window's thread (see ReleaseRetiredClients).
    clients.clear();
    done->store(true);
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
    ChatWindowsOr(context_.chatWindows).CloseSuspended();
    for (ServiceKind kind : {ServiceKind::Home, ServiceKind::Msn, ServiceKind::Aim})
        DropClient(kind);
    states_.fill(ConnectionState::SignedOut);
    attempts_.fill(0);
    links_ = ServiceLinks{};
    EndSession();
}

void CMessenger::DropClient(ServiceKind kind) {
    switch (kind) {
    case ServiceKind::Home:
        context_.timers.stopTimer(kHomeReconnectTimer);
        links_.home = nullptr;
        if (homeClient_)
            Retire(std::move(homeClient_));
        homeClient_.reset();
        break;
    case ServiceKind::Msn:
        context_.timers.stopTimer(kMsnOnlineTimer);
        context_.timers.stopTimer(kMsnReconnectTimer);
        links_.msn = nullptr;
        if (msnClient_)
            Retire(std::move(msnClient_));
        msnClient_.reset();
        msnSignedIn_ = false;
        msnFriendlyName_.clear();
        break;
    case ServiceKind::Aim:
        context_.timers.stopTimer(kAimSignOnTimer);
        context_.timers.stopTimer(kAimReconnectTimer);
        links_.aim = nullptr;
        if (aimClient_)
            Retire(std::move(aimClient_));
        aimClient_.reset();
        aimSignedOn_ = false;
        aimDisplayName_.clear();
        break;
    default:
        break;
    }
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
    // A client whose handler is still on the stack stays until that handler has returned; it
    // asks for this event again then.
    std::erase_if(retired_, [](const Client& client) {
        return !client->InHandler() && client.use_count() == 1;
    });
    JoinFinishedWorkers();
}

std::string CMessenger::ExtraCaFile() const {
    // As for the MSN side's HTTPS: the environment's file for this run, else the saved one.
    const char* named = std::getenv(MsnSettings::kCaFileVariable);
    return named && *named ? std::string(named) : settings_.msnCaFile;
}

std::string CMessenger::ServerDownText(ServiceKind kind) const {
    switch (kind) {
    case ServiceKind::Aim:
        return texts_.AimServerDown();
    case ServiceKind::Msn:
        return texts_.MsnServerDown();
    default:
        return texts_.HomeServerDown();
    }
}

bool CMessenger::AnyServiceLeft() const {
    for (ServiceKind kind : {ServiceKind::Home, ServiceKind::Msn, ServiceKind::Aim})
        if (Service(kind) || StateOf(kind) == ConnectionState::Reconnecting)
            return true;
    return false;
}

void CMessenger::HandleServiceLost(ServiceKind kind, WParam tell, const std::string& problem) {
    if (!Service(kind))
        return;
    const ConnectionState was = StateOf(kind);
    // Only a service that had signed in is tried again: a first sign-in that fails is told.
    const bool retry = settings_.autoReconnect && tell == kTellUser &&
                       (was == ConnectionState::Online || was == ConnectionState::Reconnecting);
    // The chat rooms' windows stay to be joined again; otherwise they close with the client.
    if (retry && kind == ServiceKind::Aim && aimClient_)
        aimClient_->SuspendChatRooms(kChatRoomsWait);
    else if (kind == ServiceKind::Aim)
        ChatWindowsOr(context_.chatWindows).CloseSuspended();
    DropClient(kind);
    if (retry) {
        SetState(kind, ConnectionState::Reconnecting);
        KeepConversationsOf(kind, false);
        // The contacts stay in the list, offline, until the service is back.
        for (const auto& [key, record] : store_.items())
            if (record->service == kind && record->listed && record->status != StatusCode::Offline)
                store_.UpdateContact(key, StatusCode::Offline, record->blocked);
        ScheduleReconnect(kind);
    } else {
        // A refusal (quiet: the client has told why) is not tried again.
        SetState(kind, tell == kQuiet ? ConnectionState::Refused : ConnectionState::SignedOut);
        attempts_[static_cast<std::size_t>(kind)] = 0;
        KeepConversationsOf(kind, true);
        store_.RemoveService(kind);
        if (tell != kQuiet)
            context_.feedback.ShowNotice(
                {kind, problem.empty() ? ServerDownText(kind) : ServerDownText(kind) + "\n\n" + problem,
                 MessageKind::Error, texts_.Title()});
    }
    if (!AnyServiceLeft()) {
        // Nothing is signed in any more, and nothing will come back by itself.
        EndSession();
        state_ = UiState::SignedOut;
        pendingConversation_.clear();
        // What was typed in the login dialog and not to be remembered is not kept.
        if (context_.rememberedCredentials)
            credentials_ = context_.rememberedCredentials();
    }
    context_.view.ShowState(state_);
    context_.view.ServicesChanged();
}

int CMessenger::ReconnectTimer(ServiceKind kind) {
    return kind == ServiceKind::Home  ? kHomeReconnectTimer
           : kind == ServiceKind::Msn ? kMsnReconnectTimer
                                      : kAimReconnectTimer;
}

void CMessenger::ScheduleReconnect(ServiceKind kind) {
    const int timer = ReconnectTimer(kind);
    unsigned& attempts = attempts_[static_cast<std::size_t>(kind)];
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    const std::chrono::milliseconds wait = ReconnectDelay(attempts++, spread(random_));
    context_.timers.startTimer(timer, wait, [this, kind, timer] {
        context_.timers.stopTimer(timer);
        Reconnect(kind);
    });
    const long long seconds = (wait.count() + 999) / 1000;
    context_.feedback.ShowNotice({kind,
                                  ServerDownText(kind) + "\n" + "Trying again in " +
                                      std::to_string(seconds) +
                                      (seconds == 1 ? " second." : " seconds."),
                                  MessageKind::Error, texts_.Title()});
}

void CMessenger::Reconnect(ServiceKind kind) {
    if (StateOf(kind) != ConnectionState::Reconnecting || Service(kind))
        return;
    ApplyServerOverrides(ServerOverrides{SignInServer(ServiceKind::Home),
                                         SignInServer(ServiceKind::Aim),
                                         SignInServer(ServiceKind::Msn)},
                         texts_);
    Client client = MakeClient(kind);
    if (!client) {
        SetState(kind, ConnectionState::SignedOut);
        return;
    }
    StartConnecting({std::move(client)});
}

void CMessenger::NetworkBack() {
    for (ServiceKind kind : {ServiceKind::Home, ServiceKind::Msn, ServiceKind::Aim}) {
        if (StateOf(kind) != ConnectionState::Reconnecting || Service(kind))
            continue;
        context_.timers.stopTimer(ReconnectTimer(kind));
        attempts_[static_cast<std::size_t>(kind)] = 0;
        Reconnect(kind);
    }
}

void CMessenger::ServiceOnline(ServiceKind kind) {
    const ConnectionState was = StateOf(kind);
    SetState(kind, ConnectionState::Online);
    attempts_[static_cast<std::size_t>(kind)] = 0;
    if (was != ConnectionState::Reconnecting)
        return;
    // Back: the notice goes, and the rest comes once the client's own sign-in steps are done
    // (AIM's "toc_init_done" follows this call).
    context_.feedback.ShowNotice({kind, {}, MessageKind::Notice});
    context_.dispatcher.notify(target_, UM_SERVICE_BACK, static_cast<WParam>(kind),
                               Service(kind) ? Service(kind)->Identity() : 0);
}

void CMessenger::ServiceBack(ServiceKind kind, LParam identity) {
    ServiceClient* client = Service(kind);
    if (!client || client->Identity() != identity || StateOf(kind) != ConnectionState::Online)
        return; // lost again meanwhile
    // AIM and MSN sign in with the user's status; the home service needs telling.
    if (kind == ServiceKind::Home && myStatus_ != MyStatus::Online)
        client->SetStatus(myStatus_);
    SendWaitingText(kind);
    // The rooms whose windows waited are joined again; each window says so when it is.
    if (kind == ServiceKind::Aim && aimClient_)
        for (const std::string& room : ChatWindowsOr(context_.chatWindows).SuspendedRooms())
            aimClient_->JoinChatRoom(room);
}

void CMessenger::SendWaitingText(ServiceKind kind) {
    std::vector<ConversationId> ids;
    for (Conversation* conversation : conversations_.OfService(kind)) {
        conversation->serviceLost = false;
        ids.push_back(conversation->id);
    }
    for (ConversationId id : ids) {
        Conversation* conversation = conversations_.Find(id);
        if (!conversation)
            continue;
        // In order, each piece as the window's send would; what fails goes back with the rest.
        const std::vector<std::string> pieces = std::exchange(conversation->outgoing, {});
        SendOutcome outcome;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            SendOutcome piece = SendInstantMessage(id, pieces[i]);
            outcome.sent.insert(outcome.sent.end(), piece.sent.begin(), piece.sent.end());
            outcome.queued.insert(outcome.queued.end(), piece.queued.begin(), piece.queued.end());
            if (piece.failure != SendFailure::None && piece.failure != SendFailure::Empty) {
                outcome.failure = piece.failure;
                outcome.reason = piece.reason;
                outcome.unsent = piece.unsent;
                for (std::size_t j = i + 1; j < pieces.size(); ++j)
                    outcome.unsent += " " + pieces[j];
                break;
            }
        }
        conversation = conversations_.Find(id);
        if (!conversation)
            continue;
        if (!outcome.sent.empty() || outcome.failure != SendFailure::None)
            conversations_.Tell(*conversation, UM_SEND_RESULT, reinterpret_cast<WParam>(&outcome));
        if (Conversation* again = conversations_.Find(id))
            conversations_.Tell(*again, UM_CONTACT_STATE);
    }
}

void CMessenger::KeepConversationsOf(ServiceKind kind, bool giveBackWaiting) {
    // The windows stay with their history and say that the service has gone.
    for (Conversation* conversation : conversations_.OfService(kind)) {
        const ConversationId id = conversation->id;
        conversation->serviceLost = true;
        conversation->switchboard = 0;
        conversation->participants.clear();
        if (giveBackWaiting)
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
    ServiceOnline(ServiceKind::Aim);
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
        if (msnClient_) {
            msnClient_->GoOnline();
            // Online from now on: conversations can be asked for.
            ServiceOnline(ServiceKind::Msn);
        }
    });
}

void CMessenger::ShowNewMail(const std::string& sender, const std::string& subject) {
    context_.view.ShowNewMail(sender, subject);
}

void CMessenger::OpenInboxPage(const std::filesystem::path& page) {
    context_.view.OpenOwnPage(page.string());
}

void CMessenger::ShowMaintenanceNotice(const std::string& text) {
    context_.feedback.ShowNotice({ServiceKind::Msn, text, MessageKind::Notice, "MSN"});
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
            HandleServiceLost(ServiceKind::Home, wParam);
        break;
    case UM_AIM_DISCONNECTED:
        if (aimClient_ && lParam == aimClient_->Identity())
            HandleServiceLost(ServiceKind::Aim, wParam);
        break;
    case UM_MSN_DISCONNECTED:
        if (msnClient_ && lParam == msnClient_->Identity())
            HandleServiceLost(ServiceKind::Msn, wParam);
        break;
    case UM_RELEASE_CLIENTS:
        ReleaseRetiredClients();
        break;
    case UM_SERVICE_BACK:
        ServiceBack(static_cast<ServiceKind>(wParam), lParam);
        break;
    default:
        break;
    }
}

void CMessenger::HomeSignedIn() {
    ServiceOnline(ServiceKind::Home);
    ShowSignedInView();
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
    if (conversation && StateOf(conversation->service) == ConnectionState::Reconnecting) {
        // The service comes back by itself: the text waits for it, in pieces it will take.
        std::string rest;
        outcome.queued = SplitToFit(
            trimmed, [](std::string_view piece) { return piece.size() <= kWaitingPieceBytes; },
            rest);
        conversation->outgoing.insert(conversation->outgoing.end(), outcome.queued.begin(),
                                      outcome.queued.end());
        conversation->outgoingFont = settings_.chatFont;
        return outcome;
    }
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
            // From the piece that failed: blank runs left out between pieces stay out.
            outcome.unsent = JoinFields(pieces, done, "") + rest;
            return outcome;
        }
        if (result == ServiceClient::SendResult::Sent) {
            outcome.sent.push_back(piece);
            ++done;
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
    // The store speaks while a reply of a service is handled: never a box that waits.
    context_.feedback.ShowNotice({ServiceKind::Group, text, kind, caption});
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
