// Everything an AIM client works with, handed in by the main window.
#pragma once

#include "aim/AimChatWindows.h"
#include "aim/AimMainWindow.h"
#include "aim/AimSettings.h"
#include "contacts/CContactStore.h"
#include "core/CConversations.h"
#include "core/CTextTable.h"
#include "core/Dispatcher.h"
#include "core/Timers.h"
#include "core/UserFeedback.h"

#include <filesystem>

namespace corvid {

struct AimClientContext {
    Dispatcher& dispatcher;
    TargetId mainWindow; // receives UM_AIM_DISCONNECTED and UM_RELEASE_CLIENTS
    CContactStore& store;
    const CTextTable& texts; // the TOC server (AimHost, AimPort) and the user-visible texts
    UserFeedback& feedback;  // message boxes and sounds
    AimMainWindow& main;
    CConversations& conversations;
    AimChatWindows& chatWindows;
    std::filesystem::path dataFolder; // the "data" folder of "<screen name>.aim"
    AimSettings settings;
    Timers& timers; // the keep-alive and send timers
};

} // namespace corvid
