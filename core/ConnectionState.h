// The state of one service's connection, and when a lost one is tried again.
#pragma once

#include <chrono>

namespace corvid {

enum class ConnectionState {
    SignedOut,    // not asked for, or signed out by the user
    SigningIn,    // connecting and signing in
    Online,       // signed in
    Reconnecting, // lost; tried again by itself after a wait
    Refused,      // the service said no (password, signed in elsewhere): no more tries
};

// The wait before try `attempt` (0 for the first) of a lost connection: about a second,
// doubling with each failed try up to five minutes. `spread` in [-1, 1] moves it by up to a
// fifth either way, so that clients lost together do not all come back in the same instant.
std::chrono::milliseconds ReconnectDelay(unsigned attempt, double spread);

} // namespace corvid
