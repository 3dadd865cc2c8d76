#include "RedisCluster.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace corvidserver {

namespace {

constexpr auto kCommandTimeout = std::chrono::milliseconds(500);
constexpr auto kReconnectWait = std::chrono::seconds(1);
// A reconnect from the loop holds it up to the connect time-out: tried ever more rarely.
constexpr auto kLongestReconnectWait = std::chrono::seconds(8);
constexpr auto kTick = std::chrono::seconds(1);
constexpr const char* kLivenessMs = "3000"; // three ticks missed and the node reads dead
constexpr size_t kSubscribeBatch = 512;
constexpr size_t kPublishBatch = 1024;
const std::string kUserChannel = "corvid:u:";
const std::string kPresenceChannel = "corvid:p:";
const std::string kPresenceKey = "corvid:presence:";
const std::string kNodeKey = "corvid:node:";
// Deletes a status record only while it still names this node's run: a later sign-in on another
// node has written its own.
const char* kDropIfMine = "if redis.call('HGET', KEYS[1], 'run') == ARGV[1] then "
                          "return redis.call('DEL', KEYS[1]) end return 0";

timeval ToTimeval(std::chrono::milliseconds ms) {
    return {static_cast<time_t>(ms.count() / 1000),
            static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

std::string RunToken() {
    std::random_device random;
    std::uniform_int_distribution<uint64_t> any;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(any(random)));
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Text(const redisReply* reply) {
    return reply && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS)
               ? std::string(reply->str, reply->len)
               : std::string();
}

// Sends what hiredis has buffered; false on a broken link.
bool Flush(redisContext* context) {
    int done = 0;
    while (!done) {
        if (redisBufferWrite(context, &done) != REDIS_OK) {
            return false;
        }
    }
    return true;
}

void Append(redisContext* context, const char* verb, const std::vector<std::string>& channels) {
    std::vector<const char*> argv{verb};
    std::vector<size_t> sizes{std::strlen(verb)};
    for (const auto& channel : channels) {
        argv.push_back(channel.data());
        sizes.push_back(channel.size());
    }
    redisAppendCommandArgv(context, static_cast<int>(argv.size()), argv.data(), sizes.data());
}

} // namespace

bool RedisAddress::Parse(const std::string& text, RedisAddress& out) {
    std::string rest = StartsWith(text, "redis://") ? text.substr(8) : text;
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string host = rest.substr(0, colon);
    bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) {
        host = host.substr(1, host.size() - 2);
    }
    // Another scheme, a path, or an IPv6 address without brackets is no address of Redis.
    if (host.find('/') != std::string::npos ||
        (!bracketed && host.find(':') != std::string::npos)) {
        return false;
    }
    std::string portText = rest.substr(colon + 1);
    int port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (host.empty() || ec != std::errc() || end != portText.data() + portText.size() || port < 1 ||
        port > 65535) {
        return false;
    }
    out.host = host;
    out.port = static_cast<uint16_t>(port);
    return true;
}

void RedisCluster::ReplyFree::operator()(redisReply* reply) const {
    freeReplyObject(reply);
}

RedisCluster::RedisCluster(asio::io_context& io, RedisAddress address, std::string node, Log log)
    : io_(io), address_(std::move(address)), node_(std::move(node)), run_(RunToken()),
      log_(std::move(log)), timer_(io) {}

