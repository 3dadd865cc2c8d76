// The tray icon of the main window: online and offline icons, the title as tooltip, the
// File menu's entries as its menu with "Open" as the default on a click or double click.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

namespace corvid {

class CSystemTray : public QObject {
    Q_OBJECT

  public:
    static constexpr int kTooltipWidth = 127;

    CSystemTray(QIcon online, QIcon offline, const QString& tooltip, QObject* parent = nullptr);

    // The menu shown on a right click; defaultAction runs on activation and is shown bold.
    void SetMenu(QMenu* menu, QAction* defaultAction);
    QMenu* Menu() const;
    QAction* DefaultAction() const;
    void SetTooltip(const QString& tooltip);
    QString Tooltip() const { return icon_.toolTip(); }
    void SetOnline(bool online);
    bool Online() const { return online_; }

    // The icon stays wanted while hidden trays come and go; Qt docks it again when a tray
    // appears later.
    void Show() { icon_.show(); }
    void Remove() { icon_.hide(); }
    bool Shown() const { return icon_.isVisible(); }
    // Whether the desktop has a tray right now.
    static bool Available();

    // Hides the window into the tray, or minimises it where there is no tray to come back
    // from, so that it is never lost.
    void MinimiseToTray(QWidget* window);
    // Shows the window again (normal if it had been minimised) and brings it to the front.
    static void MaximiseFromTray(QWidget* window);

    QSystemTrayIcon& Icon() { return icon_; }

  private:
    void Activated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon icon_;
    QIcon onlineIcon_;
    QIcon offlineIcon_;
    QPointer<QMenu> menu_;
    QPointer<QAction> defaultAction_;
    bool online_ = false;
};

} // namespace corvid
