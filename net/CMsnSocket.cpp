#include "net/CMsnSocket.h"

namespace corvid {

CMsnSocket::CMsnSocket(Dispatcher& dispatcher) : CSocketConnection(dispatcher) {}

// The reader must be gone before this part of the object is.
CMsnSocket::~CMsnSocket() {
    Close();
}

void CMsnSocket::OnData(const char* bytes, std::size_t count) {
    for (MsnUnit& unit : framer_.Feed(std::string_view(bytes, count))) {
        bool delivered = Deliver([this, unit = std::move(unit)] {
            MsnSocketClient* client = client_.load();
            if (!client)
                return;
            if (unit.isMessage)
                client->OnMessage(unit.text);
            else
                client->OnCommand(unit.text);
        });
        if (!delivered)
            return;
    }
}

void CMsnSocket::OnConnectionEvent(ConnEvent code) {
    MsnSocketClient* client = client_.load();
    if (client && (code == ConnEvent::Failed || code == ConnEvent::Dropped))
        client->OnConnectionLost();
}

} // namespace corvid
