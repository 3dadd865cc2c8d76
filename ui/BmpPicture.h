// Pictures of the artwork: Windows bitmaps whatever the case of their suffix, each with a
// double-density twin.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace corvid {

// Reads the file as a bitmap first, so that Qt does not load every image plugin to ask it
// about the file; a file that is not one is read as any picture Qt knows. Null when neither.
QImage ReadBmpPicture(const QString& path);
QPixmap BmpPixmap(const QString& path);

// The file name of a picture's double-density twin: name@2x.ext.
QString DoubleDensityPath(const QString& path);

} // namespace corvid
