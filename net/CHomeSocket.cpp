#include "net/CHomeSocket.h"

namespace corvid {

CHomeSocket::CHomeSocket(Dispatcher& dispatcher) : CSocketConnection(dispatcher) {}

// The reader must be gone before this part of the object is.
CHomeSocket::~CHomeSocket() {
    Close();
}

void CHomeSocket::OnData(const char* bytes, std::size_t count) {
    for (std::string& unit : framer_.Feed(std::string_view(bytes, count))) {
        bool delivered = Deliver([this, unit = std::move(unit)] {
            if (HomeSocketClient* client = client_.load())
                client->OnFrame(unit);
        });
        if (!delivered)
            return;
    }
}

void CHomeSocket::OnConnectionEvent(ConnEvent code) {
    HomeSocketClient* client = client_.load();
    if (client && (code == ConnEvent::Failed || code == ConnEvent::Dropped))
        client->OnConnectionLost();
}

} // namespace corvid
