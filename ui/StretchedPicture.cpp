#include "ui/StretchedPicture.h"

#include "ui/BmpPicture.h"

#include <qdrawutil.h>
#include <QFileInfo>
#include <QPainter>

namespace corvid {

StretchedPicture::StretchedPicture(QString file, QWidget* parent)
    : QWidget(parent), file_(std::move(file)) {}

void StretchedPicture::paintEvent(QPaintEvent*) {
    if (!read_) {
        read_ = true;
        // The double-density twin (name@2x.ext) on a screen of more than one pixel per point.
        const QString twin = DoubleDensityPath(file_);
        picture_ = BmpPixmap(devicePixelRatioF() > 1 && QFileInfo::exists(twin) ? twin : file_);
    }
    // Drawn as a border image without borders, as a style sheet's border-image would be.
    if (!picture_.isNull()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        qDrawBorderPixmap(&painter, rect(), QMargins(), picture_);
    }
}

} // namespace corvid
