// What the user sees and hears outside the windows' own content: message boxes and sounds.
#pragma once

#include "core/MessageKind.h"

#include <string>

namespace corvid {

enum class Sound { BuddyIn, BuddyOut, MessageIn, MessageOut };

// The answer Enter gives to a Yes/No question.
enum class DefaultAnswer { Yes, No };

class UserFeedback {
  public:
    virtual ~UserFeedback() = default;
    // Modal: returns when the user has closed the box.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageKind kind) = 0;
    // Modal Yes/No question, topmost; true for Yes. A question that arrives unasked (someone
    // else's invitation) defaults to No, so that a key meant for another window declines.
    virtual bool AskYesNo(const std::string& text, const std::string& caption,
                          DefaultAnswer preferred = DefaultAnswer::Yes) = 0;
    virtual void PlaySound(Sound sound) = 0;
};

} // namespace corvid
