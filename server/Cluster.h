#pragma once
// The link between server nodes that share one database. Each user has a channel that the node
// holding the user's session listens on, and a presence channel that nodes whose users list
// that user listen on. The Hub calls this from its event loop and is called back there. A
// single node uses StandaloneCluster: nothing is elsewhere, so every message for a user who is
// not here waits in the store as before.

#include "ClusterMessage.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvidserver {

class Cluster {
  public:
    struct Handlers {
        // A message on the channel of `key`, a user this node holds (or just held).
        std::function<void(const std::string& key, const ClusterMessage&)> message;
        // The channel of `key` is listened to now: what was sent before waits in the store.
        std::function<void(const std::string& key)> listening;
        // A user held elsewhere changed status (also "F" when its node went away).
        std::function<void(const ClusterMessage&)> presence;
    };

    virtual ~Cluster() = default;
    virtual void SetHandlers(Handlers handlers) = 0;
    // The user signed in here: listen on their channel. (The caller first ends any session
    // elsewhere with a Kick.)
    virtual void Hold(const std::string& key) = 0;
    virtual void Release(const std::string& key) = 0;
    // The status of a user held here, for the other nodes ("F": offline).
    virtual void Announce(const ClusterMessage& presence) = 0;
    // Sends to the user's channel; `nobody` runs on the event loop when no node listens there
    // (the user is offline), or when the message could not be sent.
    virtual void Send(const std::string& key, const ClusterMessage& message,
                      std::function<void()> nobody = nullptr) = 0;
    // The status record of each user signed in on another live node, in one go.
    virtual std::vector<std::optional<ClusterMessage>>
    Find(const std::vector<std::string>& keys) = 0;
    // Users here list `key`: follow (or stop following) its presence channel.
    virtual void Watch(const std::string& key) = 0;
    virtual void Unwatch(const std::string& key) = 0;
};

class StandaloneCluster final : public Cluster {
  public:
    void SetHandlers(Handlers) override {}
    void Hold(const std::string&) override {}
    void Release(const std::string&) override {}
    void Announce(const ClusterMessage&) override {}
    void Send(const std::string&, const ClusterMessage&, std::function<void()> nobody) override {
        if (nobody) {
            nobody();
        }
    }
    std::vector<std::optional<ClusterMessage>> Find(const std::vector<std::string>& keys) override {
        return std::vector<std::optional<ClusterMessage>>(keys.size());
    }
    void Watch(const std::string&) override {}
    void Unwatch(const std::string&) override {}
};

} // namespace corvidserver