RedisCluster::~RedisCluster() {
    Stop();
    if (command_) {
        redisFree(command_);
    }
    for (int fd : wakeFds_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool RedisCluster::Connect(std::string& error) {
    timeval wait = ToTimeval(kCommandTimeout);
    redisContext* context = redisConnectWithTimeout(address_.host.c_str(), address_.port, wait);
    if (!context || context->err) {
        error = context ? context->errstr : "out of memory";
        if (context) {
            redisFree(context);
        }
        return false;
    }
    redisSetTimeout(context, wait);
    redisEnableKeepAlive(context);
    command_ = context;
    return true;
}

bool RedisCluster::Start(std::string& error) {
    std::string why;
    if (!Connect(why)) {
        error = "cannot reach Redis at " + address_.host + ":" + std::to_string(address_.port) +
                ": " + why;
        return false;
    }
    if (pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = "cannot make a pipe";
        return false;
    }
    Command({"SET", kNodeKey + node_, run_, "PX", kLivenessMs});
    listener_ = std::thread([this] { Listen(); });
    publisher_ = std::thread([this] { PublishAll(); });
    Tick();
    if (log_) {
        log_("node " + node_ + " linked through Redis at " + address_.host + ":" +
             std::to_string(address_.port));
    }
    return true;
}

void RedisCluster::Stop() {
    timer_.cancel();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    outboxReady_.notify_all();
    if (publisher_.joinable()) {
        publisher_.join();
    }
    if (wakeFds_[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] auto n = write(wakeFds_[1], &byte, 1);
    }
    if (listener_.joinable()) {
        listener_.join();
    }
}

void RedisCluster::SetHandlers(Handlers handlers) {
    handlers_ = std::move(handlers);
}

bool RedisCluster::Linked() {
    if (command_) {
        return true;
    }
    auto now = std::chrono::steady_clock::now();
    std::string why;
    if (now < nextConnect_) {
        return false;
    }
    if (!Connect(why)) {
        reconnectWait_ =
            std::min(reconnectWait_ * 2, std::chrono::milliseconds(kLongestReconnectWait));
        nextConnect_ = now + reconnectWait_;
        return false;
    }
    reconnectWait_ = kReconnectWait;
    if (log_) {
        log_("Redis link back");
    }
    linkDown_ = false;
    // Redis may have restarted empty: this node and its users are written again.
    std::vector<std::vector<std::string>> again = {
        {"SET", kNodeKey + node_, run_, "PX", kLivenessMs}};
    for (const auto& [key, presence] : held_) {
        again.push_back(
            {"HSET", kPresenceKey + key, "node", node_, "run", run_, "record", presence.Encode()});
    }
    Commands(again);
    return command_ != nullptr;
}

std::vector<RedisCluster::Reply>
RedisCluster::Commands(const std::vector<std::vector<std::string>>& batch) {
    std::vector<Reply> replies;
    if (batch.empty() || !Linked()) {
        return replies;
    }
    // Pipelined: one round trip for the lot.
    for (const auto& args : batch) {
        std::vector<const char*> argv;
        std::vector<size_t> sizes;
        for (const auto& arg : args) {
            argv.push_back(arg.data());
            sizes.push_back(arg.size());
        }
        redisAppendCommandArgv(command_, static_cast<int>(argv.size()), argv.data(), sizes.data());
    }
    for (const auto& args : batch) {
        void* raw = nullptr;
        if (redisGetReply(command_, &raw) != REDIS_OK || !raw) {
            if (log_ && !linkDown_) {
                log_(std::string("Redis link lost: ") + command_->errstr +
                     "; serving local users, messages for others wait in the store");
            }
            linkDown_ = true;
            redisFree(command_);
            command_ = nullptr;
            nextConnect_ = std::chrono::steady_clock::now() + kReconnectWait;
            return {};
        }
        Reply reply(static_cast<redisReply*>(raw));
        if (reply->type == REDIS_REPLY_ERROR && log_) {
            log_("Redis refused " + args[0] + ": " + std::string(reply->str, reply->len));
        }
        replies.push_back(std::move(reply));
    }
    return replies;
}

RedisCluster::Reply RedisCluster::Command(const std::vector<std::string>& args) {
    auto replies = Commands({args});
    return replies.empty() ? nullptr : std::move(replies.front());
}

void RedisCluster::Tick() {
    Command({"SET", kNodeKey + node_, run_, "PX", kLivenessMs});
    // Users of a node whose liveness key has gone read offline.
    std::map<std::pair<std::string, std::string>, bool> alive;
    std::vector<std::string> gone;
    for (const auto& [key, presence] : followed_) {
        if (!presence) {
            continue;
        }
        auto at = std::make_pair(presence->node, presence->text);
        auto known = alive.find(at);
        if (known == alive.end()) {
            auto reply = Command({"GET", kNodeKey + presence->node});
            // Without Redis nothing is known: the status stays as it was.
            known = alive.emplace(at, !reply || Text(reply.get()) == presence->text).first;
        }
        if (!known->second) {
            gone.push_back(key);
        }
    }
    for (const auto& key : gone) {
        Changed(key, std::nullopt);
    }
    timer_.expires_after(kTick);
    timer_.async_wait([this](const asio::error_code& ec) {
        if (!ec) {
            Tick();
        }
    });
}

void RedisCluster::Hold(const std::string& key) {
    Want(true, kUserChannel + key);
}

void RedisCluster::Release(const std::string& key) {
    held_.erase(key);
    Want(false, kUserChannel + key);
}

void RedisCluster::Announce(const ClusterMessage& presence) {
    ClusterMessage record = presence;
    record.node = node_;
    record.text = run_; // so that others can tell when this run of the node is gone
    std::string bytes = record.Encode();
    if (record.letter == 'F') {
        held_.erase(record.fromKey);
        Command({"EVAL", kDropIfMine, "1", kPresenceKey + record.fromKey, run_});
    } else {
        held_[record.fromKey] = record;
        Command(
            {"HSET", kPresenceKey + record.fromKey, "node", node_, "run", run_, "record", bytes});
    }
    Publish(kPresenceChannel + record.fromKey, std::move(bytes), nullptr);
}

void RedisCluster::Send(const std::string& key, const ClusterMessage& message,
                        std::function<void()> nobody) {
    ClusterMessage sent = message;
    sent.node = node_;
    Publish(kUserChannel + key, sent.Encode(), std::move(nobody));
}

void RedisCluster::Publish(std::string channel, std::string bytes, std::function<void()> nobody) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            outbox_.push_back({std::move(channel), std::move(bytes), std::move(nobody)});
            outboxReady_.notify_one();
            return;
        }
    }
    // Stopped: nothing goes out any more, so it waits in the store.
    if (nobody) {
        nobody();
    }
}

