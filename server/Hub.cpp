/*
 * Keeps one Client record per peer id and moves it through phases. Fresh accepts only LOGIN and
 * REGISTER. Checking holds later lines while a throttled password check runs through offload_.
 * Online dispatches commands, and Registering and Closed ignore input. online_ maps each user key
 * held here to its peer id, and watchers_ maps a user key to the ids of clients listing that user;
 * the first and last watcher start and stop cluster_.Watch. Messages and status for users not here
 * go through cluster_, with the store as fallback when no node listens. The cluster calls back
 * into FromCluster, Listening and RemotePresence, and meetings_ remembers (requester, target)
 * pairs so that only a real request can be answered.
 */
#include "Hub.h"

#include "LineCodec.h"

#include <algorithm>
#include <memory>

namespace corvidserver {

namespace {

// Bounds checked at registration; kMaxName also bounds the name that REM echoes back.
constexpr size_t kMaxName = 64;
constexpr size_t kMaxEmail = 254;
constexpr size_t kMaxPassword = 1024;
constexpr std::string_view kStatusLetters = "OBRAPLFN";
// Waiting messages taken from the store at a time.
constexpr int64_t kBacklogBatch = 16;

// Trimmed and lowercased, so " Alice " and "alice" are the same account key.
std::string KeyOf(std::string_view name) {
    return LineCodec::Lower(LineCodec::Trim(name));
}

// Names and e-mails travel inside ":" fields and "~" / "*|" lists, so none of those may appear.
bool CleanField(std::string_view text, size_t maxSize) {
    if (text.empty() || text.size() > maxSize || text.find_first_of(":~") != text.npos ||
        text.find("*|") != text.npos) {
        return false;
    }
    // Control bytes below 0x20 and 0x7F are refused; bytes of 0x80 and above pass, because each is
    // read as unsigned char.
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

// Holds, Insert and Erase need the vector in ascending order. Insert skips a key already present,
// and Erase ignores one that is absent.
bool Holds(const std::vector<std::string>& sorted, const std::string& key) {
    return std::binary_search(sorted.begin(), sorted.end(), key);
}

void Insert(std::vector<std::string>& sorted, const std::string& key) {
    auto at = std::lower_bound(sorted.begin(), sorted.end(), key);
    if (at == sorted.end() || *at != key) {
        sorted.insert(at, key);
    }
}

void Erase(std::vector<std::string>& sorted, const std::string& key) {
    auto at = std::lower_bound(sorted.begin(), sorted.end(), key);
    if (at != sorted.end() && *at == key) {
        sorted.erase(at);
    }
}

// Removes every occurrence of the id, not just the first.
void EraseId(std::vector<uint64_t>& ids, uint64_t id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

} // namespace

const Hub::Client::Lists Hub::Client::kNoLists{};

// With no cluster given, cluster_ refers to the hub's own standalone_, whose Send runs the nobody
// callback at once.
Hub::Hub(Store& store, PasswordHasher hasher, Offload offload, HubLimits limits, Log log,
         Defer defer, Cluster* cluster)
    : store_(store), cluster_(cluster ? *cluster : standalone_), hasher_(hasher),
      offload_(std::move(offload)), defer_(std::move(defer)), limits_(limits), log_(std::move(log)),
      signIn_(limits.signIn), registration_(limits.registration) {
    // Every cluster callback is routed back into this hub, so the hub must outlive the cluster's
    // use of these handlers.
    cluster_.SetHandlers(
        {[this](const std::string& key, const ClusterMessage& m) { FromCluster(key, m); },
         [this](const std::string& key) { Listening(key); },
         [this](const ClusterMessage& m) { RemotePresence(m); }});
}

// Creates the record if absent. Command, Detach and Drained ignore any peer whose record is not in
// clients_.
void Hub::Attach(Peer& peer) {
    clients_[peer.Id()].peer = &peer;
}

// An empty string both for an unknown peer and for one not yet signed in.
std::string Hub::UserOf(const Peer& peer) const {
    auto it = clients_.find(peer.Id());
    return it != clients_.end() && it->second.phase == Phase::Online ? it->second.name
                                                                     : std::string();
}

bool Hub::SignedIn(const Peer& peer) const {
    auto it = clients_.find(peer.Id());
    return it != clients_.end() && it->second.phase == Phase::Online;
}

void Hub::Command(Peer& peer, std::string_view line) {
    auto it = clients_.find(peer.Id());
    if (it == clients_.end()) {
        return;
    }
    Client& client = it->second;
    auto fields = LineCodec::SplitFields(line);
    // A line with no fields does nothing in any phase.
    if (fields.empty()) {
        return;
    }
    switch (client.phase) {
    case Phase::Fresh:
        // Nothing but LOGIN and REGISTER means anything before sign-in; the rest is ignored.
        if (fields[0] == "LOGIN") {
            Login(client, fields);
        } else if (fields[0] == "REGISTER") {
            Register(client, fields);
        }
        break;
    // Lines that arrive during the password check are kept up to maxHeldCommands, and later ones
    // are dropped. FinishLogin replays the kept lines once the user is online.
    case Phase::Checking:
        if (client.held.size() < limits_.maxHeldCommands) {
            client.held.emplace_back(line);
        }
        break;
    case Phase::Online:
        Dispatch(client, fields);
        break;
    case Phase::Registering:
    case Phase::Closed:
        break;
    }
}

void Hub::Detach(Peer& peer) {
    auto it = clients_.find(peer.Id());
    if (it == clients_.end()) {
        return;
    }
    Client& client = it->second;
    // FanOut runs before GoOffline because GoOffline resets the lists that FanOut reads to skip
    // users this one blocks. Erasing the record afterwards makes any deferred step or offloaded
    // result for this id find nothing.
    if (client.phase == Phase::Online) {
        if (log_) {
            log_("sign-off " + client.name + " from " + peer.RemoteAddress());
        }
        DropMeetings(client.key);
        FanOut(client, 'F');
        GoOffline(client);
    }
    clients_.erase(it);
}

void Hub::Drained(Peer& peer) {
    auto it = clients_.find(peer.Id());
    // Resumes a backlog that SendBacklog stopped because too much output was queued.
    if (it != clients_.end() && it->second.phase == Phase::Online && it->second.backlog) {
        SendBacklog(it->second);
    }
}

void Hub::Fail(Client& client, std::string_view reply) {
    // Closed is set before the reply, so further lines and any deferred step that checks the phase
    // are ignored from here on.
    client.phase = Phase::Closed;
    client.held.clear();
    client.peer->Deliver(reply);
    client.peer->Disconnect();
}

std::vector<std::string> Hub::SignInKeys(const std::string& key, const Peer& peer) {
    // Attempts are counted both for the account and for the remote address.
    return {"user:" + key, "address:" + peer.RemoteAddress()};
}

void Hub::Later(Client& client, AttemptThrottle::Clock::duration wait,
                std::function<void(Client&)> step) {
    // Only the id and the phase are captured, not the record. A step deferred past a disconnect or
    // a phase change is dropped.
    Phase phase = client.phase;
    uint64_t id = client.peer->Id();
    // With no defer_, or no wait, the step runs now, on the caller's stack.
    if (wait <= AttemptThrottle::Clock::duration::zero() || !defer_) {
        step(client);
        return;
    }
    // Rounded up, so a wait of 1.2 ms is scheduled as 2 ms.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait);
    if (log_) {
        log_("attempt from " + client.peer->RemoteAddress() + " answered in " +
             std::to_string(ms.count()) + " ms");
    }
    defer_(ms, [this, id, phase, step = std::move(step)] {
        auto it = clients_.find(id);
        if (it != clients_.end() && it->second.phase == phase) {
            step(it->second);
        }
    });
}

void Hub::Login(Client& client, const std::vector<std::string>& fields) {
    // Fewer than three fields, or a blank name, ends the connection.
    if (fields.size() < 3 || LineCodec::Trim(fields[1]).empty()) {
        Fail(client, "ERROR:CV3");
        return;
    }
    // A guesser's answers come later and later; the connection waits holding its commands.
    client.phase = Phase::Checking;
    // The phase is already Checking, so lines sent during the wait are held rather than run as a
    // second LOGIN.
    auto wait =
        signIn_.Wait(SignInKeys(KeyOf(fields[1]), *client.peer), AttemptThrottle::Clock::now());
    Later(client, wait, [this, fields](Client& c) { CheckLogin(c, fields); });
}

void Hub::CheckLogin(Client& client, const std::vector<std::string>& fields) {
    // The client appends its tag and version after the password; a password may hold ":".
    std::string sent =
        fields.size() >= 5 ? LineCodec::JoinFrom(fields, 2, fields.size() - 2) : fields[2];
    std::string key = KeyOf(fields[1]);
    auto account = store_.FindAccount(key);
    // An unknown name is charged to the throttle just like a wrong password.
    if (!account) {
        signIn_.Charge(SignInKeys(key, *client.peer), AttemptThrottle::Clock::now());
        Fail(client, "ERROR:CV6");
        return;
    }
    // The verification runs on another thread, which writes only the shared bool. FinishLogin then
    // reads it back on the loop, by id, after the first callable is done.
    auto ok = std::make_shared<bool>(false);
    uint64_t id = client.peer->Id();
    offload_([ok, password = LineCodec::Rot13(sent),
              secret = account->secret] { *ok = PasswordHasher::Verify(password, secret); },
             [this, id, ok, account = *account] { FinishLogin(id, account, *ok); });
}

void Hub::FinishLogin(uint64_t id, const Account& account, bool passwordOk) {
    auto it = clients_.find(id);
    // The peer may have left, or been failed, while the hash was checked.
    if (it == clients_.end() || it->second.phase != Phase::Checking) {
        return;
    }
    Client& client = it->second;
    if (!passwordOk) {
        signIn_.Charge(SignInKeys(account.key, *client.peer), AttemptThrottle::Clock::now());
        Fail(client, "ERROR:CV5");
        return;
    }
    // Success clears only the account's count; the address keeps what it was charged.
    signIn_.Clear("user:" + account.key);
    if (Client* old = OnlineClient(account.key)) {
        // The older session gives way; the user stays online, so no "F" goes out.
        if (log_) {
            log_("sign-in elsewhere ends " + old->name + " from " + old->peer->RemoteAddress());
        }
        // GoOffline releases the channel before the Hold below, so the channel stays held by this
        // node for the new session.
        GoOffline(*old);
        Fail(*old, "ERROR:CV4");
    } else {
        // A session on another node gives way the same way.
        ClusterMessage kick;
        kick.kind = ClusterMessage::Kind::Kick;
        kick.fromKey = account.key;
        // Sent without a nobody callback, so nothing happens if no node listens there.
        cluster_.Send(account.key, kick);
    }
    client.phase = Phase::Online;
    client.key = account.key;
    client.name = account.name;
    client.email = account.email;
    client.letter = 'N';
    // Recorded before SendSignInLists so that OnlineClient finds this user while the lists are
    // built and the held lines replay.
    online_[client.key] = id;
    cluster_.Hold(client.key);
    if (log_) {
        log_("sign-in " + client.name + " from " + client.peer->RemoteAddress());
    }
    SendSignInLists(client);
    FanOut(client, client.letter);

    std::vector<std::string> held;
    // Swapped out first, so the record holds no lines once the replay starts. Each replayed line
    // now reaches Dispatch through the Online phase.
    held.swap(client.held);
    Peer& peer = *client.peer;
    for (const auto& line : held) {
        Command(peer, line);
    }
}

void Hub::SendSignInLists(Client& client) {
    Peer& peer = *client.peer;
    if (std::string config = store_.Config(client.key); !config.empty()) {
        peer.Deliver("CONFIG:" + config);
    }
    std::vector<std::string> entries;
    auto contacts = store_.Contacts(client.key);
    std::vector<std::string> elsewhere;
    for (const auto& contact : contacts) {
        // Each contact is watched both here and, for its first watcher, on the cluster.
        client.Edit().contacts.push_back(contact.key);
        AddWatcher(contact.key, client.peer->Id());
        if (!OnlineClient(contact.key)) {
            elsewhere.push_back(contact.key);
        }
    }
    // The status of contacts on other nodes, asked all at once.
    auto found = cluster_.Find(elsewhere);
    size_t next = 0;
    for (const auto& contact : contacts) {
        char letter = OnlineClient(contact.key)
                          ? LetterSeenBy(contact.key, client.key)
                          : LetterElsewhere(found[next++], contact.key, client.key);
        // An entry is name, e-mail and letter joined by "~".
        entries.push_back(contact.name + "~" + contact.email + "~" + letter);
    }
    if (client.lists) {
        // Appended in the store's order, then sorted, because Holds, Insert and Erase need sorted
        // lists.
        std::sort(client.lists->contacts.begin(), client.lists->contacts.end());
    }
    if (entries.empty()) {
        peer.Deliver("BUDDIES:*|");
    } else {
        SendList(peer, "BUDDIES:", entries);
    }

    entries.clear();
    for (const auto& account : store_.Blocked(client.key)) {
        entries.push_back(account.name + "~B");
        client.Edit().blocks.push_back(account.key);
    }
    if (client.lists) {
        std::sort(client.lists->blocks.begin(), client.lists->blocks.end());
    }
    if (entries.empty()) {
        peer.Deliver("BLOCKS:0");
    } else {
        SendList(peer, "BLOCKS:", entries);
    }

    // Setting backlog before the first read also makes DeliverIm queue new messages behind the
    // stored ones.
    client.backlog = true;
    SendBacklog(client);
}

void Hub::SendList(Peer& peer, std::string_view head, const std::vector<std::string>& entries) {
    // Every reply is a whole list of its own: the client adds what each one names. An entry too
    // long for any reply would still go out alone; names and e-mails are bounded well below.
    std::string reply(head);
    for (const auto& entry : entries) {
        // A new reply starts only if the current one already holds an entry and adding this one,
        // with its "*|", would pass maxListReply once encoded.
        if (reply.size() > head.size() &&
            LineCodec::EncodedReplySize(reply.size() + entry.size() + 2) > limits_.maxListReply) {
            peer.Deliver(reply);
            reply = head;
        }
        reply += entry;
        reply += "*|";
    }
    if (reply.size() > head.size()) {
        peer.Deliver(reply);
    }
}

void Hub::SendBacklog(Client& client) {
    // A few at a time, and more only as the client reads: hundreds of long messages at once
    // would pass the connection's output bound and be lost with it.
    while (client.backlog && client.peer->Queued() < limits_.backlogWindow) {
        // backlog stays true only after a full batch of 16. If exactly 16 remained, one more read
        // that returns nothing ends it.
        auto messages = store_.TakeMessages(client.key, kBacklogBatch);
        client.backlog = static_cast<int64_t>(messages.size()) == kBacklogBatch;
        for (const auto& m : messages) {
            client.peer->Deliver("IM_IN:" + m.sender + ":" + m.font + ":" + m.senderInfo + ":" +
                                 m.text);
        }
    }
}

void Hub::Register(Client& client, const std::vector<std::string>& fields) {
    // Registering ignores every later line, so each connection makes one registration.
    client.phase = Phase::Registering;
    // Every registration counts, made or not, so that no one creates accounts by the thousand.
    std::vector<std::string> keys = {"address:" + client.peer->RemoteAddress()};
    if (fields.size() >= 2) {
        keys.push_back("name:" + KeyOf(fields[1]));
    }
    auto now = AttemptThrottle::Clock::now();
    // The wait is taken before this attempt is charged, so the attempt does not delay itself.
    auto wait = registration_.Wait(keys, now);
    registration_.Charge(keys, now);
    Later(client, wait, [this, fields](Client& c) { CheckRegister(c, fields); });
}

void Hub::CheckRegister(Client& client, const std::vector<std::string>& fields) {
    Account account;
    std::string password;
    // With fewer than four fields the account stays empty, and CleanField refuses it below.
    if (fields.size() >= 4) {
        account.name = LineCodec::Trim(fields[1]);
        account.key = KeyOf(account.name);
        account.email = LineCodec::Trim(fields.back());
        // The e-mail cannot hold ":", so every field between name and e-mail is password.
        password = LineCodec::Rot13(LineCodec::JoinFrom(fields, 2, fields.size() - 1));
    }
    if (!CleanField(account.name, kMaxName) || !CleanField(account.email, kMaxEmail) ||
        password.empty() || password.size() > kMaxPassword || store_.FindAccount(account.key)) {
        Fail(client, "ERROR");
        return;
    }
    uint64_t id = client.peer->Id();
    auto secret = std::make_shared<std::string>();
    // The hasher is copied into the task, and the hash comes back through the shared string.
    // FinishRegister runs on the loop with the peer id.
    offload_([secret, password, hasher = hasher_] { *secret = hasher.Hash(password); },
             [this, id, secret, account]() mutable {
                 account.secret = *secret;
                 FinishRegister(id, std::move(account));
             });
}

void Hub::FinishRegister(uint64_t id, Account account) {
    // Two registrations of one name may race through hashing; the store's key decides.
    bool created = !account.secret.empty() && store_.CreateAccount(account);
    if (created && log_) {
        log_("registered " + account.name);
    }
    auto it = clients_.find(id);
    // The account is created even if the peer left. A connection still here is closed with the
    // answer either way.
    if (it != clients_.end()) {
        Fail(it->second, created ? "OK" : "ERROR");
    }
}

void Hub::Dispatch(Client& client, const std::vector<std::string>& fields) {
    const std::string& command = fields[0];
    if (command == "IM") {
        Im(client, fields);
        return;
    }
    if (command == "SETCONFIG") {
        // The client has no answer for a refusal; the file stored before stays.
        std::string text = LineCodec::JoinFrom(fields, 1);
        if (text.size() <= limits_.maxConfig) {
            store_.SetConfig(client.key, text);
        } else if (log_) {
            log_("contact file of " + std::to_string(text.size()) + " bytes from " + client.name +
                 " refused");
        }
        return;
    }
    if (fields.size() < 2) {
        return;
    }
    const std::string name = LineCodec::Trim(fields[1]);
    // STAT is checked before the blank-name test; Stat makes its own test on the trimmed text.
    if (command == "STAT") {
        Stat(client, fields);
    } else if (name.empty()) {
        return;
    } else if (command == "ADD") {
        Add(client, name);
    } else if (command == "REM") {
        Remove(client, name);
    } else if (command == "ADDB") {
        Block(client, name);
    } else if (command == "REMB") {
        Unblock(client, name);
    } else if (command == "NMEETING") {
        MeetingRequest(client, name);
    } else if (command == "GOMEETING") {
        MeetingAccept(client, name);
    }
}

void Hub::Stat(Client& client, const std::vector<std::string>& fields) {
    std::string text = LineCodec::Trim(fields[1]);
    if (text.empty()) {
        return;
    }
    // Only the first character counts; "b" and "B" both give 'B'. An unknown letter, or the
    // current one, changes nothing.
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    if (kStatusLetters.find(letter) == std::string_view::npos || letter == client.letter) {
        return;
    }
    client.letter = letter;
    FanOut(client, letter);
}

void Hub::Im(Client& client, const std::vector<std::string>& fields) {
    if (fields.size() < 4) {
        return;
    }
    std::string to = KeyOf(fields[1]);
    // Joined from the fourth field, so a ":" in the text is kept. The sender gets no reply whether
    // the message is delivered, dropped or stored.
    std::string text = LineCodec::JoinFrom(fields, 3);
    if (to.empty() || text.size() > limits_.maxMessageText || fields[2].size() > limits_.maxFont) {
        return;
    }
    if (Client* recipient = OnlineClient(to)) {
        // A message to a user who blocks the sender is dropped without a word.
        if (!Holds(recipient->Blocks(), client.key)) {
            DeliverIm(*recipient, {client.name, fields[2], client.email, text});
        }
        return;
    }
    // The recipient's node checks their blocks; with no node listening, the store keeps it.
    ClusterMessage im = From(client, ClusterMessage::Kind::Im);
    im.font = fields[2];
    im.text = text;
    StoredMessage message{client.name, fields[2], client.email, text};
    cluster_.Send(to, im, [this, to, from = client.key, message = std::move(message)] {
        QueueUnlessBlocked(to, from, message);
    });
}

void Hub::DeliverIm(Client& recipient, const ImParts& m) {
    std::string reply;
    reply.reserve(10 + m.sender.size() + m.font.size() + m.senderInfo.size() + m.text.size());
    reply.append("IM_IN:").append(m.sender).append(":").append(m.font).append(":");
    reply.append(m.senderInfo).append(":").append(m.text);
    // With no backlog being read, the message goes out at once.
    if (!recipient.backlog) {
        recipient.peer->Deliver(reply);
        return;
    }
    // Still reading older messages: this one waits behind them, unless the queue is full; then
    // it goes out of order rather than never.
    StoredMessage stored{std::string(m.sender), std::string(m.font), std::string(m.senderInfo),
                         std::string(m.text)};
    if (!store_.QueueMessage(recipient.key, stored, limits_.maxQueuedMessages)) {
        recipient.peer->Deliver(reply);
    }
}

void Hub::QueueUnlessBlocked(const std::string& to, const std::string& fromKey,
                             const StoredMessage& message) {
    // A full queue drops it for an offline user.
    if (store_.IsBlocked(to, fromKey) || !store_.FindAccount(to) ||
        !store_.QueueMessage(to, message, limits_.maxQueuedMessages)) {
        return;
    }
    // A node that began listening for the user after the message found nobody there may have
    // read the store before the message reached it: tell it to look again.
    ClusterMessage stored;
    stored.kind = ClusterMessage::Kind::Stored;
    stored.fromKey = fromKey;
    cluster_.Send(to, stored);
}

void Hub::Add(Client& client, const std::string& name) {
    auto account = store_.FindAccount(KeyOf(name));
    if (!account) {
        client.peer->Deliver("ERROR:CV6");
        return;
    }
    // An account already listed skips the store and the cap, and still gets the ADDED reply.
    if (!Holds(client.Contacts(), account->key)) {
        if (static_cast<int64_t>(client.Contacts().size()) >= limits_.maxContacts ||
            !store_.AddContact(client.key, account->key)) {
            // Past maxContacts, or when the store refuses, there is no reply at all.
            return;
        }
        Insert(client.Edit().contacts, account->key);
        AddWatcher(account->key, client.peer->Id());
    }
    client.peer->Deliver("ADDED:" + account->name + ":" + LetterSeenBy(account->key, client.key) +
                         ":" + account->email);
}

void Hub::Remove(Client& client, const std::string& name) {
    // No account has a longer name, and the echo must stay a small reply.
    if (name.size() > kMaxName) {
        return;
    }
    std::string key = KeyOf(name);
    // The REMED echo goes out even for a name that was never a contact.
    if (Holds(client.Contacts(), key) && store_.RemoveContact(client.key, key)) {
        Erase(client.Edit().contacts, key);
        RemoveWatcher(key, client.peer->Id());
    }
    client.peer->Deliver("REMED:" + name);
}

void Hub::Block(Client& client, const std::string& name) {
    auto account = store_.FindAccount(KeyOf(name));
    if (!account || account->key == client.key || Holds(client.Blocks(), account->key) ||
        static_cast<int64_t>(client.Blocks().size()) >= limits_.maxBlocks ||
        !store_.AddBlock(client.key, account->key)) {
        return;
    }
    Insert(client.Edit().blocks, account->key);
    // A pending meeting in either direction between the two users is dropped.
    meetings_.erase({client.key, account->key});
    meetings_.erase({account->key, client.key});
    // The blocked user sees this one go offline, if they list this user; a user already shown as
    // 'F' needs no change.
    if (client.letter != 'F') {
        TellIfListed(client, account->key, 'F');
    }
}

void Hub::Unblock(Client& client, const std::string& name) {
    std::string key = KeyOf(name);
    if (!Holds(client.Blocks(), key) || !store_.RemoveBlock(client.key, key)) {
        return;
    }
    Erase(client.Edit().blocks, key);
    if (client.letter != 'F') {
        // The unblocked user gets the current letter again, if they list this user.
        TellIfListed(client, key, client.letter);
    }
}

void Hub::MeetingRequest(Client& client, const std::string& name) {
    std::string key = KeyOf(name);
    if (meetings_.size() >= limits_.maxMeetings) {
        return;
    }
    Client* target = OnlineClient(key);
    // A local target's blocks are checked here. A remote target's node checks them when the
    // Meeting arrives in FromCluster.
    if (target && Holds(target->Blocks(), client.key)) {
        return;
    }
    // Remembered so that only a real request can be answered with this user's address; the
    // target's node remembers it too, as the answer comes from there.
    meetings_.insert({client.key, key});
    if (target) {
        target->peer->Deliver("NMEETING:" + client.name);
    } else {
        cluster_.Send(key, From(client, ClusterMessage::Kind::Meeting),
                      [this, asked = std::make_pair(client.key, key)] { meetings_.erase(asked); });
    }
}

void Hub::MeetingAccept(Client& client, const std::string& name) {
    std::string key = KeyOf(name);
    // Erasing consumes the request, so each request can be answered only once.
    if (meetings_.erase({key, client.key}) == 0) {
        return;
    }
    if (Client* requester = OnlineClient(key)) {
        // The requester receives this user's remote address.
        requester->peer->Deliver("GOMEETING:" + client.name + ":" + client.peer->RemoteAddress());
        return;
    }
    ClusterMessage accept = From(client, ClusterMessage::Kind::GoMeeting);
    accept.text = client.peer->RemoteAddress();
    cluster_.Send(key, accept);
}

Hub::Client* Hub::OnlineClient(const std::string& key) {
    auto it = online_.find(key);
    if (it == online_.end()) {
        return nullptr;
    }
    // A key whose record is gone counts as not online.
    auto client = clients_.find(it->second);
    return client == clients_.end() ? nullptr : &client->second;
}

void Hub::GoOffline(Client& client) {
    online_.erase(client.key);
    cluster_.Release(client.key);
    uint64_t id = client.peer->Id();
    // Removes this peer id from the watchers of each contact. A contact left with no watcher is
    // unwatched on the cluster.
    for (const auto& contact : client.Contacts()) {
        RemoveWatcher(contact, id);
    }
    client.lists.reset();
}

char Hub::LetterSeenBy(const std::string& key, const std::string& viewer) {
    if (Client* client = OnlineClient(key)) {
        // A user seen as 'F', or one who blocks the viewer, shows as 'F'.
        return client->letter == 'F' || Holds(client->Blocks(), viewer) ? 'F' : client->letter;
    }
    return LetterElsewhere(cluster_.Find({key}).front(), key, viewer);
}

char Hub::LetterElsewhere(const std::optional<ClusterMessage>& elsewhere, const std::string& key,
                          const std::string& viewer) {
    // No record means the user is not signed in on another live node. Blocks are read from the
    // store, since the remote user's lists are not held here.
    if (!elsewhere || elsewhere->letter == 'F' || store_.IsBlocked(key, viewer)) {
        return 'F';
    }
    return elsewhere->letter;
}

void Hub::FanOut(const Client& client, char letter) {
    ClusterMessage presence = From(client, ClusterMessage::Kind::Presence);
    presence.letter = letter;
    // Announced to the cluster even when no one here watches this user.
    cluster_.Announce(presence);
    auto watching = watchers_.find(client.key);
    if (watching == watchers_.end()) {
        return;
    }
    const std::string update = "UPDATE_BUDDY:" + client.name + ":" + client.email + ":" + letter;
    // Delivering never signs anyone in or out, so the list stays as it is meanwhile.
    for (uint64_t id : watching->second) {
        auto w = clients_.find(id);
        // Local watchers this user blocks get no update.
        if (w != clients_.end() && w->second.phase == Phase::Online &&
            !Holds(client.Blocks(), w->second.key)) {
            w->second.peer->Deliver(update);
        }
    }
}

void Hub::TellIfListed(const Client& client, const std::string& watcherKey, char letter) {
    Client* watcher = OnlineClient(watcherKey);
    if (!watcher) {
        ClusterMessage seen = From(client, ClusterMessage::Kind::Seen);
        seen.letter = letter;
        // The watcher's node checks on arrival whether the watcher lists this user.
        cluster_.Send(watcherKey, seen);
    } else if (Holds(watcher->Contacts(), client.key)) {
        watcher->peer->Deliver("UPDATE_BUDDY:" + client.name + ":" + client.email + ":" + letter);
    }
}

void Hub::DropMeetings(const std::string& key) {
    for (auto it = meetings_.begin(); it != meetings_.end();) {
        // erase returns the next iterator, so the loop never steps past an erased element.
        it = it->first == key || it->second == key ? meetings_.erase(it) : std::next(it);
    }
}

void Hub::AddWatcher(const std::string& key, uint64_t id) {
    auto& ids = watchers_[key];
    if (ids.empty()) {
        // Only the first local watcher of a key starts following it on the cluster.
        cluster_.Watch(key);
    }
    ids.push_back(id);
}

void Hub::RemoveWatcher(const std::string& key, uint64_t id) {
    auto watching = watchers_.find(key);
    if (watching == watchers_.end()) {
        return;
    }
    EraseId(watching->second, id);
    // The last watcher leaving erases the entry and stops following the key.
    if (watching->second.empty()) {
        watchers_.erase(watching);
        cluster_.Unwatch(key);
    }
}

// Fills in only the kind and the sender's key, name and e-mail; callers add the fields the kind
// needs.
ClusterMessage Hub::From(const Client& client, ClusterMessage::Kind kind) {
    ClusterMessage message;
    message.kind = kind;
    message.fromKey = client.key;
    message.fromName = client.name;
    message.fromEmail = client.email;
    return message;
}

void Hub::FromCluster(const std::string& key, const ClusterMessage& m) {
    Client* here = OnlineClient(key);
    using Kind = ClusterMessage::Kind;
    switch (m.kind) {
    // Ends a local session because its user signed in on another node.
    case Kind::Kick:
        if (here) {
            // The user stays online elsewhere, so no "F" goes out.
            if (log_) {
                log_("sign-in on another node ends " + here->name + " from " +
                     here->peer->RemoteAddress());
            }
            GoOffline(*here);
            Fail(*here, "ERROR:CV4");
        }
        break;
    case Kind::Im: {
        if (!here) {
            // The user left after it was sent: it waits for the next sign-in.
            QueueUnlessBlocked(key, m.fromKey, {m.fromName, m.font, m.fromEmail, m.text});
        } else if (!Holds(here->Blocks(), m.fromKey)) {
            DeliverIm(*here, {m.fromName, m.font, m.fromEmail, m.text});
        }
        break;
    }
    case Kind::Seen:
        if (here && Holds(here->Contacts(), m.fromKey)) {
            here->peer->Deliver("UPDATE_BUDDY:" + m.fromName + ":" + m.fromEmail + ":" + m.letter);
        }
        break;
    case Kind::Meeting:
        if (here && !Holds(here->Blocks(), m.fromKey) && meetings_.size() < limits_.maxMeetings) {
            // The pair is recorded here too, so this user's own GOMEETING can be checked against
            // it.
            meetings_.insert({m.fromKey, key});
            here->peer->Deliver("NMEETING:" + m.fromName);
        }
        break;
    case Kind::GoMeeting:
        // Only the answer to a request this user made here goes through.
        if (here && meetings_.erase({key, m.fromKey}) != 0) {
            here->peer->Deliver("GOMEETING:" + m.fromName + ":" + m.text);
        }
        break;
    case Kind::Stored:
        // The store may hold messages this node has not read yet, so reading starts again.
        Listening(key);
        break;
    case Kind::Presence:
        // Presence arrives through RemotePresence, not here.
        break;
    }
}

void Hub::Listening(const std::string& key) {
    // Messages sent while the channel was not yet (or no longer) listened to went to the store.
    Client* here = OnlineClient(key);
    // A read already in progress will reach the new messages, so reading starts only when none is
    // running.
    if (here && !here->backlog) {
        here->backlog = true;
        SendBacklog(*here);
    }
}

void Hub::RemotePresence(const ClusterMessage& presence) {
    // Updates for a user signed in here come from FanOut on this node.
    if (OnlineClient(presence.fromKey)) {
        return; // signed in here now; this node tells the others itself
    }
    auto watching = watchers_.find(presence.fromKey);
    if (watching == watchers_.end()) {
        return;
    }
    const std::string update =
        "UPDATE_BUDDY:" + presence.fromName + ":" + presence.fromEmail + ":" + presence.letter;
    for (uint64_t id : watching->second) {
        auto w = clients_.find(id);
        if (w != clients_.end() && w->second.phase == Phase::Online &&
            !store_.IsBlocked(presence.fromKey, w->second.key)) {
            w->second.peer->Deliver(update);
        }
    }
}

} // namespace corvidserver
