// What the program's start hands to the main window: the dispatcher of the user-interface
// thread, where settings live, the folders, the text table and a name handed over on the
// command line.
#pragma once

#include "contacts/CSettingsStore.h"
#include "core/AppPaths.h"
#include "core/CTextTable.h"
#include "ui/QtDispatcher.h"

#include <string>

namespace corvid {

struct AppContext {
    QtDispatcher& dispatcher;
    CSettingsStore& settingsStore;
    AppPaths paths;
    CTextTable texts;                // defaults with the branding applied
    std::string pendingConversation; // "corvid:name" of the command line: the name
};

} // namespace corvid
