#include "ui/CEmoticonPicker.h"

#include "format/Emoticons.h"
#include "ui/BmpPicture.h"
#include "ui/EmoticonPictures.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace corvid {

void CEmoticonPicker::Toggle(QPointer<CEmoticonPicker>& open, const QString& sheetPath,
                             QWidget* button, const std::function<void(int)>& chosen) {
    if (open) { // a second press puts the open picker away
        open->close();
        return;
    }
    open = new CEmoticonPicker(sheetPath, button->window());
    if (!open->Usable()) {
        open->close();
        return;
    }
    connect(open, &CEmoticonPicker::picked, open, chosen);
    open->PopUpAbove(button->mapToGlobal(QPoint(0, 0)));
}

CEmoticonPicker::CEmoticonPicker(const QString& sheetPath, QWidget* owner)
    : QWidget(owner, Qt::Popup) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_NoMouseReplay); // the press that closes it does nothing else
    setObjectName(QStringLiteral("emoticonPicker"));
    const QString dense = DoubleDensityPath(sheetPath);
    const bool useDense = devicePixelRatioF() > 1 && QFileInfo::exists(dense);
    sheet_ = BmpPixmap(useDense ? dense : sheetPath);
    if (useDense)
        sheet_.setDevicePixelRatio(2);
    if (!sheet_.isNull())
        setFixedSize(sheet_.deviceIndependentSize().toSize());
}

void CEmoticonPicker::PopUpAbove(const QPoint& anchor) {
    QPoint topLeft(anchor.x(), anchor.y() - height());
    if (const QScreen* screen = QWidget::screen(); screen && topLeft.y() < screen->geometry().top())
        topLeft.setY(anchor.y());
    move(topLeft);
    show();
}

void CEmoticonPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, sheet_);
    // A hairline on the sheet's white edge, where no picture reaches, sets it off the log.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CEmoticonPicker::mousePressEvent(QMouseEvent* event) {
    // A press outside the popup reaches it too: it finds no cell and closes it.
    const QPoint at = event->position().toPoint();
    const int picture = rect().contains(at) ? PickerCellAt(at.x(), at.y(), width(), height()) : -1;
    close();
    if (picture >= 0)
        emit picked(picture);
}

} // namespace corvid
