#include "support/FakeUserFeedback.h"

#include <utility>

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

void FakeUserFeedback::ShowNotice(const Notice& notice) {
    std::lock_guard lock(mutex_);
    messages_.push_back({notice.text, notice.caption, notice.kind, false, notice.service});
}

void FakeUserFeedback::Ask(const std::string& text, const std::string& caption,
                           DefaultAnswer preferred, std::function<void(bool)> answer) {
    std::function<void()> events;
    bool yes = false;
    {
        std::lock_guard lock(mutex_);
        questions_.push_back(caption + ": " + text);
        questionDefaults_.push_back(preferred);
        if (hold_) {
            held_.push_back(std::move(answer));
            return;
        }
        events = whileAsking_;
        yes = answerYes_;
    }
    if (events)
        events();
    if (answer)
        answer(yes);
}

void FakeUserFeedback::HoldAnswers() {
    std::lock_guard lock(mutex_);
    hold_ = true;
}

std::size_t FakeUserFeedback::AnswerHeld(bool yes) {
    std::vector<std::function<void(bool)>> held;
    {
        std::lock_guard lock(mutex_);
        held = std::exchange(held_, {});
    }
    for (auto& answer : held)
        if (answer)
            answer(yes);
    return held.size();
}

std::vector<ShownMessage> FakeUserFeedback::Notices() const {
    std::lock_guard lock(mutex_);
    std::vector<ShownMessage> out;
    for (const ShownMessage& message : messages_)
        if (!message.modal)
            out.push_back(message);
    return out;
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
