// The client's command line and environment: server addresses that override the text table,
// and the one plain argument, a URL of the product's scheme naming a contact.
#pragma once

#include "core/CTextTable.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

struct ServerAddress {
    std::string host; // IPv6 without its brackets
    std::string port; // decimal, 1 to 65535
    bool tls = false; // written "tls://HOST:PORT"; the home server only
    bool operator==(const ServerAddress&) const = default;
};

// Addresses that replace the text table's servers; unset: the table's own.
struct ServerOverrides {
    std::optional<ServerAddress> home; // --home HOST:PORT, text-table slots 1 and 2
    std::optional<ServerAddress> aim;  // --aim HOST:PORT, slots 3 and 4
    std::optional<ServerAddress> msn;  // --msn HOST:PORT, slots 5 and 6
};

struct CommandLine : ServerOverrides {
    std::string argument; // the first plain argument, e.g. "corvid:alice"
    bool help = false;
    std::string error; // not empty when the command line was not understood
};

// HOST:PORT or [IPV6]:PORT, either after "tls://" for a home server that speaks TLS. False
// for an empty host, a port out of range or stray text.
bool ParseServerAddress(std::string_view text, ServerAddress& address);
// The text ParseServerAddress reads back: HOST:PORT, an IPv6 host in brackets.
std::string FormatServerAddress(const ServerAddress& address);
// HOST, [IPV6], HOST:PORT or [IPV6]:PORT (an address whose port may be left to the scheme).
bool IsHostWithOptionalPort(std::string_view text);

// The server a sign-in uses: the one given for this run (command line, environment), else a
// saved HOST:PORT that reads as one, else the built-in one.
ServerAddress ChooseServer(const std::optional<ServerAddress>& run, std::string_view saved,
                           const ServerAddress& builtIn);

// arguments: without the program name. Options come as "--home ADDR" or "--home=ADDR".
// Later plain arguments are ignored, as the program takes only the first.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Fills the addresses the command line left open from CORVID_HOME_SERVER, CORVID_AIM_SERVER
// and CORVID_MSN_SERVER; getenv is passed in so that tests need not touch the environment.
// A malformed value sets error.
void ApplyEnvironment(CommandLine& line, const std::function<const char*(const char*)>& getenv);

// The addresses given override the text table's servers and ports.
void ApplyServerOverrides(const ServerOverrides& servers, CTextTable& texts);

// The name a URL of the scheme <word> carries (SchemeUrlName), or empty when the argument is
// no such URL. The name is cut to 255 bytes, as much as a hand-over carries.
std::string PendingConversationName(std::string_view argument, std::string_view productWord);

// The usage text that --help prints.
std::string UsageText(std::string_view program, std::string_view productWord);

} // namespace corvid
