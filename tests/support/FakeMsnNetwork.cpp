#include "support/FakeMsnNetwork.h"

#include <chrono>
#include <thread>

namespace corvid::test {

namespace {
constexpr auto kWait = std::chrono::seconds(10);
}

class FakeMsnNetwork::Fake : public MsnConnection {
  public:
    Fake(FakeMsnNetwork& network, std::shared_ptr<Connection> state)
        : network_(network), state_(std::move(state)) {}
    ~Fake() override { Close(); }

    bool Open(const std::string& host, std::string_view port,
              const std::atomic<bool>* cancel) override {
        std::unique_lock lock(network_.mutex_);
        state_->host = host;
        state_->port = std::string(port);
        while (network_.holdOpens_ && !state_->closed && !(cancel && cancel->load())) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lock.lock();
        }
        const bool ok = !network_.failOpens_ && !state_->closed && !(cancel && cancel->load());
        state_->opened = ok;
        failure_ = ok ? std::string() : "Connection refused";
        network_.changed_.notify_all();
        return ok;
    }
    std::string FailureReason() const override {
        std::lock_guard lock(network_.mutex_);
        return failure_;
    }
    bool Send(std::string_view bytes) override {
        std::lock_guard lock(network_.mutex_);
        if (!state_->opened || state_->closed)
            return false;
        state_->sent.emplace_back(bytes);
        network_.changed_.notify_all();
        return true;
    }
    void Close() override {
        std::lock_guard lock(network_.mutex_);
        state_->closed = true;
        state_->client = nullptr;
        network_.changed_.notify_all();
    }

  private:
    FakeMsnNetwork& network_;
    std::shared_ptr<Connection> state_;
    std::string failure_; // guarded by the network's mutex
};

MsnConnectionFactory FakeMsnNetwork::Factory() {
    return [this](MsnConnectionKind kind, MsnSocketClient& client) {
        auto state = std::make_shared<Connection>();
        state->kind = kind;
        state->client = &client;
        std::lock_guard lock(mutex_);
        connections_.push_back(state);
        changed_.notify_all();
        return std::make_unique<Fake>(*this, state);
    };
}

void FakeMsnNetwork::FailOpens(bool fail) {
    std::lock_guard lock(mutex_);
    failOpens_ = fail;
}

void FakeMsnNetwork::HoldOpens(bool hold) {
    std::lock_guard lock(mutex_);
    holdOpens_ = hold;
}

std::size_t FakeMsnNetwork::Count() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

FakeMsnNetwork::Connection FakeMsnNetwork::At(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < connections_.size() ? *connections_[index] : Connection{};
}

std::vector<std::string> FakeMsnNetwork::Sent(std::size_t index) const {
    return At(index).sent;
}

int FakeMsnNetwork::Newest(MsnConnectionKind kind) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = connections_.size(); i-- > 0;)
        if (connections_[i]->kind == kind)
            return static_cast<int>(i);
    return -1;
}

bool FakeMsnNetwork::WaitSent(std::size_t index, std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] {
        return index < connections_.size() && connections_[index]->sent.size() >= count;
    });
}

bool FakeMsnNetwork::WaitOpened(std::size_t index) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, kWait, [&] { return index < connections_.size() && connections_[index]->opened; });
}

bool FakeMsnNetwork::WaitCount(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return connections_.size() >= count; });
}

} // namespace corvid::test
