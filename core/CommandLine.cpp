#include "core/CommandLine.h"

#include "core/SchemeUrl.h"
#include "core/Text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace corvid {

namespace {

constexpr std::size_t kHandOverBytes = 255;

bool IsHostCharacter(char c, bool bracketed) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '.' || c == '-' || c == '_' || (bracketed && c == ':');
}

bool ParsePort(std::string_view text, std::string& port) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return false;
    const long long value = DecimalValue(text);
    if (value < 1 || value > 65535)
        return false;
    port = std::to_string(value); // "02002" and "2002" are one port
    return true;
}

struct ServerOption {
    std::string_view name;        // "--home"
    std::string_view environment; // "CORVID_HOME_SERVER"
    std::optional<ServerAddress> ServerOverrides::*field;
    int hostSlot;
};

constexpr std::array<ServerOption, 3> kServerOptions{{
    {"--home", "CORVID_HOME_SERVER", &ServerOverrides::home, 1},
    {"--aim", "CORVID_AIM_SERVER", &ServerOverrides::aim, 3},
    {"--msn", "CORVID_MSN_SERVER", &ServerOverrides::msn, 5},
}};

} // namespace

bool ParseServerAddress(std::string_view text, ServerAddress& address) {
    constexpr std::string_view kTls = "tls://";
    const bool tls = text.substr(0, kTls.size()) == kTls;
    if (tls)
        text.remove_prefix(kTls.size());
    std::string_view host;
    std::string_view port;
    bool bracketed = false;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        bracketed = true;
    } else {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
            return false; // an IPv6 address needs its brackets to tell host from port
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty() || host.size() > 253 ||
        !std::all_of(host.begin(), host.end(),
                     [bracketed](char c) { return IsHostCharacter(c, bracketed); }))
        return false;
    ServerAddress parsed{std::string(host), {}, tls};
    if (!ParsePort(port, parsed.port))
        return false;
    address = std::move(parsed);
    return true;
}

std::string FormatServerAddress(const ServerAddress& address) {
    const bool bracketed = address.host.find(':') != std::string::npos;
    return (address.tls ? "tls://" : "") + (bracketed ? "[" + address.host + "]" : address.host) +
           ":" + address.port;
}

bool IsHostWithOptionalPort(std::string_view text) {
    ServerAddress ignored;
    if (ParseServerAddress(text, ignored))
        return true;
    // Without a port: the same check of the host, with any valid port after it.
    return !text.empty() && text.back() != ':' &&
           ParseServerAddress(std::string(text) + ":1", ignored);
}

ServerAddress ChooseServer(const std::optional<ServerAddress>& run, std::string_view saved,
                           const ServerAddress& builtIn) {
    if (run)
        return *run;
    ServerAddress address;
    if (!saved.empty() && ParseServerAddress(saved, address))
        return address;
    return builtIn;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool plainSeen = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
            if (!plainSeen)
                line.argument = argument;
            plainSeen = true;
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            line.help = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const auto option = std::find_if(kServerOptions.begin(), kServerOptions.end(),
                                         [&](const ServerOption& o) { return o.name == name; });
        if (option == kServerOptions.end()) {
            line.error = "unknown option " + std::string(name);
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            line.error = std::string(name) + " needs HOST:PORT";
            continue;
        }
        ServerAddress address;
        if (!ParseServerAddress(value, address)) {
            line.error = std::string(name) + ": not a HOST:PORT address: " + value;
            continue;
        }
        if (address.tls && option->hostSlot != 1) {
            line.error = std::string(name) + ": TLS is for the home server only";
            continue;
        }
        line.*(option->field) = std::move(address);
    }
    return line;
}

void ApplyEnvironment(CommandLine& line, const std::function<const char*(const char*)>& getenv) {
    for (const ServerOption& option : kServerOptions) {
        if (line.*(option.field))
            continue; // the command line wins
        const std::string variable(option.environment);
        const char* value = getenv(variable.c_str());
        if (!value || !*value)
            continue;
        ServerAddress address;
        if (ParseServerAddress(value, address) && (!address.tls || option.hostSlot == 1))
            line.*(option.field) = std::move(address);
        else if (line.error.empty())
            line.error = variable + ": not a HOST:PORT address: " + value;
    }
}

void ApplyServerOverrides(const ServerOverrides& servers, CTextTable& texts) {
    for (const ServerOption& option : kServerOptions) {
        if (const std::optional<ServerAddress>& address = servers.*(option.field)) {
            texts.SetText(option.hostSlot, address->host);
            texts.SetText(option.hostSlot + 1, address->port);
        }
    }
}

std::string PendingConversationName(std::string_view argument, std::string_view productWord) {
    const std::optional<std::string> name = SchemeUrlName(argument, productWord);
    return name ? CutToWidth(*name, kHandOverBytes) : std::string();
}

std::string UsageText(std::string_view program, std::string_view productWord) {
    return "Usage: " + std::string(program) + " [OPTIONS] [" + std::string(productWord) +
           ":NAME]\n"
           "\n"
           "  --home HOST:PORT   home server\n"
           "  --aim HOST:PORT    AIM TOC server\n"
           "  --msn HOST:PORT    MSN dispatch server\n"
           "  -h, --help         this text\n"
           "\n"
           "Environment: CORVID_HOME (one folder for settings, data and assets),\n"
           "CORVID_HOME_SERVER, CORVID_AIM_SERVER, CORVID_MSN_SERVER (HOST:PORT, below the\n"
           "options), CORVID_DEBUG (debug traces on stderr).\n";
}

} // namespace corvid
