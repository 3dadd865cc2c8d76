#include "ui/HistoryFile.h"

#include <QFileDialog>
#include <QSaveFile>
#include <QTextEdit>

namespace corvid {

bool SaveHistoryText(const QTextEdit& history, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Emoticon pictures are not written: each stands in the plain text as one object mark.
    QString text = history.toPlainText();
    text.remove(QChar::ObjectReplacementCharacter);
    file.write(text.toUtf8());
    return file.commit();
}

QString AskHistoryFileName(QWidget* parent, const QString& caption, const QString& proposed) {
    QFileDialog dialog(parent, caption, proposed,
                       QStringLiteral("Text Files(*.txt);;All Files (*.*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace corvid
