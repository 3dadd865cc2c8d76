#pragma once
// Everything the server can be told from its command line, with the defaults it runs with.

#include "PasswordHasher.h"
#include "WebConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvidserver {

struct ServerConfig {
    std::string host = "127.0.0.1";
    uint16_t port = 2002;
    std::string dbPath;
    int idleSeconds = 60;
    // Before sign-in a connection gets at most this long between bytes.
    int unauthenticatedIdleSeconds = 30;
    // A long message goes out as up to twenty pieces at once; a flood is far more.
    int floodPerSecond = 50;
    int kdfIterations = PasswordHasher::kDefaultIterations;
    // Longest line on the wire, CR included: before sign-in a longer one closes the connection;
    // once signed in it is skipped, and the bound fits a whole contact file in Base64.
    size_t maxLine = 8 * 1024;
    size_t maxSignedInLine = 96 * 1024;
    size_t maxOutput = 1024 * 1024;
    // The same protocol inside TLS on a second listener, when both files are given (PEM).
    std::string tlsCert;
    std::string tlsKey;
    std::string tlsHost = "127.0.0.1";
    uint16_t tlsPort = 2003;
    int hashThreads = 2;
    // Failed sign-ins allowed per account and per address, and registrations per address and
    // per name, before answers wait: attemptWaitMs, doubling per attempt up to attemptMaxWaitMs.
    // A wait of 0 turns the throttle off.
    int signInFree = 3;
    int registerFree = 5;
    int attemptWaitMs = 1000;
    int attemptMaxWaitMs = 20000;
    // "HOST:PORT" of the Redis that links the nodes of a cluster; empty for a single node.
    std::string redis;
    // This node's name in the cluster; empty for host name and listening port.
    std::string node;
    bool log = true;
    bool handleSignals = false;
    WebConfig web;
};

} // namespace corvidserver
