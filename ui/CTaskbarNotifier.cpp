#include "ui/CTaskbarNotifier.h"

#include "ui/BmpPicture.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTextOption>

#include <algorithm>

namespace corvid {
namespace {

QFont Styled(const QString& family, int pointSize, CTaskbarNotifier::FontStyle style) {
    QFont font(family);
    font.setPointSize(std::max(1, pointSize));
    font.setBold(style.testFlag(CTaskbarNotifier::Bold));
    font.setItalic(style.testFlag(CTaskbarNotifier::Italic));
    font.setUnderline(style.testFlag(CTaskbarNotifier::Underline));
    font.setStrikeOut(style.testFlag(CTaskbarNotifier::StrikeOut));
    return font;
}

} // namespace

CTaskbarNotifier::CTaskbarNotifier(QWidget* parent)
    : QWidget(parent,
              // The window manager would keep a managed window off the panel and inside the
              // screen, which the slide crosses; the popup places itself and takes no focus.
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                  Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kPlainSize);
    normalFont_ = font();
    hoverFont_ = font();

    stayTimer_.setSingleShot(true);
    connect(&appearTimer_, &QTimer::timeout, this, &CTaskbarNotifier::AppearStep);
    connect(&stayTimer_, &QTimer::timeout, this, &CTaskbarNotifier::StayOver);
    connect(&disappearTimer_, &QTimer::timeout, this, &CTaskbarNotifier::DisappearStep);
}

