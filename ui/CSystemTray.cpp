#include "ui/CSystemTray.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace corvid {

CSystemTray::CSystemTray(QIcon online, QIcon offline, const QString& tooltip, QObject* parent)
    : QObject(parent), onlineIcon_(std::move(online)), offlineIcon_(std::move(offline)) {
    icon_.setIcon(offlineIcon_);
    SetTooltip(tooltip);
    connect(&icon_, &QSystemTrayIcon::activated, this, &CSystemTray::Activated);
}

QMenu* CSystemTray::Menu() const {
    return menu_;
}
QAction* CSystemTray::DefaultAction() const {
    return defaultAction_;
}

void CSystemTray::SetMenu(QMenu* menu, QAction* defaultAction) {
    menu_ = menu;
    defaultAction_ = defaultAction;
    if (menu)
        menu->setDefaultAction(defaultAction);
    icon_.setContextMenu(menu);
}

void CSystemTray::SetTooltip(const QString& tooltip) {
    icon_.setToolTip(tooltip.left(kTooltipWidth));
}

void CSystemTray::SetOnline(bool online) {
    online_ = online;
    icon_.setIcon(online ? onlineIcon_ : offlineIcon_);
}

bool CSystemTray::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CSystemTray::Activated(QSystemTrayIcon::ActivationReason reason) {
    // A right click opens the context menu by itself; a click or double click is "Open".
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    if (defaultAction_ && defaultAction_->isEnabled())
        defaultAction_->trigger();
}

void CSystemTray::MinimiseToTray(QWidget* window) {
    if (Available() && icon_.isVisible())
        window->hide();
    else
        window->showMinimized();
}

void CSystemTray::MaximiseFromTray(QWidget* window) {
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace corvid
