#include "ui/CPictureButton.h"

#include "ui/BmpPicture.h"

#include <QPainter>
#include <QPainterPath>

namespace corvid {

CPictureButton::CPictureButton(const QString& normalPicture, const QString& pressedPicture,
                               const QString& text, QWidget* parent)
    : QAbstractButton(parent), normal_(BmpPixmap(normalPicture)),
      pressed_(BmpPixmap(pressedPicture)) {
    setText(text);
    // The picture carries no words: say them to tooltips and screen readers.
    setToolTip(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    if (pressed_.isNull())
        pressed_ = normal_;
}

QSize CPictureButton::sizeHint() const {
    if (HasPictures())
        return normal_.deviceIndependentSize().toSize();
    QFontMetrics metrics(font());
    return {qMax(88, metrics.horizontalAdvance(text()) + 32), metrics.height() + 14};
}

void CPictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool down = isDown();
    if (HasPictures()) {
        painter.drawPixmap(rect(), down ? pressed_ : normal_);
    } else {
        // No artwork installed: a flat button in the palette's highlight colour.
        QColor fill = palette().color(QPalette::Highlight);
        if (down)
            fill = fill.darker(125);
        else if (underMouse())
            fill = fill.lighter(110);
        if (!isEnabled())
            fill = palette().color(QPalette::Disabled, QPalette::Button);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.fillPath(shape, fill);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::HighlightedText));
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight).darker(140));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
}

} // namespace corvid
