// Everything an MSN client works with, handed in by the main window.
#pragma once

#include "contacts/CContactStore.h"
#include "core/CConversations.h"
#include "core/CTextTable.h"
#include "core/Dispatcher.h"
#include "core/Timers.h"
#include "core/UserFeedback.h"
#include "msn/MsnConnection.h"
#include "msn/MsnMainWindow.h"
#include "msn/MsnSettings.h"
#include "msn/Passport.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace corvid {

class CFetchCancel;

// The Passport exchange of one sign-in; blocking, ended at once by the cancel token.
using MsnPassportService = std::function<PassportResult(const PassportRequest& request,
                                                        const std::shared_ptr<CFetchCancel>&)>;

struct MsnClientContext {
    Dispatcher& dispatcher;
    TargetId mainWindow; // receives UM_MSN_DISCONNECTED and UM_RELEASE_CLIENTS
    CContactStore& store;
    const CTextTable& texts; // the dispatch server (MsnHost, MsnPort) and the user's texts
    UserFeedback& feedback;  // message boxes and sounds
    MsnMainWindow& main;
    CConversations& conversations;
    std::filesystem::path dataFolder; // the private "data" folder of the inbox page
    MsnSettings settings;
    // Empty: real sockets and the HTTPS exchange (tests hand in their own).
    MsnConnectionFactory connections = {};
    MsnPassportService passport = {};
    // The main window's timers (the keep-alive and the time-outs of switchboard requests);
    // null: neither runs.
    Timers* timers = nullptr;
};

} // namespace corvid
