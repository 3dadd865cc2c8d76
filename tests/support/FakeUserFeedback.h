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
    bool modal = true; // false: a notice, which waits for nobody
    ServiceKind service = ServiceKind::Group; // a notice's service
};

class FakeUserFeedback : public UserFeedback {
  public:
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageKind kind) override;
    bool AskYesNo(const std::string& text, const std::string& caption,
                  DefaultAnswer preferred = DefaultAnswer::Yes) override;
    // Recorded with the messages (not modal); one with an empty text is recorded too.
    void ShowNotice(const Notice& notice) override;
    // Answered at once with AnswerYes's answer unless HoldAnswers was called; the events of
    // WhileAsking run first, as if they came while the question was up.
    void Ask(const std::string& text, const std::string& caption, DefaultAnswer preferred,
             std::function<void(bool)> answer) override;
    void PlaySound(Sound sound) override;

    void AnswerYes(bool yes);
    // Runs while a question is up, before its answer.
    void WhileAsking(std::function<void()> events);
    // Questions asked from now on wait for AnswerHeld.
    void HoldAnswers();
    // Answers every question held so far; returns how many there were.
    std::size_t AnswerHeld(bool yes);
    // The notices shown (texts, empty for one that took its line away).
    std::vector<ShownMessage> Notices() const;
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
    bool hold_ = false;
    std::vector<std::function<void(bool)>> held_;
};

} // namespace corvid::test
