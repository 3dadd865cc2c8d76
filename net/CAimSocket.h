// The AIM connection: FLAP reassembly, the sign-on trigger and numbered outgoing frames.
#pragma once

#include "net/AimSocketClient.h"
#include "net/CSocketConnection.h"
#include "net/FlapFramer.h"

#include <atomic>
#include <cstdint>

namespace corvid {

class CAimSocket : public CSocketConnection {
  public:
    // The first frame's sequence number is drawn from rand() (0..32767).
    explicit CAimSocket(Dispatcher& dispatcher);
    ~CAimSocket() override;

    // Set right after construction, before Connect.
    void SetClient(AimSocketClient* client) { client_ = client; }

    // Queues one frame numbered with the next sequence number; numbering and queueing are one
    // step, so frames from several threads leave in the order of their numbers. Returns
    // what Send returns (0 for a payload that no frame can hold; no number is used up then,
    // nor when the connection takes nothing).
    int SendFlap(std::uint8_t type, std::string_view payload);
    std::uint16_t NextSequence() const { return sequence_.load(); }
    void SetNextSequence(std::uint16_t sequence) { sequence_ = sequence; }

  protected:
    void OnData(const char* bytes, std::size_t count) override;
    void OnConnectionEvent(ConnEvent code) override;

  private:
    std::atomic<AimSocketClient*> client_{nullptr};
    std::atomic<std::uint16_t> sequence_;
    FlapFramer framer_;      // reader thread only
    bool overflowed_ = false; // reader thread only: what still comes is not read
};

} // namespace corvid
