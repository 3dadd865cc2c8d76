// The one shape by which every protocol client hands an incoming message to its window.
#pragma once

#include "core/ContactRecord.h"
#include "core/ConversationOpener.h"
#include "core/Dispatcher.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace corvid {

class MessageDelivery {
  public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    MessageDelivery(Dispatcher& dispatcher, ConversationOpener& opener, Sleep sleep = {});

    // Opens the record's conversation when it is not ready and waits for it: at most 11
    // checks 100 ms apart. On failure the record's conversation is cleared; returns readiness.
    bool EnsureConversation(ContactRecord& record);

    // Blocked senders, windows that cannot be readied and windows that have gone drop the
    // message. Otherwise the record takes label, text and format, cut to their widths, and
    // the window gets UM_IM_ARRIVED. Returns whether the window took it.
    bool Deliver(ContactRecord& record, std::string_view senderLabel, std::string_view text,
                 const CharFormat& format);

  private:
    Dispatcher& dispatcher_;
    ConversationOpener& opener_;
    Sleep sleep_;
};

} // namespace corvid
