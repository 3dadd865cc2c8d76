#include "ui/ToolButtonPictures.h"

#include <QImageReader>
#include <QToolButton>

namespace corvid {

void SetToolButtonPictures(QToolButton* button, const QString& normal, const QString& hover,
                           const QString& disabled, QSize fallback) {
    auto url = [](const QString& file) { return QStringLiteral("url(\"%1\")").arg(file); };
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; image: %1; }"
                       "QToolButton:hover { image: %2; }"
                       "QToolButton:disabled { image: %3; }")
            .arg(url(normal), url(hover), url(disabled)));
    const QSize size = QImageReader(normal).size();
    button->setFixedSize(size.isValid() ? size : fallback);
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace corvid