void RedisCluster::PublishAll() {
    redisContext* context = nullptr;
    auto giveBack = [this](std::function<void()>& nobody) {
        if (nobody) {
            asio::post(io_, std::move(nobody));
        }
    };
    for (;;) {
        std::deque<Outgoing> batch;
        {
            std::unique_lock lock(mutex_);
            outboxReady_.wait(lock, [this] { return stopping_ || !outbox_.empty(); });
            if (outbox_.empty()) {
                break; // stopping, and all sent
            }
            size_t take = std::min(outbox_.size(), kPublishBatch);
            std::move(outbox_.begin(), outbox_.begin() + static_cast<long>(take),
                      std::back_inserter(batch));
            outbox_.erase(outbox_.begin(), outbox_.begin() + static_cast<long>(take));
        }
        if (!context) {
            context = redisConnectWithTimeout(address_.host.c_str(), address_.port,
                                              ToTimeval(kCommandTimeout));
            if (!context || context->err) {
                // Unsent: each waits in the store for its user's next sign-in.
                if (context) {
                    redisFree(context);
                    context = nullptr;
                }
                for (auto& out : batch) {
                    giveBack(out.nobody);
                }
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, kReconnectWait, [this] { return stopping_; });
                continue;
            }
            redisSetTimeout(context, ToTimeval(kCommandTimeout));
            redisEnableKeepAlive(context);
        }
        for (const auto& out : batch) {
            const char* argv[] = {"PUBLISH", out.channel.data(), out.bytes.data()};
            size_t sizes[] = {7, out.channel.size(), out.bytes.size()};
            redisAppendCommandArgv(context, 3, argv, sizes);
        }
        bool ok = true;
        for (auto& out : batch) {
            void* raw = nullptr;
            ok = ok && redisGetReply(context, &raw) == REDIS_OK && raw;
            Reply reply(static_cast<redisReply*>(raw));
            // Without an answer it may or may not have arrived: stored, at worst it comes twice.
            if (!ok || reply->type != REDIS_REPLY_INTEGER || reply->integer == 0) {
                giveBack(out.nobody);
            }
        }
        if (!ok) {
            redisFree(context);
            context = nullptr;
        }
    }
    if (context) {
        redisFree(context);
    }
}

