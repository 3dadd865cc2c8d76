#include "msn/CMsnClient.h"

#include "core/ItemKey.h"
#include "core/SendOutcome.h"
#include "core/Text.h"
#include "msn/MsnMime.h"
#include "msn/MsnSocketConnection.h"
#include "msn/MsnWire.h"
#include "msn/SecurePassportFetcher.h"
#include "net/CFetchCancel.h"
#include "net/DebugLog.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace corvid {

namespace {

constexpr char kMsnCaption[] = "MSN";
constexpr char kLoginFailed[] = "MSN connection failed, check login info and try again";
constexpr char kRefusalCaption[] = "MSN ERROR MESSAGE";
constexpr char kProblem[] = "problem with msn connection";
constexpr char kWrongPassword[] = "MSN sign-in failed: wrong address or password";
constexpr int kMaintenanceText = 109;

LParam NextIdentity() {
    static std::atomic<LParam> next{1};
    return next++;
}

// The address in an MSN record key.
std::string AddressOfKey(const std::string& key) {
    const std::size_t at = key.find(kKeySeparator);
    return at == std::string::npos ? std::string() : key.substr(at + kKeySeparator.size());
}

bool IsNumeric(const std::string& word) {
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

MsnPassportService RealPassport(const MsnSettings& settings) {
    return [settings](const PassportRequest& request, const std::shared_ptr<CFetchCancel>& cancel) {
        FetchOptions options;
        options.extraCaFile = settings.extraCaFile;
        options.connectTimeout = settings.passportConnectTimeout;
        options.totalTimeout = settings.passportTotalTimeout;
        options.cancel = cancel;
        SecurePassportFetcher fetcher(options);
        return RunPassportExchange(request, fetcher);
    };
}

} // namespace

// Counts running handlers (the switchboards' too), so that the client is not destroyed under
// one; a client signed off meanwhile asks to be released once the outermost has returned.
class CMsnClient::Scope {
  public:
    explicit Scope(CMsnClient& client) : client_(client) { ++client_.handlerDepth_; }
    ~Scope() {
        if (--client_.handlerDepth_ != 0)
            return;
        if (client_.closing_)
            client_.context_.dispatcher.notify(client_.context_.mainWindow, UM_RELEASE_CLIENTS);
        else
            client_.ReleaseSwitchboards();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    CMsnClient& client_;
};

CMsnClient::CMsnClient(const MsnClientContext& context, std::string loginName, std::string password)
    : context_(context), loginName_(NormalizeMsnAddress(loginName)), password_(std::move(password)),
      friendlyName_(loginName_), identity_(NextIdentity()),
      contactList_(context.store, context.feedback, *this),
      mailbox_(loginName_, context.settings.mailDomain, context.settings.mailSite),
      keepAlive_(context.settings.pingInterval, context.settings.pingAnswerWait),
      cancel_(std::make_shared<CFetchCancel>()) {
    if (!context_.connections)
        context_.connections = MsnSocketConnection::Factory(context_.dispatcher);
    if (!context_.passport)
        context_.passport = RealPassport(context_.settings);
    channel_ = context_.dispatcher.openChannel();
    target_ = context_.dispatcher.addTarget(*this);
    connection_ = context_.connections(MsnConnectionKind::Notification, *this);
}

CMsnClient::~CMsnClient() {
    SignOff();
    JoinWorkers();
    switchboards_.clear();
    context_.dispatcher.removeTarget(target_);
}

bool CMsnClient::Connect() {
    // The closing mark ends a connect under way when the user signs out.
    if (connection_->Open(context_.texts.MsnHost(), context_.texts.MsnPort(), &closing_))
        return true;
    if (!closing_ && !ended_.exchange(true))
        context_.dispatcher.notify(context_.mainWindow, UM_MSN_DISCONNECTED, kTellUser, identity_);
    return false;
}

void CMsnClient::BeginSignIn() {
    if (closing_ || ended_)
        return;
    context_.main.SetMsnFriendlyName(friendlyName_);
    SendVersion();
}

void CMsnClient::SendVersion() {
    transactionId_ = 0;
    SendCommand("VER " + TransactionId() + " MSNP9 CVR0");
}

void CMsnClient::SignOff() {
    // The closing mark comes first, so that no disconnect event follows.
    if (closing_.exchange(true))
        return;
    cancel_->Cancel();
    StopTimers();
    context_.dispatcher.closeChannel(channel_);
    connection_->Close();
    for (const auto& board : switchboards_)
        board->Close();
    JoinWorkers();
}

void CMsnClient::StartWorker(std::function<void()> job) {
    workers_.emplace_back(std::move(job));
}

void CMsnClient::JoinWorkers() {
    // Every worker ends at once: its connect or fetch is cancelled, its call released.
    for (std::thread& worker : workers_)
        if (worker.joinable())
            worker.join();
    workers_.clear();
}

bool CMsnClient::SendCommand(const std::string& text) {
    const std::optional<std::string> line = MsnCommandLine(text);
    return line && SendPayloadCommand(*line);
}

bool CMsnClient::SendStampedCommand(const std::string& text) {
    const std::string command = Trim(text);
    return !command.empty() && SendCommand(WithMsnTransactionId(command, TransactionId()));
}

bool CMsnClient::SendPayloadCommand(const std::string& bytes) {
    if (closing_ || ended_ || !connection_->Send(bytes))
        return false;
    ++transactionId_;
    return true;
}

void CMsnClient::Flush() {
    if (closing_ || ended_)
        return;
    if (std::optional<std::string> line =
            queue_.Next([this](const std::string& group) { return contactList_.GroupId(group); }))
        SendStampedCommand(*line);
}

void CMsnClient::Lost(WParam quiet) {
    if (closing_ || ended_.exchange(true))
        return;
    StopTimers();
    context_.dispatcher.notify(context_.mainWindow, UM_MSN_DISCONNECTED, quiet, identity_);
    connection_->Close();
}

void CMsnClient::StopTimers() {
    if (context_.timers && keepAlive_.Running())
        context_.timers->stopTimer(kKeepAliveTimer);
    keepAlive_.Stop();
    if (context_.timers && requestTimerRunning_)
        context_.timers->stopTimer(kRequestTimer);
    requestTimerRunning_ = false;
}

void CMsnClient::ScheduleKeepAlive() {
    if (!context_.timers || !keepAlive_.Running())
        return;
    context_.timers->startTimer(kKeepAliveTimer,
                                keepAlive_.UntilNextCheck(MsnKeepAlive::Clock::now()),
                                [this] { KeepAliveTick(); });
}

void CMsnClient::KeepAliveTick() {
    if (closing_ || ended_)
        return;
    Scope scope(*this);
    switch (keepAlive_.Check(MsnKeepAlive::Clock::now())) {
    case MsnKeepAlive::Due::Ping:
        // "PNG" carries no transaction id.
        if (!connection_->Send("PNG\r\n")) {
            Lost(kTellUser);
            return;
        }
        break;
    case MsnKeepAlive::Due::Lost:
        DebugLog("MSN: the server did not answer the ping\r\n");
        Lost(kTellUser);
        return;
    case MsnKeepAlive::Due::Nothing:
        break;
    }
    ScheduleKeepAlive();
}

void CMsnClient::ScheduleRequestCheck() {
    if (!context_.timers)
        return;
    if (pendingConversations_.empty()) {
        if (requestTimerRunning_)
            context_.timers->stopTimer(kRequestTimer);
        requestTimerRunning_ = false;
        return;
    }
    const auto due = pendingConversations_.front().asked + context_.settings.switchboardRequestWait;
    const auto left = std::max(
        std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(1));
    requestTimerRunning_ = true;
    context_.timers->startTimer(kRequestTimer, left, [this] { RequestTick(); });
}

void CMsnClient::RequestTick() {
    if (closing_ || ended_)
        return;
    Scope scope(*this);
    const auto now = std::chrono::steady_clock::now();
    std::vector<ConversationId> expired;
    while (!pendingConversations_.empty() &&
           now - pendingConversations_.front().asked >= context_.settings.switchboardRequestWait) {
        expired.push_back(pendingConversations_.front().conversation);
        pendingConversations_.pop_front();
    }
    ScheduleRequestCheck();
    for (ConversationId id : expired)
        GiveUpRequest(id, "The message was not sent: the MSN server did not answer the request "
                          "for a conversation.");
}

void CMsnClient::GiveUpRequest(ConversationId id, const std::string& reason) {
    // A conversation that got a switchboard meanwhile (the other side called) goes on there.
    const Conversation* conversation = context_.conversations.Find(id);
    if (conversation && BoardOf(*conversation))
        return;
    context_.conversations.GiveBackWaiting(id, SendFailure::Unreachable, reason);
}

void CMsnClient::OnConnectionLost() {
    // Reader thread: notify only, the user-interface thread may be waiting for this one.
    if (closing_ || ended_.exchange(true))
        return;
    context_.dispatcher.notify(context_.mainWindow, UM_MSN_DISCONNECTED, kTellUser, identity_);
}

void CMsnClient::ShowBox(const std::string& text, const std::string& caption) {
    context_.feedback.ShowNotice(
        {ServiceKind::Msn, text, MessageKind::Error, caption.empty() ? kMsnCaption : caption});
}

void CMsnClient::OnCommand(const std::string& line) {
    if (closing_ || ended_)
        return;
    keepAlive_.Heard(MsnKeepAlive::Clock::now());
    const Fields fields = SplitMsnFields(line);
    if (fields.empty())
        return;
    Scope scope(*this);
    Dispatch(fields);
}

void CMsnClient::Dispatch(const Fields& fields) {
    if (fields[0] == "911") {
        On911();
        return;
    }
    const std::string command = ToUpper(fields[0]);
    if (command == "QNG")
        keepAlive_.Answered(MsnKeepAlive::Clock::now());
    else if (command == "VER")
        OnVersion();
    else if (command == "CVR")
        OnClientVersion();
    else if (command == "USR")
        OnUsr(fields);
    else if (command == "SYN")
        OnSyn(fields);
    else if (command == "INF")
        OnInf(fields);
    else if (command == "XFR" && fields.size() >= 3 && fields[2] == "NS")
        OnTransfer(fields);
    else if (command == "XFR" && fields.size() >= 3 && fields[2] == "SB")
        OnSwitchboardAddress(fields);
    else if (command == "RNG")
        OnRing(fields);
    else if (command == "ILN" && fields.size() >= 5)
        contactList_.OnPresence(fields[2], fields[3], fields[4], true);
    else if (command == "LSG")
        contactList_.OnLsg(fields);
    else if (command == "CHL")
        OnChallenge(fields);
    else if (command == "REA")
        OnRename(fields);
    else if (command == "NLN" && fields.size() >= 4)
        contactList_.OnPresence(fields[1], fields[2], fields[3], false);
    else if (command == "FLN")
        contactList_.OnFln(fields);
    else if (command == "URL")
        OnUrl(fields);
    else if (command == "ADG")
        contactList_.OnAdg(fields);
    else if (command == "REM")
        contactList_.OnRem(fields);
    else if (command == "ADD")
        contactList_.OnAdd(fields);
    else if (command == "LST")
        contactList_.OnLst(fields);
    else if (IsNumeric(command))
        OnError(fields);
    // "CHG", "RMG" and anything else: nothing to do.
}

void CMsnClient::OnVersion() {
    SendCommand("CVR " + TransactionId() + " 0x0409 winnt 5.1 i386 MSNMSGR 6.0.0602 MSMSGS " +
                loginName_);
}

void CMsnClient::OnClientVersion() {
    SendCommand("USR " + TransactionId() + " TWN I " + loginName_);
}

void CMsnClient::OnTransfer(const Fields& fields) {
    std::string host;
    std::string port;
    if (fields.size() < 4 || !SplitMsnHostPort(fields[3], host, port))
        return;
    // A server that sends the client round for ever would keep it signing in.
    if (++transfers_ > context_.settings.maxServerTransfers) {
        Lost(kTellUser);
        return;
    }
    // A fresh session on the new server: ids from 0, no list version, not synchronised.
    connection_->Close();
    oldConnections_.push_back(std::move(connection_));
    connection_ = context_.connections(MsnConnectionKind::Notification, *this);
    transactionId_ = 0;
    listVersion_ = 0;
    synchronised_ = false;
    MsnConnection* next = connection_.get();
    StartWorker([this, host, port, next] {
        const bool connected = next->Open(host, port, &closing_);
        context_.dispatcher.call(channel_,
                                 [this, connected, next] { OnTransferConnected(connected, next); });
    });
}

void CMsnClient::OnTransferConnected(bool connected, const MsnConnection* connection) {
    if (closing_ || ended_ || connection != connection_.get())
        return;
    Scope scope(*this);
    oldConnections_.clear();
    if (!connected) {
        Lost(kTellUser);
        return;
    }
    SendVersion();
}

void CMsnClient::OnUsr(const Fields& fields) {
    if (fields.size() < 5)
        return;
    if (fields[2] == "TWN") {
        // The challenge goes into a header of the request that carries the password: a line
        // end in it would add headers of the server's choosing.
        const std::string& challenge = fields[4];
        if (std::any_of(challenge.begin(), challenge.end(), IsControl)) {
            ShowBox(kProblem, kMsnCaption);
            Lost(kQuiet);
            return;
        }
        StartPassport(challenge);
    } else if (fields[2] == "OK") {
        if (!signedIn_) {
            keepAlive_.Start(MsnKeepAlive::Clock::now());
            ScheduleKeepAlive();
        }
        signedIn_ = true;
        friendlyName_ = MsnShownName(fields[4], loginName_);
        context_.main.SetMsnSignedIn(true);
        context_.main.SetMsnFriendlyName(friendlyName_);
        context_.main.ShowSignedInView();
        if (!synchronised_) {
            synchronised_ = true;
            SendCommand("SYN " + TransactionId() + " " + std::to_string(listVersion_));
        }
    }
}

void CMsnClient::StartPassport(const std::string& challenge) {
    // One exchange per sign-in.
    if (passportStarted_)
        return;
    passportStarted_ = true;
    PassportRequest request;
    request.nexusHost = context_.settings.nexusHost;
    request.messengerHost = context_.settings.messengerHost;
    request.login = loginName_;
    request.password = password_;
    request.challenge = challenge;
    request.maxRedirects = context_.settings.maxPassportRedirects;
    StartWorker([this, request = std::move(request)] {
        const PassportResult result = context_.passport(request, cancel_);
        context_.dispatcher.call(channel_, [this, result] { OnPassportDone(result); });
    });
}

void CMsnClient::OnPassportDone(const PassportResult& result) {
    if (closing_ || ended_)
        return;
    Scope scope(*this);
    switch (result.outcome) {
    case PassportOutcome::Ticket:
        SendCommand("USR " + TransactionId() + " TWN S " + result.ticket);
        return;
    case PassportOutcome::Cancelled:
        return;
    case PassportOutcome::NexusFailed:
        Lost(kTellUser);
        return;
    case PassportOutcome::NoAnswer:
    case PassportOutcome::UnsafeRedirect:
        ShowBox(kLoginFailed, kMsnCaption);
        break;
    case PassportOutcome::Refused:
        if (!result.reason.empty())
            ShowBox(result.reason, kRefusalCaption);
        else if (result.final)
            ShowBox(kWrongPassword, kRefusalCaption);
        break;
    case PassportOutcome::NotAccepted:
        break;
    }
    // The user has been told (or there is nothing to tell); the box may have ended the session.
    Lost(kQuiet);
}

void CMsnClient::OnSyn(const Fields& fields) {
    if (fields.size() < 3)
        return;
    listVersion_ = DecimalValue(fields[2]);
    context_.main.StartMsnOnlineTimer();
}

void CMsnClient::OnInf(const Fields& fields) {
    if (fields.size() < 3)
        return;
    if (fields[2] != "MD5") {
        ShowBox(kProblem, kMsnCaption);
        Lost(kQuiet);
        return;
    }
    // No answer to an MD5 challenge is made: the server that asks for one is not served.
    SendCommand("USR " + TransactionId() + " MD5 I " + loginName_);
}

void CMsnClient::On911() {
    // The server refused the sign-in and closes: the session ends without a box.
    Lost(kQuiet);
}

void CMsnClient::OnChallenge(const Fields& fields) {
    if (fields.size() < 3)
        return;
    SendPayloadCommand(MsnQryCommand(TransactionId(), context_.settings.productId,
                                     MsnChallengeAnswer(fields[2], context_.settings.productKey)));
}

void CMsnClient::OnRename(const Fields& fields) {
    if (fields.size() < 5)
        return;
    if (NormalizeMsnAddress(fields[3]) == loginName_) {
        friendlyName_ = MsnShownName(fields[4], loginName_);
        context_.main.SetMsnFriendlyName(friendlyName_);
    } else {
        contactList_.OnRenamed(fields[3], fields[4]);
    }
}

void CMsnClient::OnUrl(const Fields& fields) {
    if (fields.size() < 5)
        return;
    mailbox_.OnUrlReply(fields);
    OpenPage(mailbox_.InboxPage(password_, std::time(nullptr)));
}

bool CMsnClient::OpenPage(const std::optional<MsnInboxPageValues>& values) {
    if (!values)
        return false;
    const std::optional<std::string> page = BuildMsnInboxPage(*values);
    if (!page) {
        DebugLog("MSN: the mail page's address is not an https address\r\n");
        return false;
    }
    if (!WriteMsnInboxPage(context_.dataFolder, *page))
        return false;
    context_.main.OpenInboxPage(MsnInboxPagePath(context_.dataFolder));
    return true;
}

void CMsnClient::OnMessage(const std::string& unit) {
    if (closing_ || ended_)
        return;
    keepAlive_.Heard(MsnKeepAlive::Clock::now());
    MsnMessageUnit message;
    if (!SplitMsnMessage(unit, message))
        return;
    Scope scope(*this);
    const MsnMailbox::Notice notice = mailbox_.OnServerMessage(message.payload);
    switch (notice.kind) {
    case MsnMailbox::Notice::Kind::NewMail:
        context_.main.ShowNewMail(notice.from, notice.subject);
        break;
    case MsnMailbox::Notice::Kind::Maintenance:
        context_.main.ShowMaintenanceNotice(notice.minutes + " " +
                                            context_.texts.Text(kMaintenanceText));
        break;
    case MsnMailbox::Notice::Kind::None:
    case MsnMailbox::Notice::Kind::MailReady:
        break;
    }
}

void CMsnClient::OnError(const Fields& fields) {
    // A refused "XFR ... SB" ends that request; any other refusal lets the queue go on, as its
    // reply will not come.
    if (fields.size() >= 2) {
        auto it = std::find_if(
            pendingConversations_.begin(), pendingConversations_.end(),
            [&](const PendingConversation& pending) { return pending.transactionId == fields[1]; });
        if (it != pendingConversations_.end()) {
            const ConversationId id = it->conversation;
            pendingConversations_.erase(it);
            GiveUpRequest(id, "The message was not sent: the MSN server opened no conversation "
                              "(error " +
                                  fields[0] + ").");
            return;
        }
    }
    if (const std::optional<std::string> text = MsnErrorText(fields[0]))
        ShowBox(*text);
    Flush();
}

void CMsnClient::GoOnline() {
    if (closing_ || ended_ || !signedIn_)
        return;
    online_ = true;
    SendCommand("CHG " + TransactionId() + " " +
                std::string(MsnStatusWord(context_.main.OwnStatus())));
}

void CMsnClient::SetStatus(MyStatus status) {
    if (online_)
        SendCommand("CHG " + TransactionId() + " " + std::string(MsnStatusWord(status)));
}

ConversationId CMsnClient::RequestConversation(const std::string& key) {
    if (!online_)
        return 0;
    const ContactRecord* record = context_.store.Find(key);
    if (!record || record->service != ServiceKind::Msn || record->blocked)
        return 0;
    Conversation& conversation = context_.conversations.With(
        ServiceKind::Msn, key, NormalizeMsnAddress(record->info.str()), record->displayName,
        [&](const Conversation& candidate) {
            const auto& people = candidate.participants;
            return people.empty() || people == std::vector<std::string>{key};
        });
    const ConversationId id = conversation.id;
    // An invitation that nobody answered gives way to a new one, which carries the text that
    // waited for it.
    if (CMsnSwitchboard* board = BoardOf(conversation);
        board && board->SignedInToBoard() && board->Participants().empty())
        board->HandOver();
    context_.conversations.ShowWindow(conversation);
    Conversation* again = context_.conversations.Find(id);
    return again && EnsureSwitchboard(*again) ? id : 0;
}

CMsnSwitchboard* CMsnClient::BoardOf(const Conversation& conversation) const {
    for (const auto& board : switchboards_)
        if (board->Id() == conversation.switchboard && !board->Ended())
            return board.get();
    return nullptr;
}

bool CMsnClient::EnsureSwitchboard(Conversation& conversation) {
    if (closing_ || ended_ || !online_)
        return false;
    if (BoardOf(conversation))
        return true;
    conversation.switchboard = 0;
    const bool asked = std::any_of(pendingConversations_.begin(), pendingConversations_.end(),
                                   [&](const PendingConversation& pending) {
                                       return pending.conversation == conversation.id;
                                   });
    if (asked)
        return true;
    const std::string id = TransactionId();
    if (!SendCommand("XFR " + id + " SB"))
        return false;
    pendingConversations_.push_back({id, conversation.id, std::chrono::steady_clock::now()});
    if (!requestTimerRunning_)
        ScheduleRequestCheck();
    return true;
}

void CMsnClient::OnSwitchboardAddress(const Fields& fields) {
    // "XFR", id, "SB", host:port, "CKI", cookie: the answer to the request of that id, else
    // to the oldest one.
    if (pendingConversations_.empty())
        return;
    auto it = std::find_if(
        pendingConversations_.begin(), pendingConversations_.end(),
        [&](const PendingConversation& pending) { return pending.transactionId == fields[1]; });
    if (it == pendingConversations_.end())
        it = pendingConversations_.begin();
    const ConversationId id = it->conversation;
    pendingConversations_.erase(it);
    Conversation* conversation = context_.conversations.Find(id);
    // The window closed meanwhile, or the other side called first.
    if (!conversation || BoardOf(*conversation))
        return;
    CMsnSwitchboard::Invitation invitation;
    if (fields.size() < 6 || !SplitMsnHostPort(fields[3], invitation.host, invitation.port)) {
        context_.conversations.GiveBackWaiting(
            id, SendFailure::Unreachable,
            "The message was not sent: the MSN server gave no conversation server.");
        return;
    }
    invitation.cookie = fields[5];
    // Everyone the conversation was last with is called, not only the person it began with.
    std::vector<std::string> invitees;
    for (const std::string& key : conversation->participants)
        if (std::string address = AddressOfKey(key); !address.empty())
            invitees.push_back(std::move(address));
    if (invitees.empty())
        invitees.push_back(conversation->contactName);
    StartSwitchboard(*conversation, std::move(invitees), std::move(invitation));
}

void CMsnClient::OnRing(const Fields& fields) {
    // "RNG", conversation id, host:port, "CKI", cookie, caller, caller's name.
    if (fields.size() < 7)
        return;
    CMsnSwitchboard::Invitation invitation;
    if (!SplitMsnHostPort(fields[2], invitation.host, invitation.port))
        return;
    const std::string caller = NormalizeMsnAddress(fields[5]);
    if (caller.empty() || caller == loginName_)
        return;
    const std::string key = MakeItemKey(ServiceKind::Msn, caller);
    ContactRecord* record = context_.store.Find(key);
    if (!record)
        record = &context_.store.AddUnlisted(ServiceKind::Msn, StatusCode::Online, false,
                                             MsnShownName(fields[6], caller), caller);
    // A blocked caller is not answered.
    if (record->blocked)
        return;
    // The caller's conversation that has no switchboard, or one with nobody else, takes the
    // new switchboard; a conversation with others goes on as it is beside a new one.
    Conversation& conversation = context_.conversations.With(
        ServiceKind::Msn, key, caller, record->displayName, [&](const Conversation& candidate) {
            const CMsnSwitchboard* board = BoardOf(candidate);
            return !board || board->Participants().empty() ||
                   board->Participants() == std::vector<std::string>{caller};
        });
    // A call crossing ours: ours gives way, and the text that waited for it goes on this one.
    if (CMsnSwitchboard* old = BoardOf(conversation))
        old->HandOver();
    invitation.cookie = fields[4];
    invitation.conversationId = fields[1];
    invitation.incoming = true;
    StartSwitchboard(conversation, {}, std::move(invitation));
}

void CMsnClient::StartSwitchboard(Conversation& conversation, std::vector<std::string> invitees,
                                  CMsnSwitchboard::Invitation invitation) {
    // Ids are unique for the whole run, so that a conversation never mistakes a switchboard
    // of an earlier sign-in for its own.
    static std::atomic<std::uint64_t> nextSwitchboard{1};
    MsnSwitchboardContext boardContext{
        context_.dispatcher, target_,       context_.store,         context_.texts,
        context_.feedback,   context_.main, context_.conversations, context_.connections,
        handlerDepth_};
    auto board =
        std::make_unique<CMsnSwitchboard>(boardContext, nextSwitchboard++, conversation.id,
                                          std::move(invitees), loginName_, std::move(invitation));
    conversation.switchboard = board->Id();
    board->Start();
    switchboards_.push_back(std::move(board));
}

std::vector<const CMsnSwitchboard*> CMsnClient::Switchboards() const {
    std::vector<const CMsnSwitchboard*> live;
    for (const auto& board : switchboards_)
        if (!board->Ended())
            live.push_back(board.get());
    return live;
}

void CMsnClient::handleEvent(Event event, WParam wParam, LParam) {
    if (event == UM_MSN_SWITCHBOARD_LOST) {
        Scope scope(*this);
        for (const auto& board : switchboards_) {
            if (board->Id() != wParam)
                continue;
            const ConversationId served = board->Serves();
            board->ConnectionLost();
            // Text that waited goes on a new switchboard. Without one the notification
            // connection is gone too, and its loss decides: it waits for MSN to come back, or
            // goes back to the window.
            if (Conversation* conversation = context_.conversations.Find(served);
                conversation && !conversation->outgoing.empty())
                EnsureSwitchboard(*conversation);
            break;
        }
    } else if (event == UM_MSN_RELEASE_SWITCHBOARDS && handlerDepth_ == 0) {
        ReleaseSwitchboards();
    }
}

void CMsnClient::ReleaseSwitchboards() {
    std::erase_if(switchboards_, [](const std::unique_ptr<CMsnSwitchboard>& board) {
        return board->Ended() && !board->InHandler();
    });
}

ServiceClient::SendResult CMsnClient::SendInstantMessage(Conversation& conversation,
                                                         const std::string& text,
                                                         const CharFormat& font) {
    if (closing_ || ended_ || Trim(text).empty() || !FitsOneMessage(conversation, text, font))
        return SendResult::Failed;
    CMsnSwitchboard* board = BoardOf(conversation);
    // Text behind text that waits, waits too: the order stays.
    if (board && board->CanSendNow() && conversation.outgoing.empty())
        return board->SendText(text, font) ? SendResult::Sent : SendResult::Failed;
    // Nobody there (yet, or any more), or the last message not yet answered: it goes out once
    // the people have joined and the switchboard has answered.
    conversation.outgoing.push_back(text);
    conversation.outgoingFont = font;
    if (!EnsureSwitchboard(conversation)) {
        conversation.outgoing.pop_back();
        return SendResult::Failed;
    }
    return SendResult::Queued;
}

bool CMsnClient::FitsOneMessage(const Conversation&, const std::string& text,
                                const CharFormat& font) const {
    return CMsnSwitchboard::FitsOneMessage(text, font);
}

bool CMsnClient::SendTypingNotice(ConversationId id) {
    const Conversation* conversation = context_.conversations.Find(id);
    CMsnSwitchboard* board = conversation ? BoardOf(*conversation) : nullptr;
    return board && board->SendTypingNotice();
}

void CMsnClient::LeaveConversation(ConversationId id) {
    std::erase_if(pendingConversations_,
                  [&](const PendingConversation& pending) { return pending.conversation == id; });
    const Conversation* conversation = context_.conversations.Find(id);
    if (CMsnSwitchboard* board = conversation ? BoardOf(*conversation) : nullptr)
        board->Leave();
}

bool CMsnClient::RequestInbox() {
    return signedIn_ && mailbox_.Ready() && SendCommand("URL " + TransactionId() + " INBOX");
}

bool CMsnClient::RequestCompose(const std::string& address) {
    const std::string contact = NormalizeMsnAddress(address);
    return signedIn_ && mailbox_.Ready() && !contact.empty() &&
           SendCommand("URL " + TransactionId() + " COMPOSE " + contact);
}

bool CMsnClient::OpenNewMailPage() {
    return !closing_ && OpenPage(mailbox_.NewMailPage(password_, std::time(nullptr)));
}

bool CMsnClient::Rename(const std::string& friendlyName) {
    const std::string name = Trim(WithoutControls(friendlyName));
    return signedIn_ && !name.empty() &&
           SendCommand("REA " + TransactionId() + " " + loginName_ + " " + EncodeMsnName(name));
}

} // namespace corvid
