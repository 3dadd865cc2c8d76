// What the user sees and hears outside the windows' own content: notices, questions, message
// boxes and sounds.
#pragma once

#include "core/MessageKind.h"
#include "core/Status.h"

#include <functional>
#include <string>

namespace corvid {

enum class Sound { BuddyIn, BuddyOut, MessageIn, MessageOut };

// The answer Enter gives to a Yes/No question.
enum class DefaultAnswer { Yes, No };

// What a connection or a protocol has to tell the user. It never waits for the user: it is
// shown beside the list (a line per service, the newest replacing the one before) until the
// user dismisses it or a newer one of the same service comes.
struct Notice {
    ServiceKind service = ServiceKind::Group; // Group: the program's own, of no one service
    std::string text;
    MessageKind kind = MessageKind::Error;
    std::string caption = {}; // the title a box of it would have (the tray's title for it)
};

class UserFeedback {
  public:
    virtual ~UserFeedback() = default;
    // Modal: returns when the user has closed the box. Only for what the user has just done
    // in a dialog of their own; never from a connection's or a protocol's handler.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageKind kind) = 0;
    // Modal Yes/No question, topmost; true for Yes. The same rule as ShowMessage.
    virtual bool AskYesNo(const std::string& text, const std::string& caption,
                          DefaultAnswer preferred = DefaultAnswer::Yes) = 0;
    // Non-modal: returns at once.
    virtual void ShowNotice(const Notice& notice) = 0;
    // A question a peer asks, non-modal: returns at once; `answer` runs later on the
    // user-interface thread with true for Yes (perhaps never). Whoever asks checks, when the
    // answer comes, that what it concerns is still there. A question that arrives unasked
    // (someone else's invitation) defaults to No, so that a key meant for another window
    // declines.
    virtual void Ask(const std::string& text, const std::string& caption,
                     DefaultAnswer preferred, std::function<void(bool)> answer) = 0;
    virtual void PlaySound(Sound sound) = 0;
};

} // namespace corvid
