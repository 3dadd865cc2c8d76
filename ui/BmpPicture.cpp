/*
 * Loads the artwork's pictures as Windows bitmaps and names their double-density twins. A file is
 * read as a bitmap first, then as any image Qt can detect.
 */
#include "ui/BmpPicture.h"

#include <QFileInfo>
#include <QImageReader>

namespace corvid {

QImage ReadBmpPicture(const QString& path) {
    QImageReader bitmap(path, "bmp");
    bitmap.setAutoDetectImageFormat(false); // else every plugin is asked about the file first
    QImage image = bitmap.read();
    if (image.isNull())
        image = QImageReader(path).read();
    return image;
}

QPixmap BmpPixmap(const QString& path) {
    return QPixmap::fromImage(ReadBmpPicture(path));
}

QString DoubleDensityPath(const QString& path) {
    const QFileInfo file(path);
    const QString suffix = file.suffix();
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    return suffix.isEmpty() ? base + QStringLiteral("@2x") : base + QStringLiteral("@2x.") + suffix;
}

} // namespace corvid
