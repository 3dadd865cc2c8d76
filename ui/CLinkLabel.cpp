#include "ui/CLinkLabel.h"

#include <QMouseEvent>

namespace corvid {

void ShowAsLink(QLabel& label) {
    label.setCursor(Qt::PointingHandCursor);
    label.setTextFormat(Qt::PlainText);
    QPalette colors = label.palette();
    colors.setColor(QPalette::WindowText, colors.color(QPalette::Link));
    label.setPalette(colors);
}

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    ShowAsLink(*this);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void CLinkLabel::enterEvent(QEnterEvent* event) {
    SetUnderlined(true);
    QLabel::enterEvent(event);
}

void CLinkLabel::leaveEvent(QEvent* event) {
    SetUnderlined(false);
    QLabel::leaveEvent(event);
}

void CLinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

void CLinkLabel::SetUnderlined(bool underlined) {
    QFont underlinedFont = font();
    underlinedFont.setUnderline(underlined);
    setFont(underlinedFont);
}

} // namespace corvid
