#include "core/MessageDelivery.h"

#include <thread>

namespace corvid {

namespace {
constexpr int kReadyChecks = 11;
constexpr std::chrono::milliseconds kReadyInterval{100};
} // namespace

MessageDelivery::MessageDelivery(Dispatcher& dispatcher, ConversationOpener& opener, Sleep sleep)
    : dispatcher_(dispatcher), opener_(opener), sleep_(std::move(sleep)) {
    if (!sleep_)
        sleep_ = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

bool MessageDelivery::EnsureConversation(ContactRecord& record) {
    if (record.conversationReady)
        return true;
    opener_.OpenConversation(record);
    for (int i = 0; !record.conversationReady && i < kReadyChecks; ++i)
        sleep_(kReadyInterval);
    if (!record.conversationReady) {
        record.conversation = 0;
        return false;
    }
    return true;
}

bool MessageDelivery::Deliver(ContactRecord& record, std::string_view senderLabel,
                              std::string_view text, const CharFormat& format) {
    if (record.blocked)
        return false;
    if (record.conversationReady && !dispatcher_.alive(record.conversation))
        return false;
    if (!EnsureConversation(record))
        return false;
    record.messageFormat = format;
    record.senderLabel = senderLabel;
    record.messageText = text;
    return dispatcher_.send(record.conversation, UM_IM_ARRIVED);
}

} // namespace corvid
