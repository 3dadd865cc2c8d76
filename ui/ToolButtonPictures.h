// Dresses a tool button in three pictures: normal, mouse-over and disabled.
#pragma once

#include <QSize>
#include <QString>

class QToolButton;

namespace corvid {

// The button takes the normal picture's size; a missing picture shows nothing and the
// button keeps `fallback`, so that it can still be clicked.
void SetToolButtonPictures(QToolButton* button, const QString& normal, const QString& hover,
                           const QString& disabled, QSize fallback);

} // namespace corvid
