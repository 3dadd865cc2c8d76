// Records message boxes and sounds; answers Yes/No questions as told. Thread-safe.
#pragma once

#include "core/UserFeedback.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvid::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageKind kind;
};

class FakeUserFeedback : public UserFeedback {
  public:
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageKind kind) override;
    bool AskYesNo(const std::string& text, const std::string& caption,
                  DefaultAnswer preferred = DefaultAnswer::Yes) override;
    void PlaySound(Sound sound) override;

    void AnswerYes(bool yes);
    // Runs while a Yes/No box is up, as the events of its nested loop would.
    void WhileAsking(std::function<void()> events);
    std::vector<ShownMessage> Messages() const;
    std::vector<std::string> Questions() const;
    // The answer Enter would have given, per question.
    std::vector<DefaultAnswer> QuestionDefaults() const;
    std::vector<Sound> Sounds() const;

  private:
    mutable std::mutex mutex_;
    bool answerYes_ = true;
    std::function<void()> whileAsking_;
    std::vector<ShownMessage> messages_;
    std::vector<std::string> questions_;
    std::vector<DefaultAnswer> questionDefaults_;
    std::vector<Sound> sounds_;
};

} // namespace corvid::test