bool CTaskbarNotifier::SetSkin(const QString& path, QColor transparent) {
    QImage image = ReadBmpPicture(path);
    if (image.isNull()) {
        skin_ = QPixmap();
        clearMask();
        setFixedSize(kPlainSize);
        update();
        return false;
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    skin_ = QPixmap::fromImage(image);
    setFixedSize(image.size());
    // MaskInColor: the pixels of that colour become the transparent ones of the bitmap.
    setMask(QRegion(skin_.createMaskFromColor(transparent, Qt::MaskInColor)));
    update();
    return true;
}

void CTaskbarNotifier::SetTextFont(const QString& family, int pointSize, FontStyle normal,
                                   FontStyle hover) {
    normalFont_ = Styled(family, pointSize, normal);
    hoverFont_ = Styled(family, pointSize, hover);
    update();
}

void CTaskbarNotifier::SetTextColor(QColor normal, QColor hover) {
    normalColor_ = normal;
    hoverColor_ = hover;
    update();
}

void CTaskbarNotifier::SetTextRect(const QRect& rect) {
    textRect_ = rect;
    update();
}

bool CTaskbarNotifier::ApplyDefaultSetup(const QString& skinPath) {
    const bool skinned = SetSkin(skinPath, QColor(255, 0, 255));
    SetTextFont("Arial", 10, Plain, Underline);
    SetTextColor(QColor(0, 0, 0), QColor(0, 0, 200));
    SetTextRect(QRect(10, 42, width() - 20, height() - 67));
    return skinned;
}

CTaskbarNotifier::TaskbarSide CTaskbarNotifier::SideOf(const QRect& workArea, const QRect& screen) {
    if (workArea.width() < screen.width())
        return workArea.left() == screen.left() ? TaskbarSide::Right : TaskbarSide::Left;
    if (workArea.height() < screen.height() && workArea.top() != screen.top())
        return TaskbarSide::Top;
    return TaskbarSide::Bottom;
}

int CTaskbarNotifier::Extent(TaskbarSide side, QSize size) {
    return side == TaskbarSide::Left || side == TaskbarSide::Right ? size.width() : size.height();
}

QPoint CTaskbarNotifier::PositionAt(TaskbarSide side, const QRect& workArea, QSize size,
                                    int moved) {
    // Edges past the last pixel, so that a popup flush with the right edge ends on it.
    const int right = workArea.left() + workArea.width();
    const int bottom = workArea.top() + workArea.height();
    switch (side) {
    case TaskbarSide::Right:
        return {right - moved, bottom - size.height()};
    case TaskbarSide::Left:
        return {workArea.left() - size.width() + moved, bottom - size.height()};
    case TaskbarSide::Top:
        return {right - size.width(), workArea.top() - size.height() + moved};
    case TaskbarSide::Bottom:
        break;
    }
    return {right - size.width(), bottom - moved};
}

int CTaskbarNotifier::StepDelay(int ms, int extent, int increment) {
    const int steps = std::max(1, extent / std::max(1, increment));
    return std::max(0, ms) / steps;
}

void CTaskbarNotifier::Show(const QString& text, int showMs, int stayMs, int hideMs,
                            int increment) {
    text_ = text;
    stayMs_ = std::max(0, stayMs);
    switch (state_) {
    case AnimState::Idle: {
        const QScreen* screen = QGuiApplication::primaryScreen();
        workArea_ = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
        side_ = SideOf(workArea_, screen ? screen->geometry() : workArea_);
        increment_ = std::max(1, increment);
        const int extent = Extent(side_, size());
        appearTimer_.setInterval(StepDelay(showMs, extent, increment_));
        disappearTimer_.setInterval(StepDelay(hideMs, extent, increment_));
        mouseOver_ = false;
        MoveTo(0);
        show();
        raise();
        state_ = AnimState::Appearing;
        appearTimer_.start();
        break;
    }
    case AnimState::Appearing:
        update();
        break;
    case AnimState::Waiting:
        update();
        stayTimer_.start(stayMs_);
        break;
    case AnimState::Disappearing:
        disappearTimer_.stop();
        MoveTo(Extent(side_, size()));
        state_ = AnimState::Waiting;
        stayTimer_.start(stayMs_);
        update();
        break;
    }
}

void CTaskbarNotifier::Hide() {
    appearTimer_.stop();
    stayTimer_.stop();
    disappearTimer_.stop();
    hide();
    moved_ = 0;
    mouseOver_ = false;
    state_ = AnimState::Idle;
}

void CTaskbarNotifier::MoveTo(int moved) {
    moved_ = moved;
    move(PositionAt(side_, workArea_, size(), moved_));
}

void CTaskbarNotifier::AppearStep() {
    const int extent = Extent(side_, size());
    MoveTo(std::min(extent, moved_ + increment_));
    if (moved_ < extent)
        return;
    appearTimer_.stop();
    state_ = AnimState::Waiting;
    stayTimer_.start(stayMs_);
}

void CTaskbarNotifier::StayOver() {
    // Sliding out from here on: a new text now brings the popup back rather than restarting a
    // stay while the slide goes on.
    state_ = AnimState::Disappearing;
    disappearTimer_.start();
}

void CTaskbarNotifier::DisappearStep() {
    MoveTo(std::max(0, moved_ - increment_));
    if (moved_ == 0)
        Hide();
}

void CTaskbarNotifier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (skin_.isNull()) {
        painter.fillRect(rect(), Qt::white);
        painter.setPen(Qt::gray);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    } else {
        painter.drawPixmap(0, 0, skin_);
    }
    const QRect area = textRect_.isEmpty() ? rect() : textRect_;
    painter.setClipRect(area);
    painter.setFont(mouseOver_ ? hoverFont_ : normalFont_);
    painter.setPen(mouseOver_ ? hoverColor_ : normalColor_);
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(area), text_, option);
}

void CTaskbarNotifier::enterEvent(QEnterEvent*) {
    mouseOver_ = true;
    update();
}

void CTaskbarNotifier::leaveEvent(QEvent*) {
    mouseOver_ = false;
    update();
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const bool onPopup = rect().contains(at) && (mask().isEmpty() || mask().contains(at));
    if (event->button() == Qt::LeftButton && onPopup)
        emit clicked();
}

} // namespace corvid