std::vector<std::optional<ClusterMessage>>
RedisCluster::Find(const std::vector<std::string>& keys) {
    std::vector<std::optional<ClusterMessage>> found(keys.size());
    std::vector<std::vector<std::string>> batch;
    for (const auto& key : keys) {
        batch.push_back({"HMGET", kPresenceKey + key, "node", "run", "record"});
    }
    auto records = Commands(batch);
    // Then the liveness of every node named, all in one round trip again.
    std::map<std::string, std::string> liveRun;
    batch.clear();
    for (const auto& record : records) {
        if (record->type == REDIS_REPLY_ARRAY && record->elements == 3) {
            std::string node = Text(record->element[0]);
            // A record of this node is stale: its users are found in the Hub first.
            if (!node.empty() && node != node_ && liveRun.emplace(node, "").second) {
                batch.push_back({"GET", kNodeKey + node});
            }
        }
    }
    auto live = Commands(batch);
    // Without Redis nothing is known: followed users keep the status last told.
    bool known = records.size() == keys.size() && live.size() == batch.size();
    if (known) {
        for (size_t i = 0; i < live.size(); ++i) {
            liveRun[batch[i][1].substr(kNodeKey.size())] = Text(live[i].get());
        }
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const redisReply* record = records[i].get();
        if (record->type != REDIS_REPLY_ARRAY || record->elements != 3) {
            continue;
        }
        std::string node = Text(record->element[0]);
        std::string run = Text(record->element[1]);
        auto at = liveRun.find(node);
        if (run.empty() || at == liveRun.end() || at->second != run) {
            continue;
        }
        found[i] = ClusterMessage::Decode(Text(record->element[2]));
        if (found[i] && (found[i]->node != node || found[i]->text != run)) {
            found[i].reset();
        }
    }
    for (size_t i = 0; known && i < keys.size(); ++i) {
        if (auto it = followed_.find(keys[i]); it != followed_.end()) {
            it->second = found[i];
        }
    }
    return found;
}

void RedisCluster::Watch(const std::string& key) {
    followed_.emplace(key, std::nullopt);
    Want(true, kPresenceChannel + key);
}

void RedisCluster::Unwatch(const std::string& key) {
    followed_.erase(key);
    Want(false, kPresenceChannel + key);
}

void RedisCluster::Changed(const std::string& key, std::optional<ClusterMessage> now) {
    auto it = followed_.find(key);
    if (it == followed_.end()) {
        return;
    }
    std::optional<ClusterMessage> before = std::move(it->second);
    it->second = now;
    char was = before ? before->letter : 'F';
    char is = now ? now->letter : 'F';
    if (was == is || !handlers_.presence) {
        return;
    }
    ClusterMessage told = now ? *now : *before;
    told.letter = is;
    handlers_.presence(told);
}

void RedisCluster::Recheck(const std::string& key) {
    auto it = followed_.find(key);
    if (it == followed_.end()) {
        return;
    }
    // Find records what it read; watchers were last told `before`.
    std::optional<ClusterMessage> before = it->second;
    auto now = std::move(Find({key}).front());
    followed_[key] = before;
    Changed(key, now);
}

void RedisCluster::Want(bool subscribe, const std::string& channel) {
    {
        std::lock_guard lock(mutex_);
        if (subscribe) {
            channels_.insert(channel);
        } else {
            channels_.erase(channel);
        }
        changes_.emplace_back(subscribe, channel);
    }
    if (wakeFds_[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] auto n = write(wakeFds_[1], &byte, 1);
    }
}

