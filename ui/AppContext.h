// What the program's start hands to the main window: the dispatcher of the user-interface
// thread, where settings live, the folders, the text table, a name handed over on the
// command line and the servers given for this run.
#pragma once

#include "contacts/CSettingsStore.h"
#include "core/AppPaths.h"
#include "core/CTextTable.h"
#include "core/CommandLine.h"
#include "ui/QtDispatcher.h"

#include <string>

namespace corvid {

struct AppContext {
    QtDispatcher& dispatcher;
    CSettingsStore& settingsStore;
    AppPaths paths;
    CTextTable texts;                // defaults with the branding applied
    std::string pendingConversation; // "corvid:name" of the command line: the name
    ServerOverrides runServers = {};  // servers of the command line and environment
};

} // namespace corvid
