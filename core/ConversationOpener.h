// The main window's open-conversation operation, as protocol clients see it.
#pragma once

#include "core/ContactRecord.h"

namespace corvid {

class ConversationOpener {
  public:
    virtual ~ConversationOpener() = default;
    // Creates the conversation window for the record on the user-interface thread
    // (UM_OPEN_CONVERSATION); the window sets record.conversationReady once it takes messages.
    virtual void OpenConversation(ContactRecord& record) = 0;
};

} // namespace corvid
