#pragma once
// The home protocol's logic: sign-in and registration, presence fan-out, message routing,
// contact lists, blocks and the meeting relay. Knows connections only as Peers, so that it runs
// the same under the network loop, in tests and in the fuzzer. Single-threaded: every call comes
// from the one event loop. The contacts and blocks of signed-in users are held here, loaded at
// sign-in and written through to the store at each change, so that routing a message or a
// status change asks the store nothing; the store stays the truth for everyone offline. Users
// signed in to other nodes of a cluster are reached through the Cluster.

#include "AttemptThrottle.h"
#include "Cluster.h"
#include "PasswordHasher.h"
#include "Peer.h"
#include "Store.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvidserver {

struct HubLimits {
    int64_t maxQueuedMessages = 500; // per recipient
    size_t maxMessageText = 4096;
    size_t maxFont = 1024; // a message's font description
    size_t maxConfig = 64 * 1024;
    int64_t maxContacts = 1000;
    int64_t maxBlocks = 1000;
    size_t maxHeldCommands = 64; // pipelined behind a LOGIN whose password is being checked
    size_t maxMeetings = 10000;  // pending meeting requests, all users together
    // One "BUDDIES" or "BLOCKS" reply on the wire; longer lists take several.
    size_t maxListReply = 16 * 1024;
    // Waiting messages go out while less than this is queued for the connection, so that a
    // long backlog never meets the connection's output bound.
    size_t backlogWindow = 64 * 1024;
    // Failed sign-ins per account and per address; registrations per address and per name.
    ThrottleSettings signIn{};
    ThrottleSettings registration{5, std::chrono::milliseconds(1000),
                                  std::chrono::milliseconds(20000), std::chrono::seconds(900),
                                  100000};
};

class Hub {
  public:
    // Runs `work` away from the event loop (password hashing is slow by design) and then `done`
    // back on it. Tests and the fuzzer may run both at once.
    using Offload = std::function<void(std::function<void()> work, std::function<void()> done)>;
    using Log = std::function<void(const std::string&)>;
    // Runs `done` on the event loop after `wait`; without it, throttled attempts are answered
    // at once (they are still counted).
    using Defer = std::function<void(std::chrono::milliseconds wait, std::function<void()> done)>;

    // Without a cluster, the Hub is the only node.
    Hub(Store& store, PasswordHasher hasher, Offload offload, HubLimits limits = {},
        Log log = nullptr, Defer defer = nullptr, Cluster* cluster = nullptr);

    void Attach(Peer& peer);
    // One decoded command line from the peer.
    void Command(Peer& peer, std::string_view line);
    // The connection is gone; signs the user off if this was their session.
    void Detach(Peer& peer);
    // Everything queued for the peer has been written.
    void Drained(Peer& peer);

    // The signed-in user name of a connection, empty if none.
    std::string UserOf(const Peer& peer) const;
    bool SignedIn(const Peer& peer) const;
    size_t OnlineCount() const { return online_.size(); }

  private:
    enum class Phase { Fresh, Checking, Registering, Online, Closed };
    struct Client {
        Peer* peer = nullptr;
        Phase phase = Phase::Fresh;
        std::string key, name, email;
        char letter = 'N';
        std::vector<std::string> held;
        bool backlog = false; // stored messages still wait to be sent
        // Keys, sorted; held while online. Apart, so that users without lists (and
        // connections not signed in) carry one pointer only.
        struct Lists {
            std::vector<std::string> contacts;
            std::vector<std::string> blocks;
        };
        std::unique_ptr<Lists> lists;
        const std::vector<std::string>& Contacts() const {
            return lists ? lists->contacts : kNoLists.contacts;
        }
        const std::vector<std::string>& Blocks() const {
            return lists ? lists->blocks : kNoLists.blocks;
        }
        Lists& Edit() {
            if (!lists) {
                lists = std::make_unique<Lists>();
            }
            return *lists;
        }
        static const Lists kNoLists;
    };

