// Message boxes, notices, questions and sounds for the core: boxes for what the user has just
// done in a dialog (errors with the exclamation icon, notices with the information icon);
// notices of the services on the main window's notice lines; a peer's questions in
// non-modal boxes that answer when the user does.
#pragma once

#include "core/UserFeedback.h"

#include <functional>

class QWidget;

namespace corvid {

class CSoundPlayer;

class QtFeedback : public UserFeedback {
  public:
    QtFeedback(QWidget* parent, CSoundPlayer& sounds) : parent_(parent), sounds_(sounds) {}

    void SetParent(QWidget* parent) { parent_ = parent; }
    // Where notices go; without one they come up in non-modal boxes.
    void SetNoticeSink(std::function<void(const Notice&)> sink) { noticeSink_ = std::move(sink); }
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageKind kind) override;
    bool AskYesNo(const std::string& text, const std::string& caption,
                  DefaultAnswer preferred = DefaultAnswer::Yes) override;
    void ShowNotice(const Notice& notice) override;
    void Ask(const std::string& text, const std::string& caption, DefaultAnswer preferred,
             std::function<void(bool)> answer) override;
    void PlaySound(Sound sound) override;

  private:
    QWidget* parent_;
    CSoundPlayer& sounds_;
    std::function<void(const Notice&)> noticeSink_;
};

} // namespace corvid
