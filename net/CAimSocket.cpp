#include "net/CAimSocket.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace corvid {

CAimSocket::CAimSocket(Dispatcher& dispatcher)
    : CSocketConnection(dispatcher), sequence_(static_cast<std::uint16_t>(std::rand() % 32768)) {}

// The reader must be gone before this part of the object is.
CAimSocket::~CAimSocket() {
    Close();
}

int CAimSocket::SendFlap(std::uint8_t type, std::string_view payload) {
    if (payload.size() > 0xFFFF)
        return 0;
    return SendBuilt([&] {
        std::uint16_t number = sequence_.load();
        sequence_ = static_cast<std::uint16_t>(number + 1);
        return FlapFramer::Encode(type, number, payload);
    });
}

void CAimSocket::OnData(const char* bytes, std::size_t count) {
    if (overflowed_)
        return;
    std::string_view chunk(bytes, count);
    if (FlapFramer::IsSignOnChunk(chunk)) {
        // Shared: a closing connection stops waiting while the handler may still run.
        auto taken = std::make_shared<std::atomic<bool>>(false);
        bool ran = Deliver([this, taken] {
            if (AimSocketClient* client = client_.load())
                *taken = client->OnSignOnFrame();
        });
        if (!ran)
            return;
        if (taken->load())
            return;
    }

    std::vector<std::string> texts;
    const bool fits = framer_.Feed(chunk, texts);
    // The frames complete before one too long to take still count.
    for (std::string& text : texts) {
        bool delivered = Deliver([this, text = std::move(text)] {
            if (AimSocketClient* client = client_.load())
                client->OnFlapData(text);
        });
        if (!delivered)
            return;
    }
    if (!fits) {
        overflowed_ = true;
        Deliver([this] {
            if (AimSocketClient* client = client_.load())
                client->OnIncomingTooBig();
        });
        Abandon();
    }
}

void CAimSocket::OnConnectionEvent(ConnEvent code) {
    AimSocketClient* client = client_.load();
    if (client && (code == ConnEvent::Failed || code == ConnEvent::Dropped))
        client->OnConnectionLost();
}

} // namespace corvid
