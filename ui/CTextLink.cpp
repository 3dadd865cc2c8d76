#include "ui/CTextLink.h"

#include "ui/CLinkLabel.h"

#include <QMouseEvent>
#include <QStyle>

namespace corvid {

CTextLink::CTextLink(const QString& text, QWidget* parent) : QLabel(text, parent) {
    ShowAsLink(*this);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
}

void CTextLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QLabel::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void CTextLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QLabel::mouseReleaseEvent(event);
    const bool clicked = pressed_ && TextRect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (clicked)
        emit activated();
}

// Where the text is drawn: a click beside a short text in a wide label is not on the link.
QRect CTextLink::TextRect() const {
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    return style()->itemTextRect(fontMetrics(), contentsRect(), flags, isEnabled(), text());
}

} // namespace corvid
