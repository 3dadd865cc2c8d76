// Message boxes and sounds for the core: errors with the exclamation icon and on top of
// everything, notices with the information icon, Yes/No questions.
#pragma once

#include "core/UserFeedback.h"

class QWidget;

namespace corvid {

class CSoundPlayer;

class QtFeedback : public UserFeedback {
  public:
    QtFeedback(QWidget* parent, CSoundPlayer& sounds) : parent_(parent), sounds_(sounds) {}

    void SetParent(QWidget* parent) { parent_ = parent; }
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageKind kind) override;
    bool AskYesNo(const std::string& text, const std::string& caption,
                  DefaultAnswer preferred = DefaultAnswer::Yes) override;
    void PlaySound(Sound sound) override;

  private:
    QWidget* parent_;
    CSoundPlayer& sounds_;
};

} // namespace corvid
