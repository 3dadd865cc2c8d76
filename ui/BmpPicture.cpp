#include "ui/BmpPicture.h"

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

} // namespace corvid
