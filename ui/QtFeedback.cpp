#include "ui/QtFeedback.h"

#include "ui/CSoundPlayer.h"

#include <QMessageBox>

namespace corvid {

void QtFeedback::ShowMessage(const std::string& text, const std::string& caption,
                             MessageKind kind) {
    const bool error = kind == MessageKind::Error;
    QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    parent_);
    // Texts carry names from servers and users: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool QtFeedback::AskYesNo(const std::string& text, const std::string& caption,
                          DefaultAnswer preferred) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, parent_);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setDefaultButton(preferred == DefaultAnswer::No ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void QtFeedback::PlaySound(Sound sound) {
    sounds_.Play(sound);
}

} // namespace corvid
