// Arbitrary bytes as a message from another node: refused or read, and what is read must come
// back the same through its own encoding.
#include "ClusterMessage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using corvidserver::ClusterMessage;
    auto message =
        ClusterMessage::Decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (message) {
        auto again = ClusterMessage::Decode(message->Encode());
        if (!again || !(*again == *message)) {
            std::abort();
        }
    }
    return 0;
}
