// The client's command line: arguments split from the input at zero bytes, and the input as
// one address and one scheme argument. Checks what the parser promises about its results.
#include "core/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void CheckAddress(const corvid::ServerAddress& address) {
    const long port = std::strtol(address.port.c_str(), nullptr, 10);
    if (address.host.empty() || port < 1 || port > 65535 || std::to_string(port) != address.port)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            arguments.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    corvid::CommandLine line = corvid::ParseCommandLine(arguments);
    for (const auto* address : {&line.home, &line.aim, &line.msn})
        if (*address && line.error.empty())
            CheckAddress(**address);
    corvid::CTextTable texts;
    corvid::ApplyServerOverrides(line, texts);

    corvid::ServerAddress address;
    if (corvid::ParseServerAddress(bytes, address))
        CheckAddress(address);
    if (corvid::PendingConversationName(bytes, "corvid").size() > 255)
        std::abort();
    return 0;
}
