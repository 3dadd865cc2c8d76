// The protocol clients that exist right now; the main window keeps these pointers current.
#pragma once

#include "contacts/AimCommands.h"
#include "contacts/HomeCommands.h"
#include "contacts/MsnCommands.h"

namespace corvid {

struct ServiceLinks {
    HomeCommands* home = nullptr; // nullptr: not signed in to that service
    MsnCommands* msn = nullptr;
    AimCommands* aim = nullptr;
};

} // namespace corvid
