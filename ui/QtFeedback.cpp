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

void QtFeedback::ShowNotice(const Notice& notice) {
    if (noticeSink_) {
        noticeSink_(notice);
        return;
    }
    if (notice.text.empty())
        return;
    auto* box = new QMessageBox(
        notice.kind == MessageKind::Error ? QMessageBox::Warning : QMessageBox::Information,
        QString::fromStdString(notice.caption), QString::fromStdString(notice.text),
        QMessageBox::Ok, parent_);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void QtFeedback::Ask(const std::string& text, const std::string& caption, DefaultAnswer preferred,
                     std::function<void(bool)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromStdString(caption),
                                QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                                parent_);
    box->setObjectName("question");
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(preferred == DefaultAnswer::No ? QMessageBox::No : QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Non-modal: the connection that asked goes on, and so does every other window.
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
        if (answer)
            answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->show();
}

void QtFeedback::PlaySound(Sound sound) {
    sounds_.Play(sound);
}

} // namespace corvid
