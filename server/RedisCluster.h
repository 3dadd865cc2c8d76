#pragma once
// The cluster link over Redis. Commands go on a connection of the event loop's own, each bounded
// by a time-out; PUBLISH answers how many nodes listen, so 0 means the user is offline. A second
// connection on a thread of its own listens on the channels and posts what arrives into the
// loop, in the order it arrived. Each node refreshes a liveness key every second (it expires
// after three); a user's status record names the node and its run, so the users of a node that
// died read offline once its key expires.
//
// Keys: corvid:node:NODE = run token; corvid:presence:USER = hash {node, run, record}.
// Channels: corvid:u:USER (messages for the user), corvid:p:USER (the user's status).

#include "Cluster.h"

#include <asio.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct redisContext;
struct redisReply;

namespace corvidserver {

struct RedisAddress {
    std::string host;
    uint16_t port = 6379;
    // "HOST:PORT", "[V6]:PORT" or "redis://HOST:PORT".
    static bool Parse(const std::string& text, RedisAddress& out);
};

class RedisCluster final : public Cluster {
  public:
    using Log = std::function<void(const std::string&)>;

    RedisCluster(asio::io_context& io, RedisAddress address, std::string node, Log log);
    ~RedisCluster() override;
    RedisCluster(const RedisCluster&) = delete;
    RedisCluster& operator=(const RedisCluster&) = delete;

    // Connects the command link (false with the reason when Redis cannot be reached) and starts
    // the listener and the liveness timer.
    bool Start(std::string& error);
    // Stops the listener and the timer; commands still work until destruction.
    void Stop();
    const std::string& Node() const { return node_; }

    void SetHandlers(Handlers handlers) override;
    void Hold(const std::string& key) override;
    void Release(const std::string& key) override;
    void Announce(const ClusterMessage& presence) override;
    void Send(const std::string& key, const ClusterMessage& message,
              std::function<void()> nobody) override;
    std::vector<std::optional<ClusterMessage>> Find(const std::vector<std::string>& keys) override;
    void Watch(const std::string& key) override;
    void Unwatch(const std::string& key) override;

  private:
    struct ReplyFree {
        void operator()(redisReply* reply) const;
    };
    using Reply = std::unique_ptr<redisReply, ReplyFree>;

    // One command on the loop's connection; nothing when Redis cannot be reached.
    Reply Command(const std::vector<std::string>& args);
    // Several in one round trip: every reply, or none when the link failed.
    std::vector<Reply> Commands(const std::vector<std::vector<std::string>>& batch);
    // Connected, or connected again (not more often than the back-off allows).
    bool Linked();
    bool Connect(std::string& error);
    void Tick();
    // Re-reads the status of followed users and tells what changed (a dead node reads "F").
    void Recheck(const std::string& key);
    void Changed(const std::string& key, std::optional<ClusterMessage> now);

    void Want(bool subscribe, const std::string& channel);
    void Listen();     // the listener thread
    void PublishAll(); // the publisher thread
    // Queues a PUBLISH for the publisher thread.
    void Publish(std::string channel, std::string bytes, std::function<void()> nobody);
    void Arrived(std::string channel, std::string payload);
    void Subscribed(const std::string& channel);

    asio::io_context& io_;
    RedisAddress address_;
    std::string node_;
    std::string run_; // tells this run of the node from an earlier one of the same name
    Log log_;
    Handlers handlers_;
    redisContext* command_ = nullptr;
    std::chrono::steady_clock::time_point nextConnect_{};
    std::chrono::milliseconds reconnectWait_{1000};
    bool linkDown_ = false;
    asio::steady_timer timer_;
    // Users held here with their status record, and followed users with the last known status
    // of those held elsewhere.
    std::map<std::string, ClusterMessage> held_;
    std::map<std::string, std::optional<ClusterMessage>> followed_;

    // Shared with the listener thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<std::string> channels_;
    std::vector<std::pair<bool, std::string>> changes_;
    bool stopping_ = false;
    int wakeFds_[2] = {-1, -1};
    std::thread listener_;

    // Messages for users' channels go out on a thread of their own, pipelined, so that the loop
    // never waits for Redis's count of receivers; a count of 0 comes back as `nobody`.
    struct Outgoing {
        std::string channel;
        std::string bytes;
        std::function<void()> nobody;
    };
    std::condition_variable outboxReady_;
    std::deque<Outgoing> outbox_;
    std::thread publisher_;
};

} // namespace corvidserver
