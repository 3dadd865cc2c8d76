#include "Options.h"

#include "RedisCluster.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace corvidserver {

namespace {

bool ParseInt(const std::string& text, int low, int high, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// "127.0.0.1:2002", "[::1]:2002".
bool ParseAddress(const std::string& text, std::string& hostOut, uint16_t& portOut) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    int port = 0;
    if (host.empty() || !ParseInt(text.substr(colon + 1), 0, 65535, port)) {
        return false;
    }
    hostOut = host;
    portOut = static_cast<uint16_t>(port);
    return true;
}

// "ADDR:PORT" like --listen, or "off".
bool ParseWeb(const std::string& text, WebConfig& web) {
    if (text == "off") {
        web.enabled = false;
        return true;
    }
    if (!ParseAddress(text, web.host, web.port)) {
        return false;
    }
    web.enabled = true;
    web.addressGiven = true;
    return true;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

const char* Options::Usage() {
    return "usage: corvid-server [--listen ADDR:PORT] [--db PATH|URL] [--idle-timeout S] [--flood N]\n"
           "                     [--kdf-iterations N] [--signin-free N] [--register-free N]\n"
           "                     [--attempt-wait MS] [--attempt-max-wait MS]\n"
           "                     [--tls-cert FILE --tls-key FILE [--tls-listen ADDR:PORT]]\n"
           "                     [--web ADDR:PORT|off] [--banners DIR]\n"
           "                     [--redis HOST:PORT [--node NAME]] [--quiet]\n";
}

std::string Options::DefaultDbPath() {
    std::string root = Env("CORVID_HOME");
    if (root.empty()) {
        std::string data = Env("XDG_DATA_HOME");
        if (data.empty()) {
            std::string home = Env("HOME");
            data = (home.empty() ? std::string(".") : home) + "/.local/share";
        }
        root = data + "/corvid";
    }
    return root + "/data/corvid-server.db";
}

bool Options::Parse(const std::vector<std::string>& args, ServerConfig& config, bool& wantsHelp,
                    std::string& error) {
    wantsHelp = false;
    config.dbPath.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--help" || option == "-h") {
            wantsHelp = true;
            return true;
        }
        if (option == "--quiet") {
            config.log = false;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = option + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        bool ok = true;
        if (option == "--listen") {
            ok = ParseAddress(value, config.host, config.port);
        } else if (option == "--db") {
            ok = !value.empty();
            config.dbPath = value;
        } else if (option == "--idle-timeout") {
            ok = ParseInt(value, 1, 86400, config.idleSeconds);
        } else if (option == "--flood") {
            ok = ParseInt(value, 1, 1000000, config.floodPerSecond);
        } else if (option == "--kdf-iterations") {
            // A lower cost is for load tests on throwaway databases only.
            ok = ParseInt(value, 10000, 10000000, config.kdfIterations);
        } else if (option == "--web") {
            ok = ParseWeb(value, config.web);
        } else if (option == "--banners") {
            ok = !value.empty();
            config.web.bannersDir = value;
        } else if (option == "--tls-cert") {
            ok = !value.empty();
            config.tlsCert = value;
        } else if (option == "--tls-key") {
            ok = !value.empty();
            config.tlsKey = value;
        } else if (option == "--tls-listen") {
            ok = ParseAddress(value, config.tlsHost, config.tlsPort);
        } else if (option == "--redis") {
            RedisAddress address;
            ok = RedisAddress::Parse(value, address);
            config.redis = value;
        } else if (option == "--node") {
            // Part of Redis key names; printable and without spaces, so that logs stay plain.
            ok =
                !value.empty() && value.size() <= 128 &&
                std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; });
            config.node = value;
        } else if (option == "--signin-free") {
            ok = ParseInt(value, 0, 1000000, config.signInFree);
        } else if (option == "--register-free") {
            ok = ParseInt(value, 0, 1000000, config.registerFree);
        } else if (option == "--attempt-wait") {
            ok = ParseInt(value, 0, 60000, config.attemptWaitMs);
        } else if (option == "--attempt-max-wait") {
            // Below the client's 30 s wait for a reply, so that a slowed answer still arrives.
            ok = ParseInt(value, 0, 29000, config.attemptMaxWaitMs);
        } else {
            error = "unknown option " + option;
            return false;
        }
        if (!ok) {
            error = "bad value for " + option + ": " + value;
            return false;
        }
    }
    if (config.tlsCert.empty() != config.tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    if (!config.node.empty() && config.redis.empty()) {
        error = "--node needs --redis";
        return false;
    }
    if (config.dbPath.empty()) {
        config.dbPath = DefaultDbPath();
    }
    return true;
}

} // namespace corvidserver
