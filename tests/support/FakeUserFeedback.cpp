#include "support/FakeUserFeedback.h"

namespace corvid::test {

void FakeUserFeedback::ShowMessage(const std::string& text, const std::string& caption,
                                   MessageKind kind) {
    std::lock_guard lock(mutex_);
    messages_.push_back({text, caption, kind});
}

bool FakeUserFeedback::AskYesNo(const std::string& text, const std::string& caption,
                                DefaultAnswer preferred) {
    std::function<void()> events;
    {
        std::lock_guard lock(mutex_);
        questions_.push_back(caption + ": " + text);
        questionDefaults_.push_back(preferred);
        events = whileAsking_;
    }
    if (events)
        events();
    std::lock_guard lock(mutex_);
    return answerYes_;
}

void FakeUserFeedback::WhileAsking(std::function<void()> events) {
    std::lock_guard lock(mutex_);
    whileAsking_ = std::move(events);
}

void FakeUserFeedback::PlaySound(Sound sound) {
    std::lock_guard lock(mutex_);
    sounds_.push_back(sound);
}

void FakeUserFeedback::AnswerYes(bool yes) {
    std::lock_guard lock(mutex_);
    answerYes_ = yes;
}

std::vector<ShownMessage> FakeUserFeedback::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> FakeUserFeedback::Questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

std::vector<DefaultAnswer> FakeUserFeedback::QuestionDefaults() const {
    std::lock_guard lock(mutex_);
    return questionDefaults_;
}

std::vector<Sound> FakeUserFeedback::Sounds() const {
    std::lock_guard lock(mutex_);
    return sounds_;
}

} // namespace corvid::test
