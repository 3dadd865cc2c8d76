#include "ui/CSystemTray.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvid {
namespace {

QIcon Filled(Qt::GlobalColor color) {
    QPixmap picture(16, 16);
    picture.fill(color);
    return QIcon(picture);
}

class CSystemTrayTest : public ::testing::Test {
  protected:
    CSystemTrayTest() : tray(online, offline, "Instant Messenger") {
        open = menu.addAction("Open");
        exit = menu.addAction("Exit");
        QObject::connect(open, &QAction::triggered, [this] { ++opened; });
        QObject::connect(exit, &QAction::triggered, [this] { ++exited; });
    }

    QIcon online = Filled(Qt::green);
    QIcon offline = Filled(Qt::gray);
    CSystemTray tray;
    QMenu menu;
    QAction* open = nullptr;
    QAction* exit = nullptr;
    int opened = 0;
    int exited = 0;
};

TEST_F(CSystemTrayTest, StartsOfflineAndSwitchesIcons) {
    EXPECT_FALSE(tray.Online());
    EXPECT_EQ(tray.Icon().icon().cacheKey(), offline.cacheKey());
    tray.SetOnline(true);
    EXPECT_EQ(tray.Icon().icon().cacheKey(), online.cacheKey());
    tray.SetOnline(false);
    EXPECT_EQ(tray.Icon().icon().cacheKey(), offline.cacheKey());
    EXPECT_EQ(tray.Tooltip(), "Instant Messenger");
}

TEST_F(CSystemTrayTest, TooltipIsCutTo127Characters) {
    tray.SetTooltip(QString(200, 'x'));
    EXPECT_EQ(tray.Tooltip(), QString(CSystemTray::kTooltipWidth, 'x'));
}

TEST_F(CSystemTrayTest, ClickAndDoubleClickRunTheDefaultEntryOnly) {
    tray.SetMenu(&menu, open);
    EXPECT_EQ(menu.defaultAction(), open);
    EXPECT_EQ(tray.Icon().contextMenu(), &menu);
    struct Row {
        QSystemTrayIcon::ActivationReason reason;
        int opens;
    };
    const Row rows[] = {{QSystemTrayIcon::DoubleClick, 1},
                        {QSystemTrayIcon::Trigger, 1},
                        {QSystemTrayIcon::Context, 0},
                        {QSystemTrayIcon::MiddleClick, 0}};
    for (const Row& row : rows) {
        const int before = opened;
        emit tray.Icon().activated(row.reason);
        EXPECT_EQ(opened - before, row.opens) << row.reason;
    }
    EXPECT_EQ(exited, 0);
    open->setEnabled(false);
    emit tray.Icon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(opened, 2) << "a grayed default does nothing";
}

TEST_F(CSystemTrayTest, WindowIsNeverLostWithoutATray) {
    QWidget window;
    window.show();
    tray.Show();
    tray.MinimiseToTray(&window);
    if (CSystemTray::Available()) {
        EXPECT_FALSE(window.isVisible());
    } else {
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.isMinimized());
    }
    CSystemTray::MaximiseFromTray(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

} // namespace
} // namespace corvid