    void Login(Client& client, const std::vector<std::string>& fields);
    void CheckLogin(Client& client, const std::vector<std::string>& fields);
    static std::vector<std::string> SignInKeys(const std::string& key, const Peer& peer);
    // Runs `step` now, or after `wait` if the client is then still where it was.
    void Later(Client& client, AttemptThrottle::Clock::duration wait,
               std::function<void(Client&)> step);
    void FinishLogin(uint64_t id, const Account& account, bool passwordOk);
    void SendSignInLists(Client& client);
    // `head` followed by entries, each ending in "*|", in as many replies as the bound needs.
    void SendList(Peer& peer, std::string_view head, const std::vector<std::string>& entries);
    void SendBacklog(Client& client);
    void Register(Client& client, const std::vector<std::string>& fields);
    void CheckRegister(Client& client, const std::vector<std::string>& fields);
    void FinishRegister(uint64_t id, Account account);
    void Fail(Client& client, std::string_view reply);

    void Dispatch(Client& client, const std::vector<std::string>& fields);
    void Stat(Client& client, const std::vector<std::string>& fields);
    void Im(Client& client, const std::vector<std::string>& fields);
    // To a recipient signed in here, behind any messages of theirs still waiting.
    // An IM's parts as they arrived, stored only when the recipient cannot take it now.
    struct ImParts {
        std::string_view sender;
        std::string_view font;
        std::string_view senderInfo;
        std::string_view text;
    };
    void DeliverIm(Client& recipient, const ImParts& message);
    void QueueUnlessBlocked(const std::string& to, const std::string& fromKey,
                            const StoredMessage& message);
    void Add(Client& client, const std::string& name);
    void Remove(Client& client, const std::string& name);
    void Block(Client& client, const std::string& name);
    void Unblock(Client& client, const std::string& name);
    void MeetingRequest(Client& client, const std::string& name);
    void MeetingAccept(Client& client, const std::string& name);

    Client* OnlineClient(const std::string& key);
    // Takes a signed-in client off the online maps (its session ends or gives way).
    void GoOffline(Client& client);
    // The status letter `viewer` sees for `key`: "F" when offline, appearing offline, or when
    // `key` has blocked `viewer`.
    char LetterSeenBy(const std::string& key, const std::string& viewer);
    // The same for a user not signed in here, given their status record from elsewhere.
    char LetterElsewhere(const std::optional<ClusterMessage>& elsewhere, const std::string& key,
                         const std::string& viewer);
    void FanOut(const Client& client, char letter);
    void TellIfListed(const Client& client, const std::string& watcherKey, char letter);
    void DropMeetings(const std::string& key);
    void AddWatcher(const std::string& key, uint64_t id);
    void RemoveWatcher(const std::string& key, uint64_t id);
    // What another node sends to a user held here, and the presence of users held elsewhere.
    void FromCluster(const std::string& key, const ClusterMessage& message);
    void Listening(const std::string& key);
    void RemotePresence(const ClusterMessage& presence);
    // A message from `client` to another node; its kind and fields are filled in after.
    static ClusterMessage From(const Client& client, ClusterMessage::Kind kind);

    Store& store_;
    StandaloneCluster standalone_;
    Cluster& cluster_;
    PasswordHasher hasher_;
    Offload offload_;
    Defer defer_;
    HubLimits limits_;
    Log log_;
    AttemptThrottle signIn_;
    AttemptThrottle registration_;
    std::unordered_map<uint64_t, Client> clients_;
    std::unordered_map<std::string, uint64_t> online_; // user key -> connection id
    // User key -> connections of signed-in users whose contact list holds that user.
    std::unordered_map<std::string, std::vector<uint64_t>> watchers_;
    std::set<std::pair<std::string, std::string>> meetings_; // (requester, target) keys
};

} // namespace corvidserver