void RedisCluster::Listen() {
    auto post = [this](std::function<void()> work) { asio::post(io_, std::move(work)); };
    auto say = [&](std::string line) {
        post([this, line = std::move(line)] {
            if (log_) {
                log_(line);
            }
        });
    };
    bool wasDown = false;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        redisContext* context = redisConnectWithTimeout(address_.host.c_str(), address_.port,
                                                        ToTimeval(kCommandTimeout));
        if (!context || context->err) {
            if (!wasDown) {
                say(std::string("Redis listener cannot connect: ") +
                    (context ? context->errstr : "out of memory") + "; retrying every second");
            }
            wasDown = true;
            if (context) {
                redisFree(context);
            }
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kReconnectWait, [this] { return stopping_; });
            continue;
        }
        if (wasDown) {
            say("Redis listener back");
        }
        redisEnableKeepAlive(context);
        std::vector<std::string> all;
        {
            std::lock_guard lock(mutex_);
            all.assign(channels_.begin(), channels_.end());
            changes_.clear();
        }
        for (size_t at = 0; at < all.size(); at += kSubscribeBatch) {
            Append(context, "SUBSCRIBE",
                   std::vector<std::string>(
                       all.begin() + at, all.begin() + std::min(all.size(), at + kSubscribeBatch)));
        }
        bool ok = Flush(context);
        while (ok) {
            pollfd fds[2] = {{context->fd, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                continue;
            }
            if (fds[1].revents & POLLIN) {
                char drain[256];
                while (read(wakeFds_[0], drain, sizeof drain) > 0) {
                }
                std::vector<std::pair<bool, std::string>> changes;
                {
                    std::lock_guard lock(mutex_);
                    if (stopping_) {
                        redisFree(context);
                        return;
                    }
                    changes.swap(changes_);
                }
                for (const auto& [subscribe, channel] : changes) {
                    Append(context, subscribe ? "SUBSCRIBE" : "UNSUBSCRIBE", {channel});
                }
                ok = Flush(context);
            }
            if (ok && fds[0].revents) {
                ok = redisBufferRead(context) == REDIS_OK;
                void* raw = nullptr;
                while (ok && redisGetReplyFromReader(context, &raw) == REDIS_OK && raw) {
                    Reply reply(static_cast<redisReply*>(raw));
                    raw = nullptr;
                    if (reply->type != REDIS_REPLY_ARRAY || reply->elements < 3) {
                        continue;
                    }
                    std::string kind = Text(reply->element[0]);
                    std::string channel = Text(reply->element[1]);
                    if (kind == "message") {
                        post([this, channel, payload = Text(reply->element[2])]() mutable {
                            Arrived(std::move(channel), std::move(payload));
                        });
                    } else if (kind == "subscribe") {
                        post([this, channel] { Subscribed(channel); });
                    }
                }
            }
        }
        say(std::string("Redis listener lost its link: ") + context->errstr +
            "; messages for users here wait in the store meanwhile");
        wasDown = true;
        redisFree(context);
    }
}

void RedisCluster::Arrived(std::string channel, std::string payload) {
    auto message = ClusterMessage::Decode(payload);
    if (!message) {
        if (log_) {
            log_("unreadable message of " + std::to_string(payload.size()) + " bytes on " +
                 channel + " ignored");
        }
        return;
    }
    if (StartsWith(channel, kUserChannel)) {
        // Its own messages come back to a node only for users who have just left it; they
        // are handled like any other (an IM is stored). Its own Kick was for someone else.
        bool ownKick = message->node == node_ && message->kind == ClusterMessage::Kind::Kick;
        if (!ownKick && handlers_.message) {
            handlers_.message(channel.substr(kUserChannel.size()), *message);
        }
    } else if (StartsWith(channel, kPresenceChannel) && message->node != node_) {
        std::string key = channel.substr(kPresenceChannel.size());
        Changed(key, message->letter == 'F' ? std::nullopt : std::move(message));
    }
}

void RedisCluster::Subscribed(const std::string& channel) {
    if (StartsWith(channel, kUserChannel)) {
        if (handlers_.listening) {
            handlers_.listening(channel.substr(kUserChannel.size()));
        }
    } else if (StartsWith(channel, kPresenceChannel)) {
        Recheck(channel.substr(kPresenceChannel.size()));
    }
}

} // namespace corvidserver
